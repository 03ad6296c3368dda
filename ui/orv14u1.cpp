#include "ui/orv14u1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

#include <memory>

#include "picture/fit.h"
#include "picture/picture.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "ui/announcer.h"
#include "ui/close_guard.h"
#include "ui/controls.h"
#include "ui/picture_box.h"
#include "ui_orv14u1.h"

namespace orv14 {

namespace {

constexpr const char* kApplicationTitle = "ORV14";
constexpr const char* kHelpFileName = "ORV14.hlp";
constexpr const char* kCloseQuestion = "Sure? Really want to close the application?";
constexpr const char* kStretchNotice =
    "From the NEXT image displayed, the images will be stretched.";
constexpr const char* kNoStretchNotice =
    "From the NEXT image displayed, the images will NOT be stretched.";
constexpr const char* kNoStretchExplanation =
    "The application will run with...\r"
    "\r"
    "         images NOT stretched\r"
    "\r"
    "... which may be useful for checking the native sizes of a new question set.\r"
    "\r"
    "Generally speaking, using the stretch function improves the user's experience. \r"
    "\r"
    "Use the \"Stretch\" option on the menu to change your \"stretch/ don't stretch\" choice.\r";

// Shows a label's text whole, as a label that sizes itself to its text.
void SetAutoSizeText(QLabel* label, const std::string& text)
{
    const QString shown = QString::fromStdString(text);
    if (label->text() == shown)
        return;
    label->setText(shown);
    // Growing is enough: a label wider than its text looks the same, and keeping its size spares
    // the window under it a repaint at every answer.
    const QSize wanted = label->sizeHint();
    if (wanted.width() > label->width() || wanted.height() != label->height())
        label->resize(std::max(wanted.width(), label->width()), wanted.height());
}

bool IsPictureExtension(const std::string& path)
{
    const auto slash = path.rfind(kPathSeparator);
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string ext = path.substr(dot);
    return ext == ".bmp" || ext == ".jpg" || ext == ".jpeg";
}

} // namespace

Torv14f1::Torv14f1(Services services, Application& application, std::function<void()> terminate,
                   std::function<void()> endProgram, StartedPictures pictures, QWidget* parent)
    : QMainWindow(parent),
      application_(application),
      terminate_(std::move(terminate)),
      endProgram_(std::move(endProgram)),
      services_(std::move(services)),
      quiz_(*this, services_),
      ui_(std::make_unique<Ui::orv14f1>()),
      feed_(
          *this, [this] { return CurrentRequest(); }, std::move(pictures)),
      placement_(*this)
{
    if (services_.decimalSeparator.empty())
        services_.decimalSeparator = QLocale::system().decimalPoint().toStdString();
    CreateControls();
    FormCreate();
}

Torv14f1::~Torv14f1() = default;

void Torv14f1::CreateControls()
{
    // Why the form is as it is. Quit has no shortcut of its own: Alt+Q is the Quit menu item's, and
    // with two owners the key would only move the focus. The picture's frame (a PictureFrame) is
    // read by screen readers as the picture, and is in the keyboard order, last (Quit first), so
    // that they can reach it. The answer buttons' accessible names stand until a question names
    // them. "Questions from:" is the folder's buddy, so that screen readers read the folder with
    // what it is. buZELdebug is the last control, so that it lies above the picture's panel it
    // overlaps.
    ui_->setupUi(this);
    ApplyDesignedFonts(*this);

    // Sized for the desktop's font, which the design could not know; the folder beside the
    // caption gives way.
    ui_->laQsFromLabel->adjustSize();
    StartAfterCaption(ui_->laDataFrom, *ui_->laQsFromLabel);
    for (QPushButton* b : {ui_->buQuit, ui_->buZELdebug, ui_->buRestart, ui_->buChoose})
        WidenForCaption(b, KeptEdge::Right);
    // The window opens with the focus on Quit, the first of its keyboard order.
    ui_->buQuit->setFocus();

    CreateMenu();

    // The keys 1, 2 and 3 (and the keypad's) answer wherever the focus is; a held key answers once.
    const std::pair<Qt::Key, QPushButton*> answerKeys[] = {
        {Qt::Key_1, ui_->buAns0}, {Qt::Key_2, ui_->buAns1}, {Qt::Key_3, ui_->buAns2}};
    for (const auto& [key, button] : answerKeys) {
        for (const QKeySequence& sequence :
             {QKeySequence(key), QKeySequence(Qt::KeypadModifier | key)}) {
            auto* shortcut = new QShortcut(sequence, this);
            shortcut->setAutoRepeat(false);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        }
    }
    announcer_ = std::make_unique<Announcer>(this);
    closeGuard_ = new CloseGuard(*this);

    Prompts& boxes = services_.prompts;
    const auto onClick = [&](QPushButton* button, auto handler) {
        ConnectGuarded(button, &QPushButton::clicked, this, boxes, handler);
    };
    onClick(ui_->buQuit, [this] { buQuitClick(); });
    onClick(ui_->buZELdebug, [this] { buZELdebugClick(); });
    onClick(ui_->buAns0, [this] { Answer(0); });
    onClick(ui_->buAns1, [this] { Answer(1); });
    onClick(ui_->buAns2, [this] { Answer(2); });
    onClick(ui_->buRestart, [this] { quiz_.ConfirmRestart(); });
    onClick(ui_->buChoose, [this] { buChooseClick(); });
    // The check marks are the handlers' to set, not the menu's.
    const auto onTrigger = [&](QAction* item, auto handler) {
        ConnectGuarded(item, &QAction::triggered, this, boxes, handler);
    };
    onTrigger(ui_->menDoStretch, [this] { menDoStretchClick(); });
    onTrigger(ui_->menDoNOTstretch, [this] { menDoNOTstretchClick(); });
    onTrigger(ui_->menPractiseMisses, [this] { menPractiseMissesClick(); });
    onTrigger(ui_->About1, [this] { About1Click(); });
    onTrigger(ui_->Help1, [this] { Help1Click(); });
    onTrigger(ui_->Quit1, [this] { Quit1Click(); });
}

void Torv14f1::CreateMenu()
{
    // The least a window may be, by the user's hand or from the settings: its whole menu bar, and
    // with it Quit.
    ui_->MainMenu1->ensurePolished();
    setMinimumSize(ui_->MainMenu1->sizeHint());
}

void Torv14f1::FormCreate()
{
    // The window's place stays the default one when a step fails before the settings are read.
    StoredSettings settings;
    RunGuarded(services_.prompts, [this, &settings] {
        Initialising = true;
        BoxHeight = ui_->Image1->height();
        BoxWidth = ui_->Image1->width();
        SetAutoSizeText(ui_->laSpecMsg, UnscrambleText(stored::StartupLabel));
        application_.Title = kApplicationTitle;
        setWindowTitle(QStringLiteral("ORV14- Learning with Images. Version: ")
                       + QLatin1String(kVersionDate));
        application_.HelpFile = kHelpFileName;
        quiz_.BeginStart();
        std::string marker = "a";
        marker += UnscrambleText(stored::DeveloperMarker);
        DeveloperMode = FileExists(marker);
        ui_->buZELdebug->hide();
        if (DeveloperMode)
            ui_->buZELdebug->show();
        settings = ReadSettings(services_);
        quiz_.SetStretchImages(settings.StretchImages);
        if (settings.StretchImages)
            menDoStretchClick();
        else
            menDoNOTstretchClick();
        quiz_.Start(settings.QuestionFolder);
        announcer_->TellQuestion(quiz_);
    });
    // Even when a step failed, the window is up now and the menu's notices apply again.
    Initialising = false;
    placement_.Apply(settings.WindowState,
                     {settings.Left, settings.Top, settings.Width, settings.Height});
}

bool Torv14f1::FormCloseQuery()
{
    return services_.prompts.MessageDlgPos(kCloseQuestion, kQuestionX, kQuestionY)
        == ModalResult::Yes;
}

void Torv14f1::FormClose()
{
    WriteSettings(services_, SettingsToStore());
}

StoredSettings Torv14f1::SettingsToStore() const
{
    const SavedBounds bounds = placement_.Bounds();
    return {.StretchImages = quiz_.StretchImages(),
            .QuestionFolder = quiz_.QuestionFolder(),
            .WindowState = placement_.State(),
            .Left = bounds.left,
            .Top = bounds.top,
            .Width = bounds.width,
            .Height = bounds.height};
}

void Torv14f1::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // The question and the writing of the settings happen while this window is closing; another
    // close of it then must wait for the answer.
    bool confirmed = false;
    closeGuard_->Hold([&] {
        confirmed = FormCloseQuery() && RunGuarded(services_.prompts, [this] { FormClose(); });
    });
    if (!confirmed)
        return;
    event->accept();
    feed_.EndWaits();
    if (endProgram_)
        endProgram_();
}

void Torv14f1::buQuitClick()
{
    close();
}

void Torv14f1::Quit1Click()
{
    close();
}

void Torv14f1::buZELdebugClick()
{
    if (terminate_)
        terminate_();
}

void Torv14f1::menDoStretchClick()
{
    quiz_.SetStretchImages(true);
    ui_->menDoStretch->setChecked(true);
    ui_->menDoNOTstretch->setChecked(false);
    feed_.PrepareAfresh();
    if (!Initialising)
        services_.prompts.ShowMessage(kStretchNotice);
}

void Torv14f1::menDoNOTstretchClick()
{
    services_.prompts.ShowMessage(kNoStretchExplanation);
    quiz_.SetStretchImages(false);
    ui_->menDoNOTstretch->setChecked(true);
    ui_->menDoStretch->setChecked(false);
    feed_.PrepareAfresh();
    if (!Initialising)
        services_.prompts.ShowMessage(kNoStretchNotice);
}

void Torv14f1::menPractiseMissesClick()
{
    const bool on = !quiz_.PractiseMisses();
    quiz_.SetPractiseMisses(on);
    ui_->menPractiseMisses->setChecked(on);
    announcer_->Say(QString::fromStdString(PractiseMissesAnnouncement(on)));
}

DisplayRequest Torv14f1::CurrentRequest() const
{
    return PictureFeed::RequestFor(quiz_.StretchImages(), {BoxWidth, BoxHeight},
                                   {ui_->Panel1->width(), ui_->Panel1->height()},
                                   devicePixelRatioF());
}

void Torv14f1::QuestionSetInUse(const std::vector<std::string>& paths)
{
    feed_.QuestionSetInUse(paths);
}

void Torv14f1::QuestionsAhead(const std::vector<std::string>& paths)
{
    feed_.QuestionsAhead(paths);
}

// The box's place, size and picture are worked out first and applied in one step, so a click
// repaints the panel once.
PictureResult Torv14f1::ShowQuestionPicture(const std::string& path)
{
    PictureResult result;
    stretch_ = false;
    boxSize_ = ui_->Image1->size();
    std::optional<DisplayPicture> picture;
    if (IsPictureExtension(path)) {
        picture = feed_.Fetch(path);
        // Closed while waiting: the program is ending, nothing more is shown.
        if (!picture)
            return result;
        if (picture->ok) {
            boxSize_ = QSize(picture->natural.width, picture->natural.height);
        } else {
            // Nothing stale stays on show beside the new names.
            boxSize_ = QSize(BoxWidth, BoxHeight);
            result = {false, picture->reason};
        }
    }
    if (quiz_.StretchImages() && result.shown)
        FitImageToBox();
    ui_->Image1->setGeometry(QRect(PlaceInPanel(boxSize_, ui_->Panel1->size()), boxSize_));
    ui_->Image1->setFitted(stretch_);
    if (picture && picture->ok)
        ui_->Image1->setImage(picture->image);
    else if (picture)
        ui_->Image1->clear();
    // The picture is what the user waits for: paint it now, ahead of the captions and the score.
    if (picture && ui_->Image1->isVisible())
        ui_->Image1->repaint();
    return result;
}

void Torv14f1::FitImageToBox()
{
    const QSize natural = boxSize_;
    // A picture without width or height is left at its own size rather than divided by.
    if (natural.width() <= 0 || natural.height() <= 0)
        return;
    boxSize_ = FitImageToBoxSize(natural, BoxWidth, BoxHeight);
    stretch_ = true;
}

// The quiz checks the answer and shows its outcome; a screen reader is told it in the same words.
void Torv14f1::Answer(int slot)
{
    announcer_->Tell(quiz_.AnswerClick(slot));
}

QPushButton* Torv14f1::AnswerButton(int slot) const
{
    switch (slot) {
    case 0: return ui_->buAns0;
    case 1: return ui_->buAns1;
    case 2: return ui_->buAns2;
    default: RaiseRangeError();
    }
}

void Torv14f1::SetAnswerCaption(int slot, const std::string& caption)
{
    // A file name is shown as it is: an '&' in it is no keyboard mnemonic.
    QString text = QString::fromStdString(caption);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QPushButton* button = AnswerButton(slot);
    button->setText(text);
    // Screen readers hear the name itself, not the button's place.
    button->setAccessibleName(QString::fromStdString(caption));
}

void Torv14f1::SetAnswerColour(int slot, AnswerColour colour)
{
    QPushButton* button = AnswerButton(slot);
    if (button->property("wrongAnswer").toBool() == (colour == AnswerColour::Red))
        return;
    QPalette palette = ui_->clientArea->palette();
    if (colour == AnswerColour::Red)
        palette.setColor(QPalette::ButtonText, Qt::red);
    button->setPalette(palette);
    button->setProperty("wrongAnswer", colour == AnswerColour::Red);
    // Red alone tells nothing to someone who cannot see it.
    button->setAccessibleDescription(colour == AnswerColour::Red ? QStringLiteral("Wrong answer")
                                                                 : QString());
}

void Torv14f1::SetScoreLabel(ScoreLine line, const std::string& text)
{
    switch (line) {
    case ScoreLine::RightFirstTime: SetAutoSizeText(ui_->laRtFirstTime, text); break;
    case ScoreLine::RightSecondTime: SetAutoSizeText(ui_->laRtSecondTime, text); break;
    case ScoreLine::ProblemsDone: SetAutoSizeText(ui_->laPrbsDone, text); break;
    case ScoreLine::PercentFirst: SetAutoSizeText(ui_->laPercFirst, text); break;
    }
}

void Torv14f1::SetDataFrom(const std::string& folder)
{
    // A long path keeps its end, which names the set, within the label's room.
    SetElidedText(ui_->laDataFrom, QString::fromStdString(folder), Qt::ElideLeft);
}

} // namespace orv14
