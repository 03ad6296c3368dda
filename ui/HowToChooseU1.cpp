#include "ui/HowToChooseU1.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/controls.h"
#include "ui/frame.h"
#include "ui_HowToChooseU1.h"

namespace orv14 {

namespace {

constexpr int kBottomMargin = 24;

} // namespace

// A window of the dialog kind, so that the window system keeps it in front of the chooser it is
// shown for (see PickQuestionFolder) rather than behind the main window.
THowToChooseF1::THowToChooseF1(QWidget* parent)
    : QWidget(parent, Qt::Dialog),
      ui_(std::make_unique<Ui::HowToChooseF1>())
{
    ui_->setupUi(this);
    ApplyDesignedFonts(*this);
    // Sized for the desktop's font, which the design could not know.
    WidenForCaption(ui_->buCloseHowToChoose, KeptEdge::Left);

    // The design leaves room for a few wrapped lines. With a wider desktop font more lines wrap,
    // and as the box has no scroll bars the panel grows so that none falls off the bottom.
    QPlainTextEdit* memo = ui_->Memo1;
    QFrame* panel = ui_->Panel1;
    memo->ensurePolished();
    const int inset = memo->frameWidth() + static_cast<int>(memo->document()->documentMargin());
    const int textWidth = panel->contentsRect().width() - 2 * inset;
    const QFontMetrics metrics(memo->font());
    int textHeight = 0;
    for (const QString& line : memo->toPlainText().split(QLatin1Char('\n')))
        textHeight += line.isEmpty()
            ? metrics.lineSpacing()
            : metrics.boundingRect(0, 0, textWidth, 1 << 20, Qt::TextWordWrap, line).height();
    // One line to spare, as the design has: the box wants a little room below its last line.
    const int missing =
        textHeight + metrics.lineSpacing() + 2 * inset - panel->contentsRect().height();
    if (missing > 0)
        panel->resize(panel->width(), panel->height() + missing);

    connect(ui_->buCloseHowToChoose, &QPushButton::clicked, this,
            [this] { buCloseHowToChooseClick(); });

    PlaceForm(*this, DesignedBounds(*this), {0, panel->geometry().bottom() + 1 + kBottomMargin});
    hide();
}

THowToChooseF1::~THowToChooseF1() = default;

void THowToChooseF1::buCloseHowToChooseClick()
{
    close();
}

} // namespace orv14
