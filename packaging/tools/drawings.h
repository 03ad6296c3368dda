#pragma once
// The pictures the build draws: the six plain colours of the built-in set, the sample
// question set, and the program's icon. A picture is looked up by its answer, the file stem.

#include <QImage>
#include <QString>
#include <optional>

namespace orv14::artwork {

// The picture whose answer is `stem` ("Red", "Circle"...), or nothing for an unknown stem. The
// plain colours are sized by the main window's form: a QApplication must exist.
std::optional<QImage> DrawPicture(const QString& stem);

// The icon at `size` x `size` pixels. Same design as icons/orv14.svg (a 256-unit grid).
QImage DrawIcon(int size);

} // namespace orv14::artwork
