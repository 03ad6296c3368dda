#include "ui/ChangeSetDialogU1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/controls.h"
#include "ui/frame.h"

namespace orv14 {

namespace {

constexpr int kFormMargin = 16;

// No default button; Enter presses the button that has the focus, Space too.
QPushButton* MakeDialogButton(QWidget* parent, const FormControl& control)
{
    QPushButton* b = MakeButton(parent, control);
    b->setAutoDefault(true);
    WidenForCaption(b, KeptEdge::Left);
    return b;
}

} // namespace

TChangeSetDialogF1::TChangeSetDialogF1(QWidget& owner, Prompts& boxes, QWidget* helpWindow,
                                       Choices choices)
    : QDialog(&owner),
      helpWindow_(helpWindow),
      choices_(std::move(choices))
{
    const FormLayout& form = kChooserLayout;
    SetUpForm(*this, form);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    buChangeQSet = MakeDialogButton(this, Designed(form, "buChangeQSet"));
    buQuitWhole = MakeDialogButton(this, Designed(form, "buQuitWhole"));
    buCancel = MakeDialogButton(this, Designed(form, "buCancel"));
    Label1 = MakeLabel(this, Designed(form, "Label1"));
    // A label that sizes itself to its text.
    Label1->adjustSize();

    laCloseThis = MakeLabel(this, Designed(form, "laCloseThis"));
    QFont closeFont = font();
    closeFont.setPixelSize(kCloseThisFontPixels);
    laCloseThis->setFont(closeFont);
    laCloseThis->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    WidenForCaption(laCloseThis, KeptEdge::Centre);

    setTabOrder(buChangeQSet, buQuitWhole);
    setTabOrder(buQuitWhole, buCancel);
    buChangeQSet->setFocus();

    ConnectGuarded(buChangeQSet, &QPushButton::clicked, this, boxes,
                   [this] { buChangeQSetClick(); });
    ConnectGuarded(buQuitWhole, &QPushButton::clicked, this, boxes, [this] { buQuitWholeClick(); });
    ConnectGuarded(buCancel, &QPushButton::clicked, this, boxes, [this] { buCancelClick(); });

    int right = 0;
    for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        right = std::max(right, child->geometry().right() + 1);
    PlaceForm(*this, ToRect(form.bounds), {right + kFormMargin, 0});

    FormCreate();
}

// The chooser's create event has nothing to do: the constructor builds it whole. It is kept
// because the form's design names it as the chooser's create event, as the other forms have theirs.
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
    buChangeQSet->setFocus();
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
