#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <sys/inotify.h>

#include "picture/picture.h"
#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "testsupport/expected_texts.h"
#include "testsupport/test_pictures.h"
#include "ui/designed_form.h"
#include "ui/picture_box.h"
#include "ui/tests/main_window_fixture.h"
#include "ui/window_placement.h"

using namespace orv14;
using namespace orv14::testing;
using ::testing::ElementsAre;
using ::testing::Matcher;

namespace {

bool IsRed(QPushButton* b)
{
    return b->palette().color(QPalette::ButtonText) == QColor(Qt::red);
}

// Counts the writes of one file in a folder, however the writer makes them: each time the file
// is closed after writing, or another file is moved into its place.
class FileWrites {
public:
    FileWrites(const std::filesystem::path& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          name_(std::move(name))
    {
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + folder.string());
    }
    ~FileWrites() { ::close(fd_); }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // The writes since the last call.
    int Take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0)
                return writes;
            for (const char* p = buffer; p < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name_ == event->name)
                    ++writes;
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int fd_;
    std::string name_;
};

} // namespace

TEST_F(MainWindowFixture, FirstRunShowsTheProgramFolderSetWithDefaults)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;
    EXPECT_EQ(w.windowTitle().toStdString(), "ORV14- Learning with Images. Version: 10Aug12");
    EXPECT_EQ(application.Title, "ORV14");
    EXPECT_EQ(application.HelpFile, "ORV14.hlp");
    EXPECT_EQ(Label("laSpecMsg"), UnscrambleText(stored::StartupLabel));
    EXPECT_EQ(Label("laDataFrom"), programDir.folder());
    EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 0");
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 0.0");
    EXPECT_EQ(w.QuizState().RestartCount(), 99);
    EXPECT_EQ(random.randomizeCalls, 1);
    const DesignedForm form(QStringLiteral("orv14f1"));
    const QRect box = form.Place(QStringLiteral("Image1"));
    EXPECT_TRUE(Item("menDoStretch")->isChecked());
    EXPECT_FALSE(Item("menDoNOTstretch")->isChecked());
    EXPECT_TRUE(Button("buZELdebug")->isHidden());
    const StoredSettings place = w.SettingsToStore();
    EXPECT_EQ(place.WindowState, WindowState::Normal);
    EXPECT_EQ(QRect(place.Left, place.Top, place.Width, place.Height), form.Bounds());
    const auto& q = w.QuizState();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(Button(("buAns" + std::to_string(slot)).c_str())->text().toStdString(),
                  Quiz::CaptionFromFileName(q.ChoiceNames()[slot]));
    EXPECT_FALSE(Picture()->image().isNull());
    EXPECT_EQ(Picture()->geometry(), box);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
    // The start-up is over: the Stretch items give their notices again.
    Item("menDoStretch")->trigger();
    EXPECT_EQ(prompts.messages(), std::vector<std::string>{kExpectedStretchNotice});
}

TEST_F(MainWindowFixture, VanishedRememberedFolderFallsBackSilently)
{
    WriteBuiltInPictures();
    WriteSettings("[Questions]\nWhere=" + programDir.folder() + "gone/\n");
    Torv14f1& w = Start();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
}

// Every start-up notice comes before the window is shown, in the order of the start-up steps:
// the settings file's, the Stretch handler's, the scan's, then the folder-problem notice.
TEST_F(MainWindowFixture, StartUpNoticesAloneAndTogetherInTheirOrder)
{
    WriteBuiltInPictures();
    TempDir refused; // five stems: A.bmp and A.jpg clash, and too few are left
    for (const char* n : {"A.bmp", "A.jpg", "B.bmp", "C.bmp", "D.bmp"})
        WritePicture(refused.path() / n, {10, 10});
    const std::string refusedFolder = "[Questions]\nWhere=" + refused.folder() + "\n";
    const Matcher<std::string> folderProblem =
        IsFolderProblemNotice(UnscrambleText(stored::StartupTag));
    const struct {
        const char* name;
        std::string settings;
        Matcher<std::vector<std::string>> notices;
        bool stretch;
    } cases[] = {
        {"fitting off", "[Images]\nStretch=No\n", ElementsAre(kExpectedLongStretchNotice), false},
        {"folder refused", refusedFolder,
         ElementsAre(kExpectedDuplicateNotice, IsTooFewNotice(), folderProblem), true},
        {"fitting off and folder refused", "[Images]\nStretch=No\n" + refusedFolder,
         ElementsAre(kExpectedLongStretchNotice, kExpectedDuplicateNotice, IsTooFewNotice(),
                     folderProblem),
         false},
        {"bad Stretch value and folder refused", "[Images]\nStretch=On\n" + refusedFolder,
         ElementsAre(kExpectedBadStretchNotice, kExpectedDuplicateNotice, IsTooFewNotice(),
                     folderProblem),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        prompts.boxes.clear();
        WriteSettings(c.settings);
        Torv14f1& w = Start();
        EXPECT_THAT(prompts.messages(), c.notices);
        EXPECT_TRUE(prompts.questions().empty());
        EXPECT_EQ(w.QuizState().StretchImages(), c.stretch);
        EXPECT_EQ(Item("menDoStretch")->isChecked(), c.stretch);
        EXPECT_EQ(Item("menDoNOTstretch")->isChecked(), !c.stretch);
        // A refused folder gives the built-in set in the program's folder.
        EXPECT_EQ(Label("laDataFrom"), programDir.folder());
        EXPECT_EQ(w.QuizState().QuestionFolder(), programDir.folder());
    }
}

TEST_F(MainWindowFixture, AnswerClicksThroughTheRealButtons)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    QPushButton* wrong = WrongButton();
    QTest::mouseClick(wrong, Qt::LeftButton);
    EXPECT_TRUE(IsRed(wrong));
    EXPECT_FALSE(IsRed(RightButton()));
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 0");
    const std::string before = w.QuizState().CurrentAnswer();
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laRtSecondTime"), "Right Second Time: 1");
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");
    EXPECT_EQ(w.QuizState().PreviousAnswer(), before);
    for (const char* name : {"buAns0", "buAns1", "buAns2"})
        EXPECT_FALSE(IsRed(Button(name))) << name;
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(Label("laRtFirstTime"), "Right First Time: 1");
    EXPECT_EQ(Label("laPercFirst"), "Percent right first time: 50.0");
}

TEST_F(MainWindowFixture, AmpersandInANameIsShownAsItIs)
{
    for (const char* n : {"Tom & Jerry.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        WritePicture(programDir.path() / n, {20, 20});
    random.script = {5, 0, 1, 0}; // names are listed in byte order: the ampersand name is last
    Start();
    EXPECT_EQ(Button("buAns0")->text().toStdString(), "Tom && Jerry");
}

// Where the picture lands in the panel, fitted and at its own size, at the edges of fitting and
// turned by its Exif orientation, through the real window: every picture of the set has the row's
// size, so whichever question comes shows it.
TEST_F(MainWindowFixture, PicturesAreFittedOrCentredInThePanel)
{
    const struct {
        const char* name;
        QSize stored;
        int orientation; // Exif orientation of a JPEG; 0: a bitmap
        bool stretch;
        QRect placed;
        QPoint redAt = {}, blueAt = {}; // orientation rows: where the picture shown is red, blue
    } rows[] = {
        {"fitted 100 x 50", {100, 50}, 0, true, {1, 9, 382, 191}},
        {"fitted 800 x 600", {800, 600}, 0, true, {55, 1, 275, 206}},
        {"fitted 1024 x 768", {1024, 768}, 0, true, {54, 1, 276, 207}},
        {"fitted 200 x 200", {200, 200}, 0, true, {89, 1, 206, 206}},
        {"fitted 766 x 414", {766, 414}, 0, true, {1, 1, 383, 207}},
        {"fitted 383 x 207 keeps its size", {383, 207}, 0, true, {1, 1, 383, 207}},
        {"own size 100 x 50", {100, 50}, 0, false, {142, 79, 100, 50}},
        {"own size 1000 x 1000, cut off", {1000, 1000}, 0, false, {1, 1, 1000, 1000}},
        {"own size 384 wide", {384, 50}, 0, false, {0, 79, 384, 50}},
        {"own size 385 wide", {385, 50}, 0, false, {1, 79, 385, 50}},
        {"own size 208 high", {100, 208}, 0, false, {142, 0, 100, 208}},
        {"own size 209 high", {100, 209}, 0, false, {142, 1, 100, 209}},
        // Stored 800 x 600, upright 600 x 800. HeightRatio 207/800 is the smaller; held in single
        // precision it is a hair under 0.25875, so the height comes out one short, like 100 x 50's
        // width.
        {"fitted, Exif orientation 6",
         {800, 600},
         6,
         true,
         {115, 1, 155, 206},
         {116, 103},
         {38, 103}},
        // Its top-left 385 x 209 shows: the left 300 columns blue, the rest red.
        {"own size, Exif orientation 6",
         {800, 600},
         6,
         false,
         {1, 1, 600, 800},
         {350, 100},
         {100, 100}},
    };
    // Stored: top half red, bottom half blue. Turned a quarter clockwise (orientation 6), red is
    // on the right and blue on the left; shown as stored, red would be on top.
    QImage halves(800, 600, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 800; ++x)
            halves.setPixel(x, y, qRgb(255, 0, 0));
    const auto isRed = [](QColor c) { return c.red() > 200 && c.blue() < 60; };
    const auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60; };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        TempDir set;
        for (const char* stem : {"A", "B", "C", "D", "E", "F"}) {
            if (row.orientation) {
                set.write(std::string(stem) + ".jpg",
                          EncodeJpeg(halves, {.quality = 95, .orientation = row.orientation}));
            } else {
                WritePicture(set.path() / (std::string(stem) + ".bmp"), row.stored);
            }
        }
        WriteSettings(std::string("[Images]\nStretch=") + (row.stretch ? "Yes" : "No")
                      + "\n[Questions]\nWhere=" + set.folder() + "\n");
        Torv14f1& w = Start();
        ASSERT_EQ(w.QuizState().QuestionFolder(), set.folder());
        EXPECT_EQ(Picture()->geometry(), row.placed);
        // Every picture has the size; the next question's is placed the same.
        QTest::mouseClick(RightButton(), Qt::LeftButton);
        EXPECT_EQ(Picture()->geometry(), row.placed);
        if (row.orientation) {
            const QImage shown = Picture()->image();
            EXPECT_TRUE(isRed(shown.pixelColor(row.redAt))) << "the stored top is on the right";
            EXPECT_TRUE(isBlue(shown.pixelColor(row.blueAt))) << "the stored bottom is on the left";
        }
    }
}

// A Stretch choice applies from the next picture: the one on show keeps its place, its size and
// its pixels on the screen.
TEST_F(MainWindowFixture, StretchChoiceAppliesFromTheNextPicture)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
    int k = 0;
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"}) {
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(colours[k++]);
        for (int x = 0; x < 100; ++x)
            picture.setPixel(x, x / 2, qRgb(255, 255, 255)); // a diagonal, so scaling shows
        ASSERT_TRUE(picture.save(QString::fromStdString((programDir.path() / n).string()), "BMP"));
    }
    Torv14f1& w = Start();
    w.show();
    const QRect fitted(1, 9, 382, 191), own(142, 79, 100, 50);
    ASSERT_EQ(Picture()->geometry(), fitted);
    const struct {
        const char* name;
        QAction* item;
        std::vector<std::string> notices;
        QRect stays, next;
    } steps[] = {
        {"Do NOT stretch",
         Item("menDoNOTstretch"),
         {kExpectedLongStretchNotice, kExpectedNoStretchNotice},
         fitted,
         own},
        {"Do Stretch Images", Item("menDoStretch"), {kExpectedStretchNotice}, own, fitted},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        prompts.boxes.clear();
        const QImage picture = Picture()->image();
        const QImage onScreen = Picture()->grab().toImage();
        step.item->trigger();
        EXPECT_EQ(prompts.messages(), step.notices);
        EXPECT_EQ(Picture()->geometry(), step.stays);
        EXPECT_EQ(Picture()->image(), picture);
        EXPECT_EQ(Picture()->grab().toImage(), onScreen);
        QTest::mouseClick(RightButton(), Qt::LeftButton);
        EXPECT_EQ(Picture()->geometry(), step.next);
    }
}

// Choosing the item that already carries the check mark runs the same steps and shows the same
// notices as choosing the other one.
TEST_F(MainWindowFixture, ChoosingTheCheckedStretchItemAgainDoesItAllAgain)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    const struct {
        QAction* item;
        std::vector<std::string> notices;
        bool stretch;
    } choices[] = {
        {Item("menDoStretch"), {kExpectedStretchNotice}, true}, // checked since the start
        {Item("menDoStretch"), {kExpectedStretchNotice}, true},
        {Item("menDoNOTstretch"), {kExpectedLongStretchNotice, kExpectedNoStretchNotice}, false},
        {Item("menDoNOTstretch"), {kExpectedLongStretchNotice, kExpectedNoStretchNotice}, false},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.item->text().toStdString());
        prompts.boxes.clear();
        choice.item->trigger();
        EXPECT_EQ(prompts.messages(), choice.notices);
        EXPECT_EQ(w.QuizState().StretchImages(), choice.stretch);
        EXPECT_EQ(Item("menDoStretch")->isChecked(), choice.stretch);
        EXPECT_EQ(Item("menDoNOTstretch")->isChecked(), !choice.stretch);
    }
}

TEST_F(MainWindowFixture, UnshowablePictureIsReportedAndTheQuizGoesOn)
{
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        programDir.write(n, "not a picture at all");
    Torv14f1& w = Start();
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_NE(prompts.messages()[0].find(programDir.folder() + w.QuizState().CurrentAnswer()),
              std::string::npos);
    EXPECT_TRUE(Picture()->image().isNull());
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");
}

TEST_F(MainWindowFixture, EveryClosePathAsksAndOnlyYesWritesOnce)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    FileWrites writes(programDir.path(), "orv14ini.txt");
    // What one run of the settings writer does to the file, whatever its way of writing.
    orv14::WriteSettings(w.services(), w.SettingsToStore());
    const int oneWrite = writes.Take();
    ASSERT_GT(oneWrite, 0);
    std::filesystem::remove(SettingsPath());
    const std::function<void()> paths[] = {
        [&] { QTest::mouseClick(Button("buQuit"), Qt::LeftButton); },
        [&] { Item("Quit1")->trigger(); }, [&] { w.close(); }};
    for (const auto& path : paths) {
        for (ModalResult declined : {ModalResult::No, ModalResult::Cancel, ModalResult::Closed}) {
            prompts.boxes.clear();
            prompts.answers = {declined};
            path();
            EXPECT_EQ(prompts.questions(), std::vector<std::string>{kExpectedCloseQuestion});
            EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
            EXPECT_EQ(endProgramCalls, 0);
        }
    }
    EXPECT_EQ(writes.Take(), 0);
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        std::filesystem::remove(SettingsPath());
        prompts.boxes.clear();
        prompts.answers = {ModalResult::Yes};
        paths[i]();
        EXPECT_EQ(prompts.questions().size(), 1u);
        EXPECT_EQ(writes.Take(), oneWrite) << "close path " << i << ": the settings written once";
        EXPECT_EQ(endProgramCalls, static_cast<int>(i) + 1);
    }
    const std::string written = ReadWholeFile(SettingsPath());
    EXPECT_NE(written.find("Where=" + programDir.folder() + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Stretch=Yes\n"), std::string::npos) << written;
    EXPECT_EQ(terminateCalls, 0);
}

// Through the real window: the state it is in at a confirmed close decides what is
// written; minimized and maximized leave the bounds of the last normal close as they were.
TEST_F(MainWindowFixture, CloseInEachWindowStateWritesWhatTheStateAllows)
{
    WriteBuiltInPictures();
    const std::string before =
        "[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=500\nHeight=600\nWinState=wsNormal\n";
    const std::string rest =
        "[Please Note]\n1=You can run ORV14 with no ini file to rebuild a basic file\n"
        "[Images]\nStretch=Yes\n[Questions]\nWhere="
        + programDir.folder() + "\n";
    const struct {
        const char* name;
        Qt::WindowState state;
        std::string file;
    } rows[] = {
        {"normal, moved", Qt::WindowNoState,
         "[WindowPosnEtc]\nLeft=50\nTop=70\nWidth=500\nHeight=600\nWinState=wsNormal\n" + rest},
        {"maximized", Qt::WindowMaximized,
         "[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=500\nHeight=600\nWinState=wsMaximized\n" + rest},
        {"minimized", Qt::WindowMinimized,
         "[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=500\nHeight=600\n"
         "WinState=(Will restart in state \"normal\"... only that or maximized are allowed by the "
         "application .\n"
             + rest},
    };
    FileWrites writes(programDir.path(), "orv14ini.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        WriteSettings(before);
        Torv14f1& w = Start();
        QSignalSpy placed(w.findChild<WindowPlacement*>(), &WindowPlacement::Placed);
        w.show();
        // The saved size is the outer one: the window takes its frame off once it knows it.
        ASSERT_TRUE(placed.wait());
        ASSERT_EQ(w.frameGeometry().size(), QSize(500, 600));
        w.move(50, 70);
        w.setWindowState(row.state);
        // What one run of the settings writer does to the file in this state.
        writes.Take();
        orv14::WriteSettings(w.services(), w.SettingsToStore());
        const int oneWrite = writes.Take();
        WriteSettings(before);
        writes.Take();
        prompts.boxes.clear();
        prompts.answers = {ModalResult::Yes};
        w.close();
        EXPECT_EQ(ReadWholeFile(SettingsPath()), row.file);
        EXPECT_EQ(writes.Take(), oneWrite) << "written once";
    }
}

TEST_F(MainWindowFixture, FailedWriteKeepsTheWindowOpenAndAsksAgain)
{
    WriteBuiltInPictures();
    std::filesystem::create_directory(SettingsPath()); // a folder where the file should be
    Torv14f1& w = Start();
    prompts.answers = {ModalResult::Yes, ModalResult::Yes};
    w.close();
    EXPECT_EQ(prompts.errors(),
              std::vector<std::string>{"Unable to write to " + SettingsPath().string()});
    EXPECT_EQ(endProgramCalls, 0);
    w.close();
    EXPECT_EQ(prompts.questions().size(), 2u);
    EXPECT_EQ(prompts.errors().size(), 2u);
}

// A settings file far too large to read (sparse: it costs no disk) counts as one that cannot be
// read: defaults, no box, a quiz that plays, and a close that fails as for a file that cannot be
// written, leaving the file as it is.
TEST_F(MainWindowFixture, SettingsFileTooLargeToReadGivesDefaultsAndIsLeftAlone)
{
    WriteBuiltInPictures();
    WriteSettings("[Images]\nStretch=No\n[WindowPosnEtc]\nLeft=300\n");
    constexpr std::uintmax_t kSize = std::uintmax_t{1} << 40;
    std::filesystem::resize_file(SettingsPath(), kSize);
    Torv14f1& w = Start();
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.boxes.front().text;
    EXPECT_TRUE(Item("menDoStretch")->isChecked());
    const StoredSettings place = w.SettingsToStore();
    EXPECT_EQ(QRect(place.Left, place.Top, place.Width, place.Height),
              DesignedForm(QStringLiteral("orv14f1")).Bounds());
    EXPECT_EQ(Label("laDataFrom"), programDir.folder());
    RightButton()->click();
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");

    prompts.answers = {ModalResult::Yes};
    w.close();
    EXPECT_EQ(prompts.errors(),
              std::vector<std::string>{"Unable to write to " + SettingsPath().string()});
    EXPECT_EQ(endProgramCalls, 0);
    EXPECT_EQ(std::filesystem::file_size(SettingsPath()), kSize);
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::string start(14, '\0');
    in.read(start.data(), 14);
    EXPECT_EQ(start, "[Images]\nStret");
}

TEST_F(MainWindowFixture, DeveloperExitEndsAtOnceWithoutWriting)
{
    WriteBuiltInPictures();
    TempDir workDir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workDir.path());
    std::string marker = "a";
    marker += UnscrambleText(stored::DeveloperMarker);
    std::filesystem::create_directories(std::filesystem::path(marker).parent_path().empty()
                                            ? workDir.path()
                                            : std::filesystem::path(marker).parent_path());
    std::ofstream(marker) << "";
    Start();
    std::filesystem::current_path(previous);
    EXPECT_FALSE(Button("buZELdebug")->isHidden());
    QTest::mouseClick(Button("buZELdebug"), Qt::LeftButton);
    EXPECT_EQ(terminateCalls, 1);
    EXPECT_TRUE(prompts.questions().empty());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(MainWindowFixture, SavedStateAndBoundsAreApplied)
{
    WriteBuiltInPictures();
    WriteSettings(
        "[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=500\nHeight=600\nWinState=wsMaximized\n");
    Torv14f1& w = Start();
    EXPECT_EQ(w.SettingsToStore().WindowState, WindowState::Maximized);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
}

// Every control of the form's Designer file is on the window at its place: a button whose caption
// is wider than it in the desktop's font grows to the left, keeping its right edge; a label that
// sizes itself to its text keeps its corner; the folder beside "Questions from:" keeps its right
// edge.
TEST_F(MainWindowFixture, ControlsSitWhereTheFormPutsThem)
{
    WriteBuiltInPictures(); // pictures of the box's size: the picture box keeps its place
    Start();
    const DesignedForm form(QStringLiteral("orv14f1"));
    // The controls of the client area, by name: the window has the form's, no more, no fewer.
    const auto controlsOf = [](const QWidget& window) {
        std::map<QString, const QWidget*> controls;
        for (const QWidget* c : window.findChild<QWidget*>(QStringLiteral("clientArea"))
                                    ->findChildren<const QWidget*>())
            if (!c->objectName().startsWith(QLatin1String("qt_")))
                controls[c->objectName()] = c;
        return controls;
    };
    const auto designedControls = controlsOf(form.Form());
    const auto shownControls = controlsOf(*window);
    std::vector<QString> designedNames, shownNames;
    for (const auto& [name, c] : designedControls)
        designedNames.push_back(name);
    for (const auto& [name, c] : shownControls)
        shownNames.push_back(name);
    ASSERT_EQ(shownNames, designedNames);
    for (const auto& [name, control] : designedControls) {
        SCOPED_TRACE(name.toStdString());
        const QRect designed = control->geometry();
        const QWidget* widget = shownControls.at(name);
        const QRect shown = widget->geometry();
        if (qobject_cast<const QPushButton*>(widget)) {
            EXPECT_EQ(shown.right(), designed.right());
            EXPECT_EQ(shown.top(), designed.top());
            EXPECT_EQ(shown.height(), designed.height());
            EXPECT_GE(shown.width(), designed.width());
        } else if (name == QLatin1String("laDataFrom")) {
            EXPECT_EQ(shown.right(), designed.right());
            EXPECT_EQ(shown.top(), designed.top());
            EXPECT_EQ(shown.height(), designed.height());
        } else if (qobject_cast<const QLabel*>(widget)) {
            EXPECT_EQ(shown.topLeft(), designed.topLeft());
        } else {
            EXPECT_EQ(shown, designed);
        }
    }
    // Wide enough for their captions, these keep their designed size.
    for (const char* name : {"buQuit", "buAns0", "buAns1", "buAns2"})
        EXPECT_EQ(Find(name)->geometry(), form.Place(QLatin1String(name))) << name;
    QPushButton* choose = Button("buChoose");
    EXPECT_GE(choose->width(),
              choose->fontMetrics().horizontalAdvance(QStringLiteral("Choose Question Set")));
    EXPECT_TRUE(Find<QLabel>("laDataFrom")->alignment() & Qt::AlignRight);
    EXPECT_EQ(choose->text(), QStringLiteral("&Choose Question Set"));
    EXPECT_EQ(Find<QMenu>("menStretch")->title(), QStringLiteral("Stretch"));
    EXPECT_EQ(Item("About1")->text(), QStringLiteral("&About"));
    EXPECT_EQ(window->font().pixelSize(), form.FontPixels());
}

// No control is drawn over another at the desktop's font, the caption "Questions from:" widened
// for it among them, and a folder too long for its label is cut at its start, within its room: its
// end, which names the set, is shown, and the whole path is its tooltip and what is read out.
TEST_F(MainWindowFixture, NoControlOverlapsAnotherAndALongFolderIsCutWithinItsRoom)
{
    std::filesystem::path folder = programDir.path();
    while (folder.string().size() < 280)
        folder /= std::string(60, 'x') + "-Photos-of-" + std::to_string(folder.string().size());
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp"})
        WritePicture(folder / name, {8, 8});
    const QString whole = QString::fromStdString(folder.string() + "/");
    ASSERT_GE(whole.size(), 280);
    WriteSettings("[Questions]\nWhere=" + whole.toStdString() + "\n");
    Torv14f1& w = Start();
    ASSERT_EQ(w.QuizState().QuestionFolder(), whole.toStdString());

    std::vector<const QWidget*> shown;
    for (const QWidget* c : Find("clientArea")->findChildren<const QWidget*>())
        if (c->isVisibleTo(&w) && c->parentWidget() == Find("clientArea"))
            shown.push_back(c);
    for (const QWidget* a : shown)
        for (const QWidget* b : shown)
            EXPECT_TRUE(a == b || !a->geometry().intersects(b->geometry()))
                << a->objectName().toStdString() << " over " << b->objectName().toStdString();

    const auto* caption = Find<QLabel>("laQsFromLabel");
    const auto* data = Find<QLabel>("laDataFrom");
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    EXPECT_GT(data->x(), caption->geometry().right());
    const QString text = data->text();
    EXPECT_LE(data->fontMetrics().horizontalAdvance(text), data->contentsRect().width());
    EXPECT_TRUE(text.startsWith(QChar(0x2026))) << text.toStdString();
    EXPECT_GT(text.size(), 10);
    EXPECT_TRUE(whole.endsWith(text.mid(1))) << text.toStdString();
    EXPECT_EQ(data->toolTip(), whole);
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(const_cast<QLabel*>(data))->text(QAccessible::Name),
        whole);
}

// The picture library and the settings cannot read the form; their own defaults must be the
// form's.
TEST(FormDescription, PictureAndSettingsDefaultsAreTheForms)
{
    const DesignedForm form(QStringLiteral("orv14f1"));
    const QRect panel = form.Place(QStringLiteral("Panel1"));
    EXPECT_EQ(DisplayRequest{}.clip, (Size{panel.width(), panel.height()}));

    // The bounds the settings give a window when there is no settings file.
    TempDir programDir;
    FakePrompts prompts;
    ScriptedRandom random;
    const std::string folder = programDir.folder();
    const StoredSettings read =
        ReadSettings(Services{prompts, random, [folder] { return folder; }});
    EXPECT_EQ(QRect(read.Left, read.Top, read.Width, read.Height), form.Bounds());
}

TEST_F(MainWindowFixture, KeysOneTwoThreeAnswerAndAHeldKeyAnswersOnce)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    ASSERT_TRUE(ShowActive(w));
    const auto key = [](int slot) { return static_cast<Qt::Key>(Qt::Key_1 + slot); };

    const int wrong = (w.QuizState().CorrectSlot() + 1) % 3;
    QTest::keyClick(Button("buRestart"), key(wrong));
    EXPECT_TRUE(IsRed(Button(("buAns" + std::to_string(wrong)).c_str())));
    EXPECT_EQ(w.QuizState().AnswerClicks(), 1);

    QTest::keyClick(Find<QLabel>("laDataFrom"), key(w.QuizState().CorrectSlot()),
                    Qt::KeypadModifier);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");

    // An auto-repeated press of the right key answers nothing more.
    const int slot = w.QuizState().CorrectSlot();
    qt_sendShortcutOverrideEvent(w.windowHandle(), 0, key(slot), Qt::NoModifier,
                                 QString::number(slot + 1), true);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 1");
    QTest::keyClick(Button("buQuit"), key(slot));
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 2");

    // Alt+Q quits (it asks first), whatever has the focus.
    prompts.answers = {ModalResult::No};
    QTest::keyClick(Button("buAns1"), Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(prompts.questions(),
              std::vector<std::string>{"Sure? Really want to close the application?"});
}

TEST_F(MainWindowFixture, ScreenReadersHearNamesAndWrongAnswers)
{
    WriteBuiltInPictures();
    Torv14f1& w = Start();
    for (QWidget* widget : Find("clientArea")->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
    }
    const int wrong = (w.QuizState().CorrectSlot() + 1) % 3;
    QPushButton* button = Button(("buAns" + std::to_string(wrong)).c_str());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(),
              Quiz::CaptionFromFileName(w.QuizState().ChoiceNames()[wrong]));
    EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("Wrong answer"));
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
}

TEST_F(MainWindowFixture, PicturesRemovedOrReplacedBetweenQuestions)
{
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"})
        WritePicture(programDir.path() / n, {40, 20}, Qt::green);
    Torv14f1& w = Start();
    ASSERT_TRUE(prompts.boxes.empty());
    // The worker has the old pictures ready; none of them may be shown now.
    ASSERT_TRUE(w.Pictures().Preparer().WaitUntilIdle(std::chrono::seconds(10)));
    EXPECT_GE(w.Pictures().Preparer().ReadyCount(), 5u);
    // Every picture changes under the quiz: half are removed, half replaced by a new size.
    int k = 0;
    for (const char* n : {"A.bmp", "B.bmp", "C.bmp", "D.bmp", "E.bmp", "F.bmp"}) {
        if (k++ % 2)
            std::filesystem::remove(programDir.path() / n);
        else
            WritePicture(programDir.path() / n, {400, 100}, Qt::red);
    }
    for (int q = 0; q < 6; ++q) {
        const std::size_t before = prompts.messages().size();
        QTest::mouseClick(RightButton(), Qt::LeftButton);
        const std::string answer = w.QuizState().CurrentAnswer();
        const bool removed = !std::filesystem::exists(programDir.path() / answer);
        EXPECT_EQ(prompts.messages().size(), before + (removed ? 1 : 0)) << answer;
        if (removed) {
            EXPECT_NE(prompts.messages().back().find(answer), std::string::npos);
            EXPECT_TRUE(Picture()->image().isNull());
        } else {
            EXPECT_EQ(Picture()->image().pixelColor(0, 0), QColor(Qt::red)) << answer;
            EXPECT_EQ(Picture()->size(), QSize(382, 95)); // one short, as the fitting rule gives it
        }
    }
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 6");
}

TEST_F(MainWindowFixture, QuestionFolderVanishingWhileTheQuizRuns)
{
    WriteBuiltInPictures();
    TempDir set;
    for (const char* n : {"A.jpg", "B.jpg", "C.jpg", "D.jpg", "E.jpg", "F.jpg"})
        WritePicture(set.path() / n, {64, 48});
    WriteSettings("[Questions]\nWhere=" + set.folder() + "\n");
    Torv14f1& w = Start();
    ASSERT_EQ(w.QuizState().QuestionFolder(), set.folder());
    std::filesystem::remove_all(set.path());
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(Label("laPrbsDone"), "Problems done: 2");
}

TEST_F(MainWindowFixture, SavedBoundsOffEveryScreenAreBroughtBack)
{
    WriteBuiltInPictures();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    WriteSettings("[WindowPosnEtc]\nLeft=-5000\nTop=-4000\nWidth=440\nHeight=580\n");
    Torv14f1& gone = Start();
    EXPECT_TRUE(screen.intersects(QRect(gone.pos(), gone.size())));
    window.reset();

    WriteSettings("[WindowPosnEtc]\nLeft=30\nTop=40\nWidth=300\nHeight=400\n");
    Torv14f1& w = Start();
    const StoredSettings place = w.SettingsToStore();
    EXPECT_EQ(QRect(place.Left, place.Top, place.Width, place.Height), QRect(30, 40, 300, 400));
    EXPECT_EQ(w.pos(), QPoint(30, 40));
}
