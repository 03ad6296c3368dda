#pragma once
// The help window of the chooser: what a question set is and how to pick one. Made hidden at
// start, shown by every pick, and kept until the program ends.

#include <QWidget>
#include <memory>

namespace Ui {
class HowToChooseF1;
}

namespace orv14 {

class THowToChooseF1 : public QWidget {
    Q_OBJECT

public:
    explicit THowToChooseF1(QWidget* parent = nullptr);
    ~THowToChooseF1() override;

    void buCloseHowToChooseClick();

private:
    // The form, from its Designer file: the help text is in it. Its controls keep the names of
    // its design.
    std::unique_ptr<Ui::HowToChooseF1> ui_;
};

} // namespace orv14
