#include "ui/ChangeSetDialogU1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>

#include "ui/controls.h"
#include "ui/frame.h"
#include "ui_ChangeSetDialogU1.h"

namespace orv14 {

namespace {

constexpr int kFormMargin = 16;

} // namespace

TChangeSetDialogF1::TChangeSetDialogF1(QWidget& owner, Prompts& boxes, QWidget* helpWindow,
                                       Choices choices)
    : QDialog(&owner),
      helpWindow_(helpWindow),
      choices_(std::move(choices)),
      ui_(std::make_unique<Ui::ChangeSetDialogF1>())
{
    // The form makes every button auto-default and none the default: Enter presses the one that
    // has the focus.
    ui_->setupUi(this);
    ApplyDesignedFonts(*this);
    setAttribute(Qt::WA_DeleteOnClose);

    // Sized for the desktop's font, which the design could not know.
    for (QPushButton* b : {ui_->buChangeQSet, ui_->buQuitWhole, ui_->buCancel})
        WidenForCaption(b, KeptEdge::Left);
    ui_->Label1->adjustSize();
    WidenForCaption(ui_->laCloseThis, KeptEdge::Centre);
    ui_->buChangeQSet->setFocus();

    ConnectGuarded(ui_->buChangeQSet, &QPushButton::clicked, this, boxes,
                   [this] { buChangeQSetClick(); });
    ConnectGuarded(ui_->buQuitWhole, &QPushButton::clicked, this, boxes,
                   [this] { buQuitWholeClick(); });
    ConnectGuarded(ui_->buCancel, &QPushButton::clicked, this, boxes, [this] { buCancelClick(); });

    int right = 0;
    for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        right = std::max(right, child->geometry().right() + 1);
    PlaceForm(*this, DesignedBounds(*this), {right + kFormMargin, 0});

    FormCreate();
}

TChangeSetDialogF1::~TChangeSetDialogF1() = default;

// Nothing is left to do once the form is built; the call stays where the other forms make theirs,
// the place for any set-up that must follow the building.
void TChangeSetDialogF1::FormCreate() { }

// The constructor has already made the chooser free itself on closing; the close event says so
// again, as the design gives that choice to the close event.
void TChangeSetDialogF1::FormClose()
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void TChangeSetDialogF1::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TChangeSetDialogF1::keyPressEvent(QKeyEvent* event)
{
    // No button is the default cancel button, not even "Cancel": Escape leaves the chooser open.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TChangeSetDialogF1::HideHelpWindow()
{
    if (helpWindow_)
        helpWindow_->hide();
}

void TChangeSetDialogF1::buChangeQSetClick()
{
    const std::string folder = choices_.pickFolder();
    // Nothing picked: the file name came back empty.
    if (folder.empty()) {
        buCancelClick();
        return;
    }
    ui_->buChangeQSet->setFocus();
    if (choices_.useFolder(folder)) {
        HideHelpWindow();
        close();
    }
}

void TChangeSetDialogF1::buQuitWholeClick()
{
    choices_.quitWholeProgram();
}

void TChangeSetDialogF1::buCancelClick()
{
    HideHelpWindow();
    close();
}

} // namespace orv14
