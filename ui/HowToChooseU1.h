#pragma once
// The help window of the chooser: what a question set is and how to pick one. Made hidden at
// start, shown by every pick, and kept until the program ends.

#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace orv14 {

// The lines of the help window's text box, as the user reads them.
extern const std::array<const char*, 20> kHowToChooseLines;

// Places a form as designed: left and top are the frame's corner, width and height its outer
// size once the window system reports a frame. It never gets a client area smaller than
// `minimumClient`, so a wider desktop font cannot cut captions off.
void PlaceForm(QWidget& form, QRect outer, QSize minimumClient = {});

class THowToChooseF1 : public QWidget {
public:
    explicit THowToChooseF1(QWidget* parent = nullptr);

    void buCloseHowToChooseClick();

    QPushButton* buCloseHowToChoose = nullptr;
    QFrame* Panel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};

} // namespace orv14
