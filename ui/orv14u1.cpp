#include "ui/orv14u1.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <memory>

#include "picture/fit.h"
#include "picture/picture.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "ui/ChangeSetDialogU1.h"
#include "ui/announcer.h"
#include "ui/close_guard.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/picture_box.h"
#include "ui/window_place_rule.h"

namespace orv14 {

namespace {

constexpr const char* kPictureRole = "orv14PictureFrame";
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

// The picture's frame takes the focus first and stands for the picture: read as an image, not as
// a window frame.
QAccessibleInterface* PictureFrameAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kPictureRole).toBool())
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    return nullptr;
}

// Before anything asks for the frame's accessible interface, which is then kept.
void MarkAsPicture(QWidget* frame)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(PictureFrameAccessible);
        return true;
    }();
    (void)factoryInstalled;
    frame->setProperty(kPictureRole, true);
}

} // namespace

Torv14f1::Torv14f1(Services services, Application& application, std::function<void()> terminate,
                   std::function<void()> endProgram, QWidget* parent)
    : QMainWindow(parent),
      application_(application),
      terminate_(std::move(terminate)),
      endProgram_(std::move(endProgram)),
      services_(std::move(services)),
      quiz_(*this, services_)
{
    if (services_.decimalSeparator.empty())
        services_.decimalSeparator = QLocale::system().decimalPoint().toStdString();
    CreateControls();
    FormCreate();
}

Torv14f1::~Torv14f1() = default;

void Torv14f1::CreateControls()
{
    const FormLayout& form = kMainWindowLayout;
    SetUpForm(*this, form);

    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    clientArea->setAutoFillBackground(true);
    setCentralWidget(clientArea);

    laSpecMsg = MakeLabel(clientArea, Designed(form, "laSpecMsg"));
    buQuit = MakeButton(clientArea, Designed(form, "buQuit"));

    Panel1 = new QFrame(clientArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    MarkAsPicture(Panel1);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(ToRect(Designed(form, "Panel1").place));
    Panel1->setFocusPolicy(Qt::TabFocus);
    Image1 = new PictureBox(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(ToRect(Designed(form, "Image1").place));

    buZELdebug = MakeButton(clientArea, Designed(form, "buZELdebug"));
    buAns0 = MakeButton(clientArea, Designed(form, "buAns0"));
    buAns1 = MakeButton(clientArea, Designed(form, "buAns1"));
    buAns2 = MakeButton(clientArea, Designed(form, "buAns2"));
    laRtFirstTime = MakeLabel(clientArea, Designed(form, "laRtFirstTime"));
    laRtSecondTime = MakeLabel(clientArea, Designed(form, "laRtSecondTime"));
    laPrbsDone = MakeLabel(clientArea, Designed(form, "laPrbsDone"));
    laPercFirst = MakeLabel(clientArea, Designed(form, "laPercFirst"));
    buRestart = MakeButton(clientArea, Designed(form, "buRestart"));
    buChoose = MakeButton(clientArea, Designed(form, "buChoose"));
    laQsFromLabel = MakeLabel(clientArea, Designed(form, "laQsFromLabel"));
    laDataFrom = MakeLabel(clientArea, Designed(form, "laDataFrom"));
    laDataFrom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    laQsFromLabel->adjustSize();
    // Screen readers read the folder together with what it is.
    laQsFromLabel->setBuddy(laDataFrom);
    for (QPushButton* b : {buQuit, buZELdebug, buRestart, buChoose})
        WidenForCaption(b, KeptEdge::Right);
    // The Quit button and the Quit menu item share Alt+Q; two owners would make the key only move
    // the focus, so the menu item alone answers it (both quit the same way).
    buQuit->setShortcut(QKeySequence());
    buZELdebug->raise();

    // The form's own keyboard order, Quit first; the picture takes its place in it so that the
    // keyboard and a screen reader can reach it.
    QWidget* order[] = {buQuit, buAns0, buAns1, buAns2, buRestart, buChoose, buZELdebug, Panel1};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    buQuit->setFocus();

    CreateMenu();

    // The keys 1, 2 and 3 (and the keypad's) answer wherever the focus is; a held key answers once.
    const std::pair<Qt::Key, QPushButton*> answerKeys[] = {
        {Qt::Key_1, buAns0}, {Qt::Key_2, buAns1}, {Qt::Key_3, buAns2}};
    for (const auto& [key, button] : answerKeys) {
        for (const QKeySequence& sequence :
             {QKeySequence(key), QKeySequence(Qt::KeypadModifier | key)}) {
            auto* shortcut = new QShortcut(sequence, this);
            shortcut->setAutoRepeat(false);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        }
    }
    SetAccessibleNames();
    announcer_ = std::make_unique<Announcer>(this);
    closeGuard_ = new CloseGuard(*this);

    Prompts& boxes = services_.prompts;
    const auto onClick = [&](QPushButton* button, auto handler) {
        ConnectGuarded(button, &QPushButton::clicked, this, boxes, handler);
    };
    onClick(buQuit, [this] { buQuitClick(); });
    onClick(buZELdebug, [this] { buZELdebugClick(); });
    onClick(buAns0, [this] { AnswerAloud(quiz_, 0, *announcer_, *this); });
    onClick(buAns1, [this] { AnswerAloud(quiz_, 1, *announcer_, *this); });
    onClick(buAns2, [this] { AnswerAloud(quiz_, 2, *announcer_, *this); });
    onClick(buRestart, [this] { quiz_.buRestartClick(); });
    onClick(buChoose, [this] { buChooseClick(); });
    // The check marks are the handlers' to set, not the menu's.
    const auto onTrigger = [&](QAction* item, auto handler) {
        ConnectGuarded(item, &QAction::triggered, this, boxes, handler);
    };
    onTrigger(menDoStretch, [this] { menDoStretchClick(); });
    onTrigger(menDoNOTstretch, [this] { menDoNOTstretchClick(); });
    onTrigger(About1, [this] { About1Click(); });
    onTrigger(Help1, [this] { Help1Click(); });
    onTrigger(Quit1, [this] { Quit1Click(); });
}

void Torv14f1::CreateMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    const auto name = [](QObject* item, const char* objectName) {
        item->setObjectName(QString::fromLatin1(objectName));
    };
    menStretch = MainMenu1->addMenu(QStringLiteral("Stretch"));
    name(menStretch, "menStretch");
    menDoStretch = menStretch->addAction(QStringLiteral("Do Stretch Images"));
    name(menDoStretch, "menDoStretch");
    menDoStretch->setCheckable(true);
    menDoNOTstretch = menStretch->addAction(QStringLiteral("Do NOT stretch"));
    name(menDoNOTstretch, "menDoNOTstretch");
    menDoNOTstretch->setCheckable(true);
    About1 = MainMenu1->addAction(QStringLiteral("&About"));
    name(About1, "About1");
    Help1 = MainMenu1->addAction(QStringLiteral("&Help"));
    name(Help1, "Help1");
    Quit1 = MainMenu1->addAction(QStringLiteral("&Quit"));
    name(Quit1, "Quit1");
    // The least a window may be, by the user's hand or from the settings: its whole menu bar, and
    // with it Quit.
    MainMenu1->ensurePolished();
    setMinimumSize(MainMenu1->sizeHint());
}

void Torv14f1::SetAccessibleNames()
{
    // Labels have no name of their own: screen readers read the text they show, and Qt tells them
    // when it changes. The answer buttons are read by the names on them.
    const std::pair<QWidget*, const char*> names[] = {
        {buQuit, "Quit"},
        {Panel1, "Question picture"},
        {Image1, "Question picture"},
        {buZELdebug, "Exit without ini update"},
        {buAns0, "First answer"},
        {buAns1, "Second answer"},
        {buAns2, "Third answer"},
        {buRestart, "Restart"},
        {buChoose, "Choose Question Set"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromLatin1(name));
}

void Torv14f1::FormCreate()
{
    RunGuarded(services_.prompts, [this] {
        Initialising = true;
        BoxHeight = Image1->height();
        BoxWidth = Image1->width();
        SetAutoSizeText(laSpecMsg, UnscrambleText(stored::StartupLabel));
        application_.Title = kApplicationTitle;
        setWindowTitle(QStringLiteral("ORV14- Learning with Images. Version: ")
                       + QLatin1String(kVersionDate));
        application_.HelpFile = kHelpFileName;
        quiz_.BeginStart();
        std::string marker = "a";
        marker += UnscrambleText(stored::DeveloperMarker);
        DeveloperMode = FileExists(marker);
        buZELdebug->hide();
        if (DeveloperMode)
            buZELdebug->show();
        const StoredSettings settings = ReadSettings(services_, *this);
        quiz_.SetStretchImages(settings.StretchImages);
        if (settings.StretchImages)
            menDoStretchClick();
        else
            menDoNOTstretchClick();
        quiz_.Start(settings.QuestionFolder);
    });
    // Even when a step failed, the window is up now and the menu's notices apply again.
    Initialising = false;
    ApplyStartBounds();
}

bool Torv14f1::FormCloseQuery()
{
    return services_.prompts.MessageDlgPos(kCloseQuestion, kQuestionX, kQuestionY)
        == ModalResult::Yes;
}

void Torv14f1::FormClose()
{
    WriteSettings(services_, *this, {quiz_.StretchImages(), quiz_.QuestionFolder()});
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
    closed_ = true;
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
    menDoStretch->setChecked(true);
    menDoNOTstretch->setChecked(false);
    StartPreparing();
    if (!Initialising)
        services_.prompts.ShowMessage(kStretchNotice);
}

void Torv14f1::menDoNOTstretchClick()
{
    services_.prompts.ShowMessage(kNoStretchExplanation);
    quiz_.SetStretchImages(false);
    menDoNOTstretch->setChecked(true);
    menDoStretch->setChecked(false);
    StartPreparing();
    if (!Initialising)
        services_.prompts.ShowMessage(kNoStretchNotice);
}

DisplayRequest Torv14f1::CurrentRequest() const
{
    DisplayRequest request;
    if (quiz_.StretchImages()) {
        // Copies of the box size: the worker thread calls this too.
        request.fit = [boxWidth = BoxWidth, boxHeight = BoxHeight](Size natural) {
            const QSize s =
                FitImageToBoxSize(QSize(natural.width, natural.height), boxWidth, boxHeight);
            return Size{s.width(), s.height()};
        };
    }
    request.clip = {Panel1->width(), Panel1->height()};
    request.devicePixelRatio = devicePixelRatioF();
    return request;
}

PreparationKey Torv14f1::CurrentKey() const
{
    const DisplayRequest request = CurrentRequest();
    return {static_cast<bool>(request.fit), request.clip, request.devicePixelRatio};
}

// A new set is prepared from the moment its first questions are drawn, which follows at once: so
// the workers start on the pictures that will be shown first, not on the folder's first ones.
void Torv14f1::QuestionSetInUse(const std::vector<std::string>& paths)
{
    setPaths_ = paths;
    preparer_.Clear();
    preparePending_ = true;
}

void Torv14f1::QuestionsAhead(const std::vector<std::string>& paths)
{
    if (preparePending_ && !paths.empty()) {
        preparePending_ = false;
        preparedKey_ = CurrentKey();
        preparer_.Prepare(setPaths_, CurrentRequest(), preparedKey_, paths);
    } else {
        preparer_.PutFirst(paths);
    }
}

void Torv14f1::StartPreparing()
{
    preparePending_ = false;
    preparedKey_ = CurrentKey();
    preparer_.Prepare(setPaths_, CurrentRequest(), preparedKey_);
}

// The box's place, size and picture are worked out first and applied in one step, so a click
// repaints the panel once.
PictureResult Torv14f1::ShowQuestionPicture(const std::string& path)
{
    PictureResult result;
    stretch_ = false;
    autoSize_ = true;
    boxSize_ = Image1->size();
    std::optional<DisplayPicture> picture;
    if (IsPictureExtension(path)) {
        const PreparationKey key = CurrentKey();
        // Moved to a screen of another pixel ratio: what is prepared no longer applies.
        if (!(key == preparedKey_) || preparePending_)
            StartPreparing();
        picture = AwaitPicture(path, key);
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
    Image1->setGeometry(QRect(PlaceInPanel(boxSize_, Panel1->size()), boxSize_));
    if (Image1->property("fitted").toBool() != stretch_)
        Image1->setProperty("fitted", stretch_);
    if (picture && picture->ok)
        Image1->setImage(picture->image);
    else if (picture)
        Image1->clear();
    // The picture is what the user waits for: paint it now, ahead of the captions and the score.
    if (picture && Image1->isVisible())
        Image1->repaint();
    return result;
}

// The picture comes from the preparer, which decodes it on its own threads; the GUI thread only
// waits for it. The wait blocks in short slices on the preparer's condition variable, so a picture
// is taken the moment it is done, and between slices the window's other events are served: it
// repaints, and its close box works. Clicks and keys are held back until the picture is shown, as
// they were when the picture was decoded here, so no answer can start another question inside this
// one. A wait longer than a moment shows the busy cursor.
std::optional<DisplayPicture> Torv14f1::AwaitPicture(const std::string& path,
                                                     const PreparationKey& key)
{
    using namespace std::chrono_literals;
    std::optional<DisplayPicture> picture = preparer_.Fetch(path, key, kWaitSlice);
    if (picture)
        return picture;
    // Before the window is shown (start-up) there is nothing to keep responsive.
    if (!isVisible()) {
        while (!picture)
            picture = preparer_.Fetch(path, key, 1s);
        return picture;
    }
    QElapsedTimer waited;
    waited.start();
    bool busy = false;
    while (!picture && !closed_) {
        if (!busy && waited.elapsed() >= kBusyCursorAfterMs) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            busy = true;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        picture = preparer_.Fetch(path, key, kWaitSlice);
    }
    if (busy)
        QApplication::restoreOverrideCursor();
    return picture;
}

void Torv14f1::FitImageToBox()
{
    const QSize natural = boxSize_;
    // A picture without width or height is left at its own size rather than divided by.
    if (natural.width() <= 0 || natural.height() <= 0)
        return;
    autoSize_ = false;
    boxSize_ = FitImageToBoxSize(natural, BoxWidth, BoxHeight);
    stretch_ = true;
}

QPushButton* Torv14f1::AnswerButton(int slot) const
{
    switch (slot) {
    case 0: return buAns0;
    case 1: return buAns1;
    case 2: return buAns2;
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
    QPalette palette = clientArea->palette();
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
    case ScoreLine::RightFirstTime: SetAutoSizeText(laRtFirstTime, text); break;
    case ScoreLine::RightSecondTime: SetAutoSizeText(laRtSecondTime, text); break;
    case ScoreLine::ProblemsDone: SetAutoSizeText(laPrbsDone, text); break;
    case ScoreLine::PercentFirst: SetAutoSizeText(laPercFirst, text); break;
    }
}

void Torv14f1::SetDataFrom(const std::string& folder)
{
    laDataFrom->setText(QString::fromStdString(folder));
    laDataFrom->setToolTip(laDataFrom->text());
}

WindowState Torv14f1::GetWindowState() const
{
    if (!isVisible() && !boundsSettled_)
        return startState_;
    if (isMinimized())
        return WindowState::Minimized;
    if (isMaximized())
        return WindowState::Maximized;
    return WindowState::Normal;
}

int Torv14f1::GetLeft() const
{
    return isVisible()
        ? EdgesToWrite(QGuiApplication::platformName().toStdString(),
                       {frameGeometry().x(), frameGeometry().y()}, {saved_.left, saved_.top})
              .left
        : saved_.left;
}
int Torv14f1::GetTop() const
{
    return isVisible()
        ? EdgesToWrite(QGuiApplication::platformName().toStdString(),
                       {frameGeometry().x(), frameGeometry().y()}, {saved_.left, saved_.top})
              .top
        : saved_.top;
}
int Torv14f1::GetWidth() const
{
    return isVisible() ? frameGeometry().width() : saved_.width;
}
int Torv14f1::GetHeight() const
{
    return isVisible() ? frameGeometry().height() : saved_.height;
}

void Torv14f1::SetWindowState(WindowState state)
{
    startState_ = state;
}
void Torv14f1::SetLeft(int left)
{
    saved_.left = left;
}
void Torv14f1::SetTop(int top)
{
    saved_.top = top;
}
void Torv14f1::SetWidth(int width)
{
    saved_.width = width;
}
void Torv14f1::SetHeight(int height)
{
    saved_.height = height;
}

// The saved bounds are the window's outer frame, applied as read while the window can be seen and
// reached there. A window saved on a monitor that is gone, or too small or too large for any
// screen, is made so the way a user could have made it by hand.
void Torv14f1::ApplyStartBounds()
{
    std::vector<QRect> workAreas;
    for (const QScreen* screen : QGuiApplication::screens())
        workAreas.push_back(screen->availableGeometry());
    placedBounds_ = ReachableBounds(saved_, minimumSize(), workAreas);
    move(placedBounds_.topLeft());
    resize(placedBounds_.size());
    restorePending_ = startState_ == WindowState::Maximized;
    setWindowState(startState_ == WindowState::Maximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

void Torv14f1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (boundsSettled_)
        return;
    boundsSettled_ = true;
    // Width and height are the outer size: take the frame off the client size once it is known.
    WhenFrameKnown(*this, [this](QMargins frame) {
        if (!isMaximized() && !isMinimized())
            resize(placedBounds_.size() - FrameExtra(frame));
    });
}

// A window that starts maximized was handed to the window system before its frame was known, so
// the first restore would give it the saved size as its inside and grow it by the frame.
void Torv14f1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !restorePending_)
        return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    restorePending_ = false;
    // The window manager restores first and tells the restored frame after that: put the window
    // back on its saved bounds, again whenever the frame turns out other than it was taken to be.
    SettleFrame(*this, [this, polls = 0, moves = 0, lastExtra = QSize(-1, -1)](QMargins) mutable {
        const QSize frameExtra = frameGeometry().size() - geometry().size();
        const bool placed = frameGeometry() == placedBounds_ && frameExtra == lastExtra;
        // A few tries, so that a window the user takes hold of at once is not pulled back.
        if (placed || ++polls > 40 || moves >= 3 || isMaximized() || isMinimized())
            return true;
        ++moves;
        lastExtra = frameExtra;
        move(placedBounds_.topLeft());
        resize(placedBounds_.size() - frameExtra);
        return false;
    });
}

} // namespace orv14
