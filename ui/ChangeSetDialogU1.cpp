#include "ui/ChangeSetDialogU1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/HowToChooseU1.h"
#include "ui/controls.h"
#include "ui/orv14u1.h"

namespace orv14 {

TChangeSetDialogF1* ChangeSetDialogF1 = nullptr;

namespace {

constexpr int kFormMargin = 16;

// No default button; Enter presses the button that has the focus, Space too. A desktop font wider
// than the design's would cut the caption off.
QPushButton* MakeDialogButton(QWidget* parent, const char* name, const char* caption, QRect geometry)
{
    QPushButton* b = MakeButton(parent, name, caption, geometry);
    b->setAutoDefault(true);
    b->resize(std::max(b->width(), b->sizeHint().width()), b->height());
    return b;
}

} // namespace

TChangeSetDialogF1::TChangeSetDialogF1(Torv14f1& mainWindow) : QDialog(&mainWindow), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("ChangeSetDialogF1"));
    setWindowTitle(QStringLiteral("ChangeSetDialogF1"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    setFont(font);

    buChangeQSet = MakeDialogButton(this, "buChangeQSet", "Change Question Set", {56, 40, 121, 25});
    buQuitWhole = MakeDialogButton(this, "buQuitWhole", "Quit whole program", {232, 40, 123, 25});
    buCancel = MakeDialogButton(this, "buCancel", "Cancel", {400, 40, 75, 25});
    Label1 = MakeLabel(this, "Label1",
                       "This will set score, etc, back to zero, and give you a chance to change the question set "
                       "you are working on.",
                       {16, 8, 509, 13});
    // A label that sizes itself to its text.
    Label1->adjustSize();

    laCloseThis = MakeLabel(this, "laCloseThis",
                            "You must close this window before main window buttons will work again",
                            {40, 80, 465, 25});
    QFont closeFont = font;
    closeFont.setPixelSize(13);
    laCloseThis->setFont(closeFont);
    laCloseThis->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const int textWidth = QFontMetrics(closeFont).horizontalAdvance(laCloseThis->text()) + 4;
    if (textWidth > laCloseThis->width()) {
        const int centre = laCloseThis->geometry().center().x();
        laCloseThis->setGeometry(centre - textWidth / 2, laCloseThis->y(), textWidth, laCloseThis->height());
    }

    setTabOrder(buChangeQSet, buQuitWhole);
    setTabOrder(buQuitWhole, buCancel);
    buChangeQSet->setFocus();

    const auto guarded = [this](void (TChangeSetDialogF1::*handler)()) {
        return [this, handler] { mainWindow_.Guarded([&] { (this->*handler)(); }); };
    };
    connect(buChangeQSet, &QPushButton::clicked, this, guarded(&TChangeSetDialogF1::buChangeQSetClick));
    connect(buQuitWhole, &QPushButton::clicked, this, guarded(&TChangeSetDialogF1::buQuitWholeClick));
    connect(buCancel, &QPushButton::clicked, this, guarded(&TChangeSetDialogF1::buCancelClick));

    int right = 0;
    for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        right = std::max(right, child->geometry().right() + 1);
    PlaceForm(*this, {78, 122, 567, 152}, {right + kFormMargin, 0});

    FormCreate();
}

TChangeSetDialogF1::~TChangeSetDialogF1()
{
    if (ChangeSetDialogF1 == this)
        ChangeSetDialogF1 = nullptr;
}

// The chooser's create event has nothing to do: the constructor builds it whole. Kept so the
// form has the same events as the others.
void TChangeSetDialogF1::FormCreate() {}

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
    if (THowToChooseF1* help = mainWindow_.HelpWindow())
        help->hide();
}

void TChangeSetDialogF1::buChangeQSetClick()
{
    Quiz& quiz = mainWindow_.quiz();
    mainWindow_.PickQuestionFolder();
    // Nothing picked: the file name came back empty.
    if (quiz.CandidateFolder().empty()) {
        buCancelClick();
        return;
    }
    if (ChangeSetDialogF1)
        ChangeSetDialogF1->buChangeQSet->setFocus();
    if (quiz.TryQuestionFolder(quiz.CandidateFolder())) {
        HideHelpWindow();
        close();
    }
}

void TChangeSetDialogF1::buQuitWholeClick()
{
    mainWindow_.close();
}

void TChangeSetDialogF1::buCancelClick()
{
    HideHelpWindow();
    close();
}

} // namespace orv14
