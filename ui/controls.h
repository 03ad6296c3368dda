#pragma once
// Controls placed at the designed spots of a form, named as in the design.

#include <QRect>

class QString;

class QLabel;
class QPushButton;
class QWidget;

namespace orv14 {

// A push button that is neither the default button nor pressed by Enter unless it has the focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry);
// A label that shows its text as plain text (a folder name is never markup).
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect geometry);
// Shows a label's text. Screen readers read exactly that text (Qt's own reading would drop an '&'
// from a folder name) and are told when it changes.
void SetLabelText(QLabel* label, const QString& text);

} // namespace orv14
