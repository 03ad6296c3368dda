#pragma once
// The question-set chooser: warns that the score goes back to zero and offers to change the set,
// to quit the whole program, or to cancel. A fresh one for each use; it frees itself on closing.

#include <QDialog>
#include <memory>

class QCloseEvent;
class QKeyEvent;

namespace Ui {
class ChangeSetDialogF1;
}

namespace orv14 {

class Torv14f1;

class TChangeSetDialogF1 : public QDialog {
public:
    // The chooser works on the main window's quiz and closes it through its confirmation; it is
    // modal to that window only, so the help window beside it stays usable.
    explicit TChangeSetDialogF1(Torv14f1& mainWindow);
    ~TChangeSetDialogF1() override;

    void FormCreate();
    void FormClose();
    void buChangeQSetClick();
    void buQuitWholeClick();
    void buCancelClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void HideHelpWindow();

    Torv14f1& mainWindow_;
    // The form, from its Designer file; its controls keep the names of its design.
    std::unique_ptr<Ui::ChangeSetDialogF1> ui_;
};

} // namespace orv14
