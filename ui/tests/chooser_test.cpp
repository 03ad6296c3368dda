/*
 * Exercises the question-set chooser and its help window, from their designed look to what a
 * picked folder does to the quiz. In most tests a click on the main window's button opens the
 * chooser, a callback queued beforehand acts on it while it is up, and file picks and answers come
 * from scripted prompts. Since a chooser is freed when it closes, the callbacks copy what they see
 * into locals, and the checks run after the click has returned. One test drives the real Qt boxes
 * from a timer, and the last one builds the chooser over a plain widget with hand-made callbacks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>
#include <stdexcept>

#include "testsupport/expected_texts.h"
#include "ui/ChangeSetDialogU1.h"
#include "ui/HowToChooseU1.h"
#include "ui/controls.h"
#include "ui/designed_form.h"
#include "ui/qt_prompts.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;
using ::testing::ElementsAre;

namespace {

// Compared with the memo line by line and exactly, so the spaces at the ends of lines count too.
// The test loops to a fixed 20: adding or dropping a line here means changing that number there.
const char* const kExpectedHelpLines[] = {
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

// The widget Tab moves to from `w`.
QWidget* NextTabStop(QWidget* w)
{
    // The focus chain is a ring, so the walk ends when it comes back to `w`. Widgets that Tab
    // passes over, by policy or because they are disabled, are skipped; visibility is not looked
    // at. Null means that `w` is the only stop.
    for (QWidget* next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled())
            return next;
    return nullptr;
}

// The chooser, found as the user finds it: the window of its name, while it exists.
QDialog* Chooser()
{
    // A closed chooser still counts here until it is freed, so a null result means it is gone, not
    // merely hidden. Another top-level widget with the same object name could be found in its
    // place.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ChangeSetDialogF1"))
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

// A control of a form by its name in the design; a test without it fails.
template <typename T = QPushButton> T* ControlOf(const QWidget* form, const char* name)
{
    // A null form is let through and ends in the same exception as a missing control, so a chooser
    // that has already closed gives a readable failure instead of a null dereference.
    T* control = form ? form->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    // Throws because a gtest ASSERT can't be used in a function that returns a value.
    if (!control)
        throw std::runtime_error(std::string("no ") + name + " on the form");
    return control;
}

// Looks the chooser up afresh at each call, so no pointer into a chooser that has closed is kept
// between calls.
QPushButton* ChooserButton(const char* name)
{
    return ControlOf(Chooser(), name);
}

// The button's caption is whole within the part of it that the style leaves for the caption.
bool CaptionFits(const QPushButton* button)
{
    // The style is asked with the button's own state, font and size, so the check holds for
    // whatever style and desktop font the test runs under.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    QString caption = button->text();
    // The '&' marks the shortcut letter and is not drawn: "&Close this window" is measured as
    // "Close this window". Left in, it would demand more width than the caption takes.
    caption.remove(QLatin1Char('&'));
    return contents.width() >= button->fontMetrics().horizontalAdvance(caption);
}

// Tells a chooser on the screen from one that is closed but not yet freed, which Chooser() alone
// would still return.
bool ChooserOpen()
{
    return Chooser() != nullptr && Chooser()->isVisible();
}

// Answers through the scripted boxes, noting whether the help window is up when a file is asked
// for.
struct HelpWatchingPrompts : Prompts {
    // Keeps references to both arguments, so the scripted prompts and the help window must outlive
    // this object.
    HelpWatchingPrompts(FakePrompts& inner, const QWidget& helpWindow)
        : inner(inner),
          helpWindow(helpWindow)
    { }
    void ShowMessage(const std::string& text) override { inner.ShowMessage(text); }
    ModalResult MessageDlgPos(const std::string& text, int x, int y) override
    {
        return inner.MessageDlgPos(text, x, y);
    }
    void ShowError(const std::string& text) override { inner.ShowError(text); }
    std::string OpenFile(const OpenFileRequest& request) override
    {
        // Noted before the request is passed on, so the entry tells what the user would see as the
        // file dialog comes up. There is one entry per request, so the length of the list also
        // tells how often a file was asked for.
        helpVisibleAtPicks.push_back(helpWindow.isVisible());
        return inner.OpenFile(request);
    }
    FakePrompts& inner;
    const QWidget& helpWindow;
    std::vector<bool> helpVisibleAtPicks;
};

// Adds the help window and the watching prompts to the main window fixture. `watching` refers to
// `prompts` in the base and to `helpWindow`, so it is declared after the latter.
struct ChooserFixture : MainWindowFixture {
    THowToChooseF1 helpWindow;
    HelpWatchingPrompts watching{prompts, helpWindow};

    Torv14f1& StartWithHelpWindow()
    {
        // The pictures must be there before the program starts, as the program folder is the
        // question set when no settings name another. A test that wants other settings writes them
        // before calling this. The help window is handed over but not shown: tests that find it
        // visible without showing it rely on the program to have done so.
        WriteBuiltInPictures();
        Torv14f1& w = StartWithPrompts(watching);
        w.SetHelpWindow(&helpWindow);
        w.show();
        return w;
    }

    // A folder beside the program holding `count` pictures; returned with its trailing separator.
    std::string PictureFolder(const std::string& name, int count) const
    {
        // Names run from pic0.bmp to pic(count-1).bmp, so a count of 6 ends with pic5.bmp. Their
        // common "pic" lets a test tell these pictures from the built-in set.
        for (int i = 0; i < count; ++i)
            WritePicture(programDir.path() / name / ("pic" + std::to_string(i) + ".bmp"), {8, 8});
        return programDir.folder() + name + "/";
    }

    // Clicks "&Choose Question Set" and runs `whileOpen` while the chooser is up. A chooser still
    // open afterwards is closed as its title bar's close box would close it.
    void WithChooser(const std::function<void()>& whileOpen)
    {
        // The timer's callback belongs to this object. Should the click return without having run
        // an event loop, the callback dies with it instead of running later with references to
        // locals that are gone.
        QObject context;
        // Queued before the click, because the click does not return until the chooser has closed.
        // The timer fires in the event loop that runs while the chooser is up.
        QTimer::singleShot(0, &context, [&] {
            whileOpen();
            if (ChooserOpen())
                Chooser()->close();
        });
        Button("buChoose")->click();
    }

    // Expects a score of exactly one, so it must be called while the count of right first answers
    // is zero. The ASSERT leaves this helper only: the calling test goes on after a failure.
    void AnswerOneRight()
    {
        RightButton()->click();
        ASSERT_EQ(window->QuizState().RightFirstTime(), 1);
    }
};

TEST_F(ChooserFixture, HelpWindowAsDesigned)
{
    EXPECT_EQ(helpWindow.windowTitle(), "HowToChooseF1");
    EXPECT_TRUE(helpWindow.isWindow());
    EXPECT_TRUE(helpWindow.isHidden());
    // The design itself gives the expected places and font sizes, so the checks compare the window
    // with its design and not with numbers repeated here.
    const DesignedForm form(QStringLiteral("HowToChooseF1"));
    const QRect bounds = form.Bounds();
    EXPECT_EQ(helpWindow.pos(), bounds.topLeft());
    EXPECT_EQ(helpWindow.width(), bounds.width());
    EXPECT_GE(helpWindow.height(), bounds.height());
    EXPECT_EQ(helpWindow.font().pixelSize(), form.FontPixels());
    auto* closeButton = ControlOf<QPushButton>(&helpWindow, "buCloseHowToChoose");
    auto* panel = ControlOf<QFrame>(&helpWindow, "Panel1");
    EXPECT_EQ(closeButton->text(), "&Close this window");
    EXPECT_EQ(closeButton->geometry(), form.Place(QStringLiteral("buCloseHowToChoose")));
    EXPECT_TRUE(CaptionFits(closeButton));
    // Grown only where the desktop font wraps more lines than the design allowed for.
    const QRect designedPanel = form.Place(QStringLiteral("Panel1"));
    EXPECT_EQ(panel->geometry().topLeft(), designedPanel.topLeft());
    EXPECT_EQ(panel->width(), designedPanel.width());
    EXPECT_GE(panel->height(), designedPanel.height());

    QPlainTextEdit* memo = ControlOf<QPlainTextEdit>(&helpWindow, "Memo1");
    ASSERT_EQ(memo->parentWidget(), panel);
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    // An ASSERT, since the loop below indexes both lists up to 19 and would run past the end of a
    // shorter one.
    ASSERT_EQ(lines.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lines[i].toStdString(), kExpectedHelpLines[i]) << "line " << i + 1;
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo->isReadOnly());

    // The memo takes its final size and wraps its text only once the window is shown and its
    // events are handled, so what concerns the layout is checked after this.
    helpWindow.show();
    QApplication::processEvents();
    EXPECT_EQ(memo->geometry(), panel->contentsRect());
    EXPECT_TRUE(helpWindow.rect().contains(panel->geometry()));
    // Without scroll bars every line must fit.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
    // Counts lines as laid out, not as written: the text has 20 lines, so more than 20 means that
    // some wrapped. This makes sure that the check above saw wrapped text.
    EXPECT_GT(memo->document()->lineCount(), 20) << "some lines wrap";
    EXPECT_EQ(NextTabStop(closeButton), memo);
    closeButton->click();
    // Closing merely hides this window: it is a member of the fixture, not an object that may
    // delete itself.
    EXPECT_TRUE(helpWindow.isHidden());
}

TEST_F(ChooserFixture, ChooserAsDesigned)
{
    StartWithHelpWindow();
    // Everything is copied out while the chooser is up, because it is gone by the time of the
    // checks. Several start values are the opposite of what is expected, so a callback that never
    // ran, or left early, fails the test. `parent` is only compared, not dereferenced.
    struct Seen {
        QString title;
        QPoint pos;
        QRect changeSet, quitWhole, cancel, label1, closeThis;
        QString changeSetText, quitWholeText, cancelText, label1Text, closeThisText;
        Qt::Alignment closeThisAlignment;
        int closeThisPixels = 0;
        int fontPixels = 0;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* parent = nullptr;
        QString focus, afterChangeSet, afterQuitWhole;
        bool openAfterEscape = false;
        bool openAfterEnterOnCancel = true;
        bool allInside = false;
        bool captionsFit = false;
    } seen;
    // Visible before the chooser opens, so that finding it hidden at the end means that something
    // hid it.
    helpWindow.show();
    WithChooser([&] {
        QDialog* c = Chooser();
        if (!c)
            return;
        QPushButton* changeSet = ChooserButton("buChangeQSet");
        QPushButton* quitWhole = ChooserButton("buQuitWhole");
        QPushButton* cancel = ChooserButton("buCancel");
        const QLabel* label1 = ControlOf<QLabel>(c, "Label1");
        const QLabel* closeThis = ControlOf<QLabel>(c, "laCloseThis");
        seen.title = c->windowTitle();
        seen.pos = c->pos();
        seen.changeSet = changeSet->geometry();
        seen.quitWhole = quitWhole->geometry();
        seen.cancel = cancel->geometry();
        seen.label1 = label1->geometry();
        seen.closeThis = closeThis->geometry();
        seen.changeSetText = changeSet->text();
        seen.quitWholeText = quitWhole->text();
        seen.cancelText = cancel->text();
        seen.label1Text = label1->text();
        seen.closeThisText = closeThis->text();
        seen.closeThisAlignment = closeThis->alignment();
        seen.closeThisPixels = closeThis->font().pixelSize();
        seen.fontPixels = c->font().pixelSize();
        seen.modality = c->windowModality();
        seen.parent = c->parentWidget();
        // A missing widget gives an empty name, which matches none of the names expected below and
        // so fails a comparison instead of crashing the callback.
        const auto name = [](const QWidget* widget) {
            return widget ? widget->objectName() : QString();
        };
        seen.focus = name(c->focusWidget());
        seen.afterChangeSet = name(NextTabStop(changeSet));
        seen.afterQuitWhole = name(NextTabStop(quitWhole));
        // Both begin as true and are and-ed with each child's result, so one control that sticks
        // out or cuts its caption turns them false for good.
        seen.allInside = seen.captionsFit = true;
        // Direct children only: a widget's geometry is relative to its parent, so that of a deeper
        // one could not be compared with the chooser's rectangle.
        for (QWidget* child : c->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            seen.allInside = seen.allInside && c->rect().contains(child->geometry());
            if (auto* b = qobject_cast<QPushButton*>(child))
                seen.captionsFit = seen.captionsFit && CaptionFits(b);
            if (auto* l = qobject_cast<QLabel*>(child))
                seen.captionsFit =
                    seen.captionsFit && l->width() >= l->fontMetrics().horizontalAdvance(l->text());
        }
        // No cancel button: Escape leaves the chooser open. Enter presses the focused button.
        QTest::keyClick(c, Qt::Key_Escape);
        seen.openAfterEscape = ChooserOpen();
        // The focus starts on buChangeQSet, where Enter would ask for a file, so it is moved to
        // Cancel first.
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        // Enter may have closed and freed the chooser, so `c` and the button pointers are not used
        // from here on; ChooserOpen() searches again.
        seen.openAfterEnterOnCancel = ChooserOpen();
    });
    EXPECT_EQ(Chooser(), nullptr);
    EXPECT_EQ(seen.title, "ChangeSetDialogF1");
    // Built only now: it bears the chooser's name.
    const DesignedForm form(QStringLiteral("ChangeSetDialogF1"));
    const auto designed = [&form](const char* name) { return form.Place(QLatin1String(name)); };
    EXPECT_EQ(seen.pos, form.Bounds().topLeft());
    EXPECT_EQ(seen.fontPixels, form.FontPixels());
    EXPECT_EQ(seen.changeSetText, "Change Question Set");
    EXPECT_EQ(seen.quitWholeText, "Quit whole program");
    EXPECT_EQ(seen.cancelText, "Cancel");
    EXPECT_EQ(seen.label1Text,
              "This will set score, etc, back to zero, and give you a chance to change the "
              "question set you are "
              "working on.");
    EXPECT_EQ(seen.closeThisText,
              "You must close this window before main window buttons will work again");
    // Places as designed; a caption wider than its control at the desktop font widens it.
    const std::pair<QRect, QRect> buttons[] = {{seen.changeSet, designed("buChangeQSet")},
                                               {seen.quitWhole, designed("buQuitWhole")},
                                               {seen.cancel, designed("buCancel")}};
    for (const auto& [shown, design] : buttons) {
        // A widened button grows to the right: its top left corner and its height stay as
        // designed.
        EXPECT_EQ(shown.topLeft(), design.topLeft());
        EXPECT_GE(shown.width(), design.width());
        EXPECT_EQ(shown.height(), design.height());
    }
    // Widened buttons must not run into each other. QRect::right() is the last column inside, left
    // + width - 1: a button at 10 that is 75 wide ends at 84, so a neighbour at 85 passes and one
    // at 84 does not.
    EXPECT_LT(seen.changeSet.right(), seen.quitWhole.left());
    EXPECT_LT(seen.quitWhole.right(), seen.cancel.left());
    EXPECT_EQ(seen.label1.topLeft(), designed("Label1").topLeft());
    // This label is centred, so it grows to both sides when widened: its middle is compared, where
    // Label1 above is held by its top left corner.
    EXPECT_EQ(seen.closeThis.center().x(), designed("laCloseThis").center().x());
    EXPECT_EQ(seen.closeThis.top(), designed("laCloseThis").top());
    EXPECT_EQ(seen.closeThis.height(), designed("laCloseThis").height());
    EXPECT_GE(seen.closeThis.width(), designed("laCloseThis").width());
    EXPECT_TRUE(seen.closeThisAlignment & Qt::AlignHCenter);
    EXPECT_EQ(seen.closeThisPixels, form.FontPixels(QStringLiteral("laCloseThis")));
    EXPECT_GT(seen.closeThisPixels, seen.fontPixels) << "a font of its own";
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(seen.parent, window.get());
    EXPECT_EQ(seen.focus, "buChangeQSet");
    EXPECT_EQ(seen.afterChangeSet, "buQuitWhole");
    EXPECT_EQ(seen.afterQuitWhole, "buCancel");
    EXPECT_TRUE(seen.allInside);
    EXPECT_TRUE(seen.captionsFit) << "no caption cut off at the desktop font";
    EXPECT_TRUE(seen.openAfterEscape);
    EXPECT_FALSE(seen.openAfterEnterOnCancel);
    EXPECT_TRUE(helpWindow.isHidden()) << "Enter on Cancel is a cancel";
    // Neither Escape nor Cancel may ask or tell the user anything.
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ChooserFixture, CancelInTheFileDialogClosesTheChooser)
{
    Torv14f1& w = StartWithHelpWindow();
    // Gives the quiz a score to lose: with zero, a reset after the cancelled pick could not be
    // noticed.
    AnswerOneRight();
    const std::string label = Label("laDataFrom");
    const auto names = w.QuizState().QuestionNames();
    bool openAfterPick = true;
    WithChooser([&] {
        // No file is scripted, which the prompts hand back as a cancelled dialog.
        ChooserButton("buChangeQSet")->click();
        openAfterPick = ChooserOpen();
    });
    // One entry, true: a file was asked for once, with the help window up at that moment.
    EXPECT_EQ(watching.helpVisibleAtPicks, std::vector<bool>{true});
    EXPECT_FALSE(openAfterPick);
    EXPECT_TRUE(helpWindow.isHidden());
    EXPECT_EQ(Chooser(), nullptr);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, RecordedBox::Kind::OpenFile);
    const OpenFileRequest& r = prompts.lastOpenFile;
    EXPECT_EQ(r.title, "Double click a filename to select folder for Question Set");
    EXPECT_EQ(r.fileName, "");
    EXPECT_EQ(r.initialDir, programDir.folder());
    EXPECT_EQ(r.filterDescription, "Image Files (.bmp .jpg or .jpeg)");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.BMP", "*.JPG", "*.JPEG"}));
    EXPECT_EQ(w.QuizState().RightFirstTime(), 1);
    // Folder, names, label and score are checked separately, because a cancelled pick must leave
    // both the quiz and what the window shows of it alone.
    EXPECT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
    EXPECT_EQ(w.QuizState().QuestionNames(), names);
    EXPECT_EQ(Label("laDataFrom"), label);
    EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 1");
}

TEST_F(ChooserFixture, TooFewPicturesKeepTheChooserAndHelpWindowOpen)
{
    Torv14f1& w = StartWithHelpWindow();
    // Five pictures, pic0.bmp to pic4.bmp, are one too few: the tests that follow have a folder of
    // six accepted.
    const std::string five = PictureFolder("five", 5);
    AnswerOneRight();
    const auto names = w.QuizState().QuestionNames();
    const std::string answer = w.QuizState().CurrentAnswer();
    prompts.pickedFiles = {five + "pic0.bmp"};
    bool openAfterPick = false;
    bool helpVisibleAfterPick = false;
    bool focusOnChangeSet = false;
    WithChooser([&] {
        ChooserButton("buChangeQSet")->click();
        openAfterPick = ChooserOpen();
        helpVisibleAfterPick = helpWindow.isVisible();
        // ChooserOpen() comes first because ChooserButton() throws when there is no chooser. With
        // it, a chooser that closed by mistake shows up as a failed check below.
        focusOnChangeSet =
            ChooserOpen() && Chooser()->focusWidget() == ChooserButton("buChangeQSet");
    });
    EXPECT_TRUE(openAfterPick);
    EXPECT_TRUE(helpVisibleAfterPick);
    EXPECT_TRUE(focusOnChangeSet);
    EXPECT_THAT(prompts.messages(), ElementsAre(IsTooFewNotice()));
    // The refused folder is remembered as the candidate, while the folder in use, its names, the
    // question on show and the score stay untouched.
    EXPECT_EQ(w.QuizState().CandidateFolder(), five);
    EXPECT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
    EXPECT_EQ(w.QuizState().QuestionNames(), names);
    EXPECT_EQ(w.QuizState().CurrentAnswer(), answer);
    EXPECT_EQ(w.QuizState().RightFirstTime(), 1);
    EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 1");
    EXPECT_EQ(Label("laDataFrom"), programDir.folder());
    // Closed by its title bar's close box: the help window stays as it was.
    EXPECT_TRUE(helpWindow.isVisible());
    EXPECT_EQ(Chooser(), nullptr);
}

// Any name in the folder serves: a picture, a file the filter hides, a name typed that does not
// exist.
TEST_F(ChooserFixture, AcceptedFolderResetsTheScoreAndClosesBothWindows)
{
    Torv14f1& w = StartWithHelpWindow();
    const std::string six = PictureFolder("six", 6);
    programDir.write("six/notes.txt", "not a picture");
    // Only the folder part of a pick matters. The last one has a doubled separator, yet must give
    // the same folder text as the others, with a single one.
    const std::string picked[] = {six + "pic3.bmp", six + "notes.txt",
                                  six + "typed but not there.jpg",
                                  programDir.folder() + "six//pic1.bmp"};
    for (const std::string& file : picked) {
        SCOPED_TRACE(file);
        // Back to the program folder's set, so that each pick is a change.
        prompts.pickedFiles = {programDir.folder() + "Red.bmp", file};
        // In the first pass this picks the folder already in use; in later ones it leaves the
        // "six" folder of the pass before. Either way the score is zero afterwards, as
        // AnswerOneRight() needs.
        WithChooser([&] { ChooserButton("buChangeQSet")->click(); });
        ASSERT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
        AnswerOneRight();
        // Drops what the return to the program folder recorded, so that the check for no messages
        // speaks of the second pick alone.
        prompts.boxes.clear();
        bool openAfterPick = true;
        WithChooser([&] {
            ChooserButton("buChangeQSet")->click();
            openAfterPick = ChooserOpen();
        });
        EXPECT_FALSE(openAfterPick);
        EXPECT_TRUE(helpWindow.isHidden());
        EXPECT_EQ(Chooser(), nullptr);
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_EQ(w.QuizState().QuestionFolder(), six);
        EXPECT_EQ(Label("laDataFrom"), six);
        EXPECT_EQ(w.QuizState().RightFirstTime(), 0);
        EXPECT_EQ(w.QuizState().ProblemsDone(), 0);
        EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 0");
        // The index of the last name, counted from zero: six pictures give 5. Had notes.txt been
        // taken as a question, it would be 6.
        EXPECT_EQ(w.QuizState().LastIndex(), 5);
        // rfind with position 0 looks only at the start of the string, so a result of 0 means that
        // the name begins with "pic".
        EXPECT_EQ(w.QuizState().CurrentAnswer().rfind("pic", 0), 0u)
            << w.QuizState().CurrentAnswer();
        EXPECT_TRUE(std::filesystem::exists(six + w.QuizState().CurrentAnswer()));
        EXPECT_EQ(Button("buAns0")->text().left(3), "pic");
    }
    // Two picks in each pass, the way back and the pick under test: four files make eight entries,
    // each with the help window up.
    EXPECT_EQ(watching.helpVisibleAtPicks, std::vector<bool>(2 * std::size(picked), true));
}

// The new set's first question is told to a screen reader once the main window has the focus
// again; a refused folder tells nothing.
TEST_F(ChooserFixture, TheNewSetsFirstQuestionIsToldOnceTheWindowHasTheFocusAgain)
{
    Torv14f1& w = StartWithHelpWindow();
    ASSERT_TRUE(ShowActive(w));
    QWidget* notification = Find("announcement");
    // Waits for the start-up announcement first, so that it can't arrive later and be taken for
    // the one under test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notification->isVisible(); }));
    AnswerOneRight();
    const QString afterAnswer = notification->accessibleName();
    ASSERT_TRUE(afterAnswer.startsWith(QStringLiteral("Right: "))) << afterAnswer.toStdString();

    const std::string five = PictureFolder("five", 5);
    const std::string six = PictureFolder("six", 6);
    // Handed out in order, one for each click on buChangeQSet: the first folder is refused and
    // leaves the chooser open for the second, which is accepted.
    prompts.pickedFiles = {five + "pic0.bmp", six + "pic3.bmp"};
    QString toldWhileOpen;
    WithChooser([&] {
        ChooserButton("buChangeQSet")->click();
        // Inside a lambda an ASSERT leaves only the lambda. `toldWhileOpen` then stays empty, and
        // the comparison after the chooser fails.
        ASSERT_TRUE(ChooserOpen());
        ChooserButton("buChangeQSet")->click();
        // Read straight after the second pick. Still the text of the last answer, it shows that
        // neither the refusal nor the new set has been announced so far.
        toldWhileOpen = notification->accessibleName();
    });
    EXPECT_EQ(toldWhileOpen, afterAnswer) << "told before the window had the focus";
    ASSERT_EQ(w.QuizState().QuestionFolder(), six);
    // As the window manager gives the focus back.
    ASSERT_TRUE(ShowActive(w));
    std::string expected = "Next: ";
    for (int slot = 0; slot < 3; ++slot)
        expected +=
            Quiz::CaptionFromFileName(w.QuizState().ChoiceNames()[slot]) + (slot < 2 ? ", " : "");
    // Makes sure that the expected text itself names the new set's pictures, not those of the set
    // before.
    EXPECT_EQ(expected.rfind("Next: pic", 0), 0u) << expected;
    // The announcement comes some time after the focus, so the text is polled until it matches. On
    // a timeout the failure prints what was said instead.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return notification->accessibleName().toStdString() == expected;
    })) << notification->accessibleName().toStdString();
}

// Adopting a set leaves the last two right answers as they were, so a new set holding
// files of those names still avoids them in its first questions.
TEST_F(ChooserFixture, LastTwoRightAnswersStayExcludedAfterAChangeOfSet)
{
    StartWithHelpWindow();
    // The same six names as the built-in set, in a folder of their own.
    TempDir again;
    // The same names in both folders are what makes the test possible: after a change, the answers
    // to be avoided are there to be offered again.
    for (const char* name : kBuiltInSet)
        WritePicture(again.path() / name, {8, 8});
    const auto offered = [&] {
        std::set<std::string> captions;
        for (QPushButton* b : {Button("buAns0"), Button("buAns1"), Button("buAns2")})
            captions.insert(b->text().toStdString());
        return captions;
    };
    // Read from the button, before it is clicked: the click moves on to the next question, and the
    // right name changes with it.
    const auto rightName = [&] { return RightButton()->text().toStdString(); };
    // The right answers as the user sees them: the name of the button that moves on.
    std::string before = rightName();
    RightButton()->click();
    // Each draw offers three of the four names allowed; were the two not excluded, a draw would
    // miss both only one time in five, so a dozen changes leave no room for chance.
    for (int change = 0; change < 12; ++change) {
        SCOPED_TRACE(change);
        // The question on show is never answered before the set changes, yet its right name counts
        // among the last two. So `before` is the answer given last and `onShow` the one drawn
        // after it.
        const std::string onShow = rightName();
        // Back and forth between two folders of the same names: each pick is a change of set.
        const std::string folder = change % 2 ? programDir.folder() : again.folder();
        // Change 0 goes to the `again` folder, change 1 back to the program folder, and so on.
        // Red.bmp exists in both.
        prompts.pickedFiles = {folder + "Red.bmp"};
        WithChooser([&] { ChooserButton("buChangeQSet")->click(); });
        ASSERT_EQ(Label("laDataFrom"), folder);
        ASSERT_EQ(Label("laPrbsDone"), "Problems done: 0") << "a new set was adopted";
        // The one in five above: six names make 20 different triples, and 4 of them leave out two
        // given names.
        EXPECT_EQ(offered().count(onShow), 0u)
            << onShow << " offered in the new set's first question";
        EXPECT_EQ(offered().count(before), 0u)
            << before << " offered in the new set's first question";
        const std::string first = rightName();
        RightButton()->click();
        // One right answer later the pair has moved on by one: `before` may be offered again,
        // while `onShow` and `first` may not.
        EXPECT_EQ(offered().count(onShow), 0u)
            << onShow << " offered in the new set's second question";
        EXPECT_EQ(offered().count(first), 0u);
        // The next pass starts with the question now on show, so `first` is then the right answer
        // before it. Without this step the loop would go on checking a name that may be offered
        // again.
        before = first;
    }
}

TEST_F(ChooserFixture, FileInTheRootFolderGivesTheRootFolder)
{
    Torv14f1& w = StartWithHelpWindow();
    // The folder of this file is just the separator. Cutting it off with the file name would leave
    // an empty string, which the chooser takes for nothing picked; the candidate "/" checked below
    // shows that it was kept.
    prompts.pickedFiles = {"/no-such-picture.bmp"};
    bool openAfterPick = false;
    WithChooser([&] {
        ChooserButton("buChangeQSet")->click();
        openAfterPick = ChooserOpen();
    });
    EXPECT_EQ(w.QuizState().CandidateFolder(), "/");
    // Scanned like any other folder, not taken for a cancel.
    if (w.QuizState().QuestionFolder() == "/") {
        // Which branch runs depends on the machine: this one needs enough pictures in its root
        // folder for a question set. Both are right outcomes, and both show that the folder was
        // looked at.
        EXPECT_FALSE(openAfterPick);
    } else {
        EXPECT_TRUE(openAfterPick);
        EXPECT_THAT(prompts.messages(), ElementsAre(IsTooFewNotice()));
        EXPECT_TRUE(helpWindow.isVisible());
    }
}

TEST_F(ChooserFixture, VanishedFolderInUseFallsBackToTheProgramFolder)
{
    // The folder must exist with enough pictures when the program starts, so that it is taken from
    // the settings. It is removed only after that, while in use.
    const std::string gone = PictureFolder("gone", 6);
    WriteSettings("[Questions]\nWhere=" + gone + "\n");
    Torv14f1& w = StartWithHelpWindow();
    ASSERT_EQ(w.QuizState().QuestionFolder(), gone);
    const auto names = w.QuizState().QuestionNames();
    std::filesystem::remove_all(programDir.path() / "gone");
    WithChooser([&] { ChooserButton("buChangeQSet")->click(); });
    EXPECT_THAT(prompts.messages(), ElementsAre(IsFolderProblemNotice("4Aug12")));
    // The fallback happens before the file is asked for: the dialog already starts in the program
    // folder, not in the one that vanished.
    EXPECT_EQ(prompts.lastOpenFile.initialDir, programDir.folder());
    // Kept although the pick was cancelled; the set in use keeps its names.
    EXPECT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
    EXPECT_EQ(w.QuizState().QuestionNames(), names);
    EXPECT_TRUE(helpWindow.isHidden());
}

TEST_F(ChooserFixture, QuitWholeProgramAsksTheCloseQuestion)
{
    Torv14f1& w = StartWithHelpWindow();
    // One answer for each click on buQuitWhole, in this order. No and Cancel must both leave
    // everything as it was; Yes ends the program.
    prompts.answers = {ModalResult::No, ModalResult::Cancel, ModalResult::Yes};
    bool openAfterNo = false;
    bool openAfterCancel = false;
    bool openAfterYes = false;
    // Starts as true, the opposite of what is expected, like `mainVisibleAfterYes`: if the
    // callback did not get that far, the test fails.
    bool writtenBeforeYes = true;
    bool mainVisibleAfterYes = true;
    WithChooser([&] {
        ChooserButton("buQuitWhole")->click();
        openAfterNo = ChooserOpen();
        ChooserButton("buQuitWhole")->click();
        openAfterCancel = ChooserOpen();
        // Sampled between the second and the third click, so it shows that No and Cancel did not
        // write the settings. Checked after the chooser, it would find the file that Yes wrote.
        writtenBeforeYes = std::filesystem::exists(SettingsPath());
        ChooserButton("buQuitWhole")->click();
        openAfterYes = ChooserOpen();
        mainVisibleAfterYes = w.isVisible();
    });
    EXPECT_EQ(prompts.questions(),
              std::vector<std::string>(3, "Sure? Really want to close the application?"));
    EXPECT_EQ(prompts.boxes[0].x, 200);
    EXPECT_EQ(prompts.boxes[0].y, 200);
    EXPECT_TRUE(openAfterNo);
    EXPECT_TRUE(openAfterCancel);
    EXPECT_FALSE(writtenBeforeYes);
    // The program ends with the chooser still open.
    EXPECT_TRUE(openAfterYes);
    EXPECT_FALSE(mainVisibleAfterYes);
    EXPECT_EQ(endProgramCalls, 1);
    EXPECT_NE(ReadWholeFile(SettingsPath()).find("Where=" + programDir.folder()),
              std::string::npos);
}

TEST_F(ChooserFixture, EachClickMakesAFreshChooser)
{
    StartWithHelpWindow();
    // A QPointer turns null when its object is destroyed. Comparing plain addresses would not do,
    // since a new chooser may be given the memory of the old one.
    QPointer<QDialog> first;
    QPointer<QDialog> second;
    bool firstGoneWhileSecondOpen = false;
    // Does nothing but remember the chooser; WithChooser() then closes it.
    WithChooser([&] { first = Chooser(); });
    EXPECT_TRUE(first.isNull()) << "freed when it closed";
    WithChooser([&] {
        second = Chooser();
        firstGoneWhileSecondOpen = first.isNull() && !second.isNull() && ChooserOpen();
    });
    EXPECT_TRUE(firstGoneWhileSecondOpen);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(Chooser(), nullptr);
}

// Acts on the modal boxes as they come up, from a timer. A step gets the modal widget on top (or
// null) and returns true once it has dealt with it, false to be tried again at the next tick.
// Steps queue their clicks, so that a box a click opens runs its loop outside the timer.
class ModalDriver {
public:
    using Step = std::function<bool(QWidget*)>;
    // Ticking starts here, but the steps run only once an event loop does, so the driver can be
    // made before the click that opens the first box.
    explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps))
    {
        // The connection ends with `timer_`, which is a member, so no tick can reach a driver that
        // is gone.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    std::size_t StepsDone() const { return next_; }
    std::size_t Steps() const { return steps_.size(); }

private:
    void Tick()
    {
        QWidget* top = QApplication::activeModalWidget();
        // Counts every tick since the start, not those of a single step. Once over the limit, each
        // further tick closes one more window, innermost first, until the nested loops have
        // unwound; the steps left undone then fail the test.
        if (++ticks_ > kGiveUpTicks) {
            // Something did not come up: close what is open so that the test ends and fails.
            if (top)
                top->close();
            else if (ChooserOpen())
                Chooser()->close();
            return;
        }
        // At most one step is finished per tick, and a finished step is not called again.
        if (next_ < steps_.size() && steps_[next_](top))
            ++next_;
    }

    // At 10 ms a tick this gives the whole sequence about ten seconds.
    static constexpr int kGiveUpTicks = 1000;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int ticks_ = 0;
    QTimer timer_;
};

// With the button as the timer's context, a click still waiting when the button is destroyed is
// dropped.
void QueueClick(QAbstractButton* button)
{
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

// Accepts the chooser as the top modal widget, or none at all. Any other widget on top means that
// a box opened from the chooser is still up, and a step has to wait.
bool ChooserOnTop(QWidget* top)
{
    return ChooserOpen() && (top == nullptr || top == Chooser());
}

std::set<std::string> ListedNames(QFileDialog* dialog)
{
    std::set<std::string> names;
    // "listView" is the object name of the list in Qt's own, widget-based file dialog. Without
    // such a list the result is empty, which the caller takes as not filled yet and tries again.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->model())
        return names;
    // The model covers the file system; the rows under the root index are the entries of the
    // folder shown.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names.insert(list->model()->index(row, 0, root).data().toString().toStdString());
    return names;
}

TEST_F(ChooserFixture, RealBoxesAndFileDialog)
{
    WriteBuiltInPictures();
    // The dialog's patterns are in capitals, such as "*.JPG", so these names show whether case
    // matters in matching.
    for (const char* name : {"d.Jpg", "e.JPG", "f.jpg", "g.JPEG"})
        WritePicture(programDir.path() / name, {8, 8});
    programDir.write("notes.txt", "not a picture");
    programDir.write("h.png", "not listed");
    programDir.mkdir("Sub");
    const std::string five = PictureFolder("five", 5);
    QtPrompts boxes(application);
    Torv14f1& w = StartWithPrompts(boxes);
    w.SetHelpWindow(&helpWindow);
    w.show();

    // Everything put into the folder except notes.txt and h.png, which the filter must hide.
    // Folders stay listed so that the user can move into them.
    const std::set<std::string> expectedListing = {
        "Black.bmp", "Blue.bmp", "Cyan.bmp", "Green.bmp", "Magenta.bmp", "Red.bmp",
        "d.Jpg",     "e.JPG",    "f.jpg",    "g.JPEG",    "Sub",         "five"};
    struct Seen {
        std::set<std::string> listing;
        QString dialogTitle, dialogFolder;
        QString noticeTitle, noticeText;
        QMessageBox::StandardButtons noticeButtons;
        QString questionTitle, questionText;
        QMessageBox::StandardButtons questionButtons;
        QMessageBox::Icon questionIcon = QMessageBox::NoIcon;
        QPoint questionPos;
        bool openAfterNo = false;
        bool helpVisibleAfterNotice = false;
    } seen;
    int listingWaits = 0;
    // Seven windows in a row, from the chooser and back to it: pick, notice, quit question,
    // cancel. Each step first checks that its window is the one on top and otherwise waits, since
    // the boxes come up at their own pace.
    ModalDriver driver({
        [&](QWidget* top) {
            if (!ChooserOnTop(top))
                return false;
            QueueClick(ChooserButton("buChangeQSet"));
            return true;
        },
        [&](QWidget* top) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog)
                return false;
            // The listing fills in the background.
            seen.listing = ListedNames(dialog);
            // Waits up to 500 ticks, about five seconds and half of the driver's limit, then goes
            // on with what is listed. A wrong listing so fails with both sets printed, not as a
            // driver that gave up.
            if (seen.listing != expectedListing && ++listingWaits < 500)
                return false;
            seen.dialogTitle = dialog->windowTitle();
            seen.dialogFolder = dialog->directory().absolutePath();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString(five + "pic0.bmp"));
            // Accepting is queued for the same reason as the clicks: the notice it leads to must
            // not run its loop inside the driver's tick. It is invoked by name because accept() is
            // protected in QFileDialog.
            QTimer::singleShot(0, dialog,
                               [dialog] { QMetaObject::invokeMethod(dialog, "accept"); });
            return true;
        },
        [&](QWidget* top) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box)
                return false;
            seen.noticeTitle = box->windowTitle();
            seen.noticeText = box->text();
            seen.noticeButtons = box->standardButtons();
            seen.helpVisibleAfterNotice = helpWindow.isVisible();
            QueueClick(box->button(QMessageBox::Ok));
            return true;
        },
        [&](QWidget* top) {
            if (!ChooserOnTop(top))
                return false;
            QueueClick(ChooserButton("buQuitWhole"));
            return true;
        },
        [&](QWidget* top) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box)
                return false;
            seen.questionTitle = box->windowTitle();
            seen.questionText = box->text();
            seen.questionButtons = box->standardButtons();
            seen.questionIcon = box->icon();
            seen.questionPos = box->pos();
            QueueClick(box->button(QMessageBox::No));
            return true;
        },
        [&](QWidget* top) {
            if (!ChooserOnTop(top))
                return false;
            // Getting here is the proof: the question is gone and the chooser is on top again.
            seen.openAfterNo = true;
            // Closing the chooser lets the click on buChoose below return.
            QueueClick(ChooserButton("buCancel"));
            return true;
        },
    });
    // Blocks until the chooser closes, so the driver had to be made first; all of its steps run
    // inside this call.
    Button("buChoose")->click();

    EXPECT_EQ(driver.StepsDone(), driver.Steps());
    EXPECT_EQ(seen.listing, expectedListing)
        << "pictures whatever the case of their extension, and folders";
    EXPECT_EQ(seen.dialogTitle, "Double click a filename to select folder for Question Set");
    // QDir gives the path without a trailing separator, while the fixture's folder has one.
    EXPECT_EQ(seen.dialogFolder.toStdString() + "/", programDir.folder());
    EXPECT_EQ(seen.noticeTitle, "ORV14");
    // The carriage return of the notice is a line break on the screen.
    EXPECT_FALSE(seen.noticeText.contains(QLatin1Char('\r')));
    // The matcher expects the notice with its carriage returns, so the box's line feeds are turned
    // back into them before the comparison.
    EXPECT_THAT(
        QString(seen.noticeText).replace(QLatin1Char('\n'), QLatin1Char('\r')).toStdString(),
        IsTooFewNotice());
    EXPECT_EQ(seen.noticeButtons, QMessageBox::Ok);
    EXPECT_TRUE(seen.helpVisibleAfterNotice);
    EXPECT_EQ(seen.questionTitle, "Confirm");
    EXPECT_EQ(seen.questionText, "Sure? Really want to close the application?");
    EXPECT_EQ(seen.questionButtons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(seen.questionIcon, QMessageBox::Question);
    EXPECT_EQ(seen.questionPos, QPoint(200, 200));
    EXPECT_TRUE(seen.openAfterNo);
    EXPECT_EQ(w.QuizState().CandidateFolder(), five);
    EXPECT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
    EXPECT_EQ(endProgramCalls, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(helpWindow.isHidden());
    EXPECT_EQ(Chooser(), nullptr);
}

// The chooser on its own, over a plain window: it hands the folder picked back and closes only
// when the window has used it; "Quit whole program" leaves the rest to the window.
TEST(ChooserOnItsOwn, HandsThePickedFolderBackAndClosesOnlyWhenItIsUsed)
{
    // `used` is what the window's callback will answer. In the first row it isn't asked, because
    // an empty pick is not handed on.
    const struct {
        const char* name;
        std::string picked;
        bool used;
        bool stillOpen;
    } rows[] = {
        {"nothing picked", "", false, false},
        {"folder refused", "/sets/five/", false, true},
        {"folder used", "/sets/six/", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget owner;
        QWidget help;
        help.show();
        FakePrompts boxes;
        std::vector<std::string> handed;
        int quits = 0;
        auto* chooser = new TChangeSetDialogF1(owner, boxes, &help,
                                               {.pickFolder = [&] { return row.picked; },
                                                .useFolder =
                                                    [&](const std::string& folder) {
                                                        handed.push_back(folder);
                                                        return row.used;
                                                    },
                                                .quitWholeProgram = [&] { ++quits; }});
        chooser->show();
        // Quit comes first because the chooser must survive it: it calls the window back once and
        // stays open for the pick that follows.
        ControlOf(chooser, "buQuitWhole")->click();
        EXPECT_EQ(quits, 1);
        ASSERT_TRUE(chooser->isVisible());
        ControlOf(chooser, "buChangeQSet")->click();
        // A picked folder is handed over once and unchanged; an empty pick must not reach
        // `useFolder` at all.
        EXPECT_EQ(handed,
                  row.picked.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{row.picked});
        // The chooser is read after the click may have closed it, so the event loop must not be
        // run in between: a deletion left pending by the close would then be carried out.
        EXPECT_EQ(chooser->isVisible(), row.stillOpen);
        EXPECT_EQ(help.isVisible(), row.stillOpen) << "hidden with the chooser";
        // Even a refused folder brings up no box here: telling the user why is left to the
        // window's callback.
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

} // namespace
