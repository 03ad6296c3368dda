#include "ui/HowToChooseU1.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "ui/controls.h"
#include "ui/frame.h"

namespace orv14 {

const std::array<const char*, 20> kHowToChooseLines = {
    "A \"Question set\" is defined simply by where you have your .bmp (and ",
    "eventuall, .jpg) files.",
    "",
    "All of the image files in a single folder constitute one \"Question set\".",
    "",
    "Apologies: The current question set selection mechanism is a bit crude, ",
    "but it works!",
    "",
    "You navigate into a folder, and double-click on one of the files there. ",
    "That will set the application to draw its questions from that folder until ",
    "further notice.",
    "",
    "Choose carefully! The application's handling of bad choices is poor at the ",
    "moment. You need a folder with at least 5 .bmp files, preferably more.",
    "",
    "The question set you are using is \"remembered\" from one session to the ",
    "next, automatically, via the ini file.",
    "",
    "If you change question sets, your score and count of questions done, etc, ",
    "will be set back to zero.",
};

namespace {

constexpr int kBottomMargin = 24;

} // namespace

// A window of the dialog kind, so that the window system keeps it in front of the chooser it is
// shown for (see PickQuestionFolder) rather than behind the main window.
THowToChooseF1::THowToChooseF1(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    const FormLayout& form = kHowToChooseLayout;
    SetUpForm(*this, form);

    buCloseHowToChoose = MakeButton(this, Designed(form, "buCloseHowToChoose"));
    WidenForCaption(buCloseHowToChoose, KeptEdge::Left);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(ToRect(Designed(form, "Panel1").place));

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setReadOnly(false);
    QStringList lines;
    for (const char* line : kHowToChooseLines)
        lines << QString::fromUtf8(line);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    auto* fill = new QVBoxLayout(Panel1);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Memo1);

    // The design leaves room for a few wrapped lines. With a wider desktop font more lines wrap,
    // and as the box has no scroll bars the panel grows so that none falls off the bottom.
    Memo1->ensurePolished();
    const int inset = Memo1->frameWidth() + static_cast<int>(Memo1->document()->documentMargin());
    const int textWidth = Panel1->contentsRect().width() - 2 * inset;
    const QFontMetrics metrics(Memo1->font());
    int textHeight = 0;
    for (const QString& line : lines)
        textHeight += line.isEmpty()
            ? metrics.lineSpacing()
            : metrics.boundingRect(0, 0, textWidth, 1 << 20, Qt::TextWordWrap, line).height();
    // One line to spare, as the design has: the box wants a little room below its last line.
    const int missing =
        textHeight + metrics.lineSpacing() + 2 * inset - Panel1->contentsRect().height();
    if (missing > 0)
        Panel1->resize(Panel1->width(), Panel1->height() + missing);

    setTabOrder(buCloseHowToChoose, Memo1);
    connect(buCloseHowToChoose, &QPushButton::clicked, this, [this] { buCloseHowToChooseClick(); });

    PlaceForm(*this, ToRect(form.bounds), {0, Panel1->geometry().bottom() + 1 + kBottomMargin});
    hide();
}

void THowToChooseF1::buCloseHowToChooseClick()
{
    close();
}

} // namespace orv14
