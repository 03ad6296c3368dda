#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picture/fit.h"
#include "ui/picture_feed.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Every decode is counted and takes at least `delay`, so that the window has to wait for it.
struct SlowLoader {
    std::chrono::milliseconds delay{600};
    std::mutex mutex;
    std::map<std::string, int> decodes;
    std::map<std::string, int> finished;
    std::vector<std::string> events; // "+path" as a decode starts, "-path" as it ends

    PictureLoader Loader()
    {
        return [this](const std::string& path, const DisplayRequest& request) {
            {
                std::lock_guard lock(mutex);
                ++decodes[path];
                events.push_back("+" + path);
            }
            std::this_thread::sleep_for(delay);
            DisplayPicture picture = LoadForDisplay(path, request);
            std::lock_guard lock(mutex);
            ++finished[path];
            events.push_back("-" + path);
            return picture;
        };
    }
    int FinishedOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return finished[path];
    }
    int DecodesOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return decodes[path];
    }
};

int OverrideShape()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? static_cast<int>(cursor->shape()) : -1;
}

// A feed for a plain window over a set of six 100 x 50 pictures.
struct PictureFeedTest : ::testing::Test {
    TempDir set;
    std::vector<std::string> paths;
    SlowLoader slow;
    bool fitted = false;
    QWidget window;
    // Its threads use the loader: declared after it, so it ends first.
    PictureFeed feed{window, [this] {
                         DisplayRequest request;
                         if (fitted)
                             request.fit = FitRuleForBox(383, 207);
                         return request;
                     }};

    PictureFeedTest()
    {
        for (const char* stem : {"A", "B", "C", "D", "E", "F"}) {
            WritePicture(set.path() / (std::string(stem) + ".bmp"), {100, 50});
            paths.push_back(set.folder() + stem + ".bmp");
        }
    }
    void ShowWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The set in use with its first question drawn, pictures decoded slowly.
    void StartSlowSet()
    {
        feed.UsePictureLoader(slow.Loader());
        feed.QuestionSetInUse(paths);
        feed.QuestionsAhead({paths[0]});
    }
};

} // namespace

TEST_F(PictureFeedTest, ANewSetsFirstPictureIsDecodedAloneThenTheQuestionsDrawnFirst)
{
    slow.delay = std::chrono::milliseconds(20);
    feed.UsePictureLoader(slow.Loader());
    feed.QuestionSetInUse(paths);
    feed.QuestionsAhead({paths[4], paths[2]});
    EXPECT_TRUE(feed.Preparer().Idle()) << "started before the first picture was asked for";
    const std::optional<DisplayPicture> first = feed.Fetch(paths[0]);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ok);
    ASSERT_TRUE(feed.Preparer().WaitUntilIdle(std::chrono::seconds(10)));
    {
        std::lock_guard lock(slow.mutex);
        ASSERT_GE(slow.events.size(), 2u);
        EXPECT_EQ(slow.events[0], "+" + paths[0]);
        EXPECT_EQ(slow.events[1], "-" + paths[0]) << "another decode started beside it";
    }
    EXPECT_EQ(feed.Preparer().StartedOrder(DecodePriority::Soon),
              (std::vector<std::string>{paths[4], paths[2]}));
    EXPECT_EQ(feed.Preparer().StartedOrder(DecodePriority::Later).size(), paths.size() - 3);
    for (const std::string& path : paths)
        EXPECT_EQ(slow.DecodesOf(path), 1) << path;
}

// The questions drawn at an answer reach the preparer a moment later, once the answer's picture
// is on the screen; the window's event loop brings them.
TEST_F(PictureFeedTest, TheQuestionsDrawnAtAnAnswerGoToThePreparerAfterAMoment)
{
    feed.QuestionSetInUse({paths.begin(), paths.end() - 1});
    feed.QuestionsAhead({paths[1]});
    ASSERT_TRUE(feed.Fetch(paths[0]));
    ASSERT_TRUE(feed.Preparer().WaitUntilIdle(std::chrono::seconds(10)));

    QSignalSpy ready(&feed, &PictureFeed::PictureReady);
    feed.QuestionsAhead({paths.back()});
    EXPECT_TRUE(feed.Preparer().Idle()) << "handed to the preparer at once";
    // The set's own pictures may still be told of first.
    const QString last = QString::fromStdString(paths.back());
    const auto arrived = [&] {
        return std::any_of(ready.begin(), ready.end(), [&](const QList<QVariant>& told) {
            return told.at(0).toString() == last;
        });
    };
    while (!arrived() && ready.wait(10000)) { }
    ASSERT_TRUE(arrived());
    EXPECT_EQ(feed.Preparer().StartedOrder(DecodePriority::Soon),
              (std::vector<std::string>{paths[1], paths.back()}))
        << "prepared as a question drawn";
}

// The fitting choice (like the screen's pixel ratio) is asked at each picture.
TEST_F(PictureFeedTest, APictureIsFetchedForTheRequestAsItIsNow)
{
    feed.QuestionSetInUse(paths);
    feed.QuestionsAhead({paths[0]});
    const struct {
        bool fitted;
        QSize box;
    } steps[] = {{false, {100, 50}}, {true, {382, 191}}, {false, {100, 50}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.fitted ? "fitted" : "own size");
        fitted = step.fitted;
        const std::optional<DisplayPicture> picture = feed.Fetch(paths[0]);
        ASSERT_TRUE(picture && picture->ok);
        EXPECT_EQ(QSize(picture->box.width, picture->box.height), step.box);
        EXPECT_EQ(picture->image.size(), step.box);
    }
}

// A change of the screen's profile applies from the next picture, also to the pictures already
// prepared for the profile before.
TEST_F(PictureFeedTest, TheScreensProfileAppliesFromTheNextPicture)
{
    const std::filesystem::path file = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << file << " (colord-data) is not there";
    const std::string bytes = ReadWholeFile(file);
    std::vector<std::string> red;
    for (const char* stem : {"R1", "R2", "R3", "R4", "R5", "R6"}) {
        WritePicture(set.path() / "red" / (std::string(stem) + ".bmp"), {100, 50}, Qt::red);
        red.push_back((set.path() / "red" / (std::string(stem) + ".bmp")).string());
    }
    OutputProfile screen;
    feed.UseOutputProfile([&screen] { return screen; });
    feed.QuestionSetInUse(red);
    feed.QuestionsAhead({red[0], red[1], red[2]});
    const auto centre = [&](const std::string& path) {
        const std::optional<DisplayPicture> p = feed.Fetch(path);
        return p && p->ok ? QColor(p->image.pixel(50, 25)) : QColor();
    };
    EXPECT_EQ(centre(red[0]), QColor(Qt::red));
    ASSERT_TRUE(feed.Preparer().WaitUntilIdle(std::chrono::seconds(10)));
    screen = MakeOutputProfile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const QColor onSwapped = centre(red[1]);
    EXPECT_GT(onSwapped.green(), 200);
    EXPECT_LT(onSwapped.red(), 60);
    screen = {};
    EXPECT_EQ(centre(red[2]), QColor(Qt::red));
}

TEST_F(PictureFeedTest, AWaitShowsTheBusyCursorAndTakesTheOneDecodeOfThePicture)
{
    ShowWindow();
    StartSlowSet();
    int shapeWhileWaiting = -2;
    int timersWhileWaiting = 0;
    QTimer::singleShot(300, &window, [&] {
        shapeWhileWaiting = OverrideShape();
        ++timersWhileWaiting; // timers, paints and the close box are served while it waits
    });
    const std::optional<DisplayPicture> picture = feed.Fetch(paths[0]);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->ok);
    EXPECT_EQ(shapeWhileWaiting, static_cast<int>(Qt::WaitCursor));
    EXPECT_EQ(timersWhileWaiting, 1);
    EXPECT_EQ(OverrideShape(), -1) << "the cursor is given back";
    EXPECT_EQ(slow.DecodesOf(paths[0]), 1)
        << "the worker's decode and the window's wait are one decode";
}

TEST_F(PictureFeedTest, EndingTheWaitsEndsAWaitWithoutItsPicture)
{
    ShowWindow();
    StartSlowSet();
    QTimer::singleShot(200, &window, [&] { feed.EndWaits(); });
    EXPECT_FALSE(feed.Fetch(paths[0]).has_value());
    EXPECT_EQ(OverrideShape(), -1);
    EXPECT_EQ(slow.FinishedOf(paths[0]), 0) << "the wait ends before the decode";
}

// At start-up nothing may run ahead of the first picture: the window is not on show yet.
TEST_F(PictureFeedTest, BeforeTheWindowIsShownAWaitServesNoEvents)
{
    StartSlowSet();
    bool timerRan = false;
    QTimer::singleShot(0, &window, [&] { timerRan = true; });
    const std::optional<DisplayPicture> picture = feed.Fetch(paths[0]);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->ok);
    EXPECT_FALSE(timerRan);
    EXPECT_EQ(OverrideShape(), -1);
}

// Through the real window: its close while it waits for a picture ends the program at once.
struct PictureWaitFixture : MainWindowFixture {
    SlowLoader slow;

    // The window's threads use the loader: they end first.
    void TearDown() override { window.reset(); }

    Torv14f1& StartShown()
    {
        WriteBuiltInPictures();
        Torv14f1& w = Start();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.Pictures().UsePictureLoader(slow.Loader());
        return w;
    }
    std::string NextPicture() const
    {
        const Quiz::DrawnQuestion& next = window->QuizState().DrawnAhead().front();
        return programDir.folder() + next.choices.at(next.correctSlot);
    }
};

TEST_F(PictureWaitFixture, TheWindowClosesWhileItWaitsForAPicture)
{
    Torv14f1& w = StartShown();
    const std::string next = NextPicture();
    prompts.answers = {ModalResult::Yes};
    QTimer::singleShot(200, &w, [&] { w.close(); });
    QTest::mouseClick(RightButton(), Qt::LeftButton);
    EXPECT_EQ(endProgramCalls, 1);
    EXPECT_EQ(prompts.questions().size(), 1u);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(OverrideShape(), -1);
    EXPECT_EQ(slow.FinishedOf(next), 0) << "the close does not wait for the picture";
}
