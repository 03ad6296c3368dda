#pragma once
// Controls placed at the designed spots of a form, named as in the design.

#include <QRect>

class QLabel;
class QPushButton;
class QWidget;

namespace orv14 {

// A push button that is neither the default button nor pressed by Enter unless it has the focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry);
// A label that shows its text as plain text (a folder name is never markup).
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect geometry);

} // namespace orv14
