#pragma once
// The question-set chooser: warns that the score goes back to zero and offers to change the set,
// to quit the whole program, or to cancel. A fresh one for each use; it frees itself on closing.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "platform/prompts.h"

class QCloseEvent;
class QKeyEvent;

namespace Ui {
class ChangeSetDialogF1;
}

namespace orv14 {

class TChangeSetDialogF1 : public QDialog {
    Q_OBJECT

public:
    // What the chooser's buttons ask of the window that opened it.
    struct Choices {
        // "Change Question Set": the folder the user picks; empty when none was picked.
        std::function<std::string()> pickFolder;
        // The folder picked: true when it is the question set now, and the chooser is done.
        std::function<bool(const std::string& folder)> useFolder;
        // "Quit whole program": closing the window through its confirmation.
        std::function<void()> quitWholeProgram;
    };

    // Modal to `owner` only, so that `helpWindow` (may be null) beside it stays usable; the
    // chooser hides it when it is done. Errors of its buttons are shown through `boxes`.
    TChangeSetDialogF1(QWidget& owner, Prompts& boxes, QWidget* helpWindow, Choices choices);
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

    QWidget* helpWindow_;
    Choices choices_;
    // The form, from its Designer file; its controls keep the names of its design.
    std::unique_ptr<Ui::ChangeSetDialogF1> ui_;
};

} // namespace orv14
