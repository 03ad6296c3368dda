#pragma once
// The frame that the window manager puts around the program's windows, which it tells only some
// time after a window is first shown.

#include <QSize>
#include <functional>

class QWidget;

namespace orv14 {

// Calls `then` once with the frame's extra width and height around `window` as soon as the window
// manager has told it; never when the window has no frame (or gets none within five seconds).
void WhenFrameKnown(QWidget& window, std::function<void(QSize frameExtra)> then);

// The frame of a window of the program that has one on show, or zero when none has.
QSize SeenFrameExtra();

} // namespace orv14
