#pragma once
// The help window of the chooser: what a question set is and how to pick one. Made hidden at
// start, shown by every pick, and kept until the program ends.

#include <QWidget>
#include <array>

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace orv14 {

// The lines of the help window's text box, as the user reads them.
extern const std::array<const char*, 20> kHowToChooseLines;

class THowToChooseF1 : public QWidget {
public:
    explicit THowToChooseF1(QWidget* parent = nullptr);

    void buCloseHowToChooseClick();

private:
    // Controls, named as in the form's design.
    QPushButton* buCloseHowToChoose = nullptr;
    QFrame* Panel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};

} // namespace orv14
