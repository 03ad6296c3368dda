#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/first_picture.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

// Counts the decodes of each picture.
struct CountingLoader {
    std::mutex mutex;
    std::map<std::string, int> decodes;

    PictureLoader Loader()
    {
        return [this](const std::string& path, const DisplayRequest& request) {
            {
                std::lock_guard lock(mutex);
                ++decodes[path];
            }
            return LoadForDisplay(path, request);
        };
    }
    void Reset()
    {
        std::lock_guard lock(mutex);
        decodes.clear();
    }
    int DecodesOf(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return decodes[path];
    }
};

struct FirstPictureTest : MainWindowFixture {
    const StdRandomSource start{20240611};
    RepeatableRandom seeded{start};
    CountingLoader loader;

    std::string MakeSet(const char* name, int pictures)
    {
        for (int i = 0; i < pictures; ++i)
            WritePicture(programDir.path() / name / ("Picture " + std::to_string(i) + ".jpg"),
                         QSize(600 + 10 * i, 400));
        return (programDir.path() / name).string() + "/";
    }
    void Settings(const std::string& stretch, const std::string& folder)
    {
        WriteSettings("[Images]\nStretch=" + stretch + "\n[Questions]\nWhere=" + folder + "\n");
    }
    std::function<std::string()> ProgramFolder() const
    {
        const std::string folder = programDir.folder();
        return [folder] { return folder; };
    }
    StartedPictures StartEarly()
    {
        auto preparer = std::make_unique<PicturePreparer>();
        preparer->UseLoader(loader.Loader());
        return StartFirstPicture(ProgramFolder(), start, std::move(preparer));
    }
    Torv14f1& StartWindow(StartedPictures started)
    {
        window = std::make_unique<Torv14f1>(
            Services{prompts, seeded, ProgramFolder(), "."}, application, [] {}, [] {},
            std::move(started));
        return *window;
    }
    std::string ShownPath() const
    {
        const Quiz& quiz = window->QuizState();
        return quiz.QuestionFolder() + quiz.ChoiceNames().at(quiz.CorrectSlot());
    }
};

// The picture started before the window is the one its start-up shows, asked for in the same way,
// and it is decoded once; the start-up's notices are the window's alone, as without it.
TEST_F(FirstPictureTest, TheWindowShowsThePictureStartedForItWithoutDecodingItAgain)
{
    WriteBuiltInPictures();
    const std::string set = MakeSet("set", 8);
    // Refused by the scan: its notices, then the built-in set's six pictures.
    const std::string tooFew = MakeSet("few", 5);
    struct Case {
        const char* stretch;
        std::string folder;
        std::size_t setSize;
    };
    for (const Case& c :
         {Case{"Yes", set, 8}, Case{"No", set, 8}, Case{"Maybe", set, 8}, Case{"Yes", tooFew, 6}}) {
        const char* stretch = c.stretch;
        SCOPED_TRACE(std::string(stretch) + " " + c.folder);
        Settings(stretch, c.folder);
        // What the window shows and tells without anything started.
        prompts.boxes.clear();
        StartWindow({});
        const std::string expectedFirst = ShownPath();
        const std::vector<std::string> expectedNotices = prompts.messages();
        window.reset();

        prompts.boxes.clear();
        loader.Reset();
        StartedPictures started = StartEarly();
        EXPECT_TRUE(prompts.boxes.empty()) << "a notice came before the window's start-up";
        EXPECT_EQ(started.first, expectedFirst);
        EXPECT_EQ(started.set.size(), c.setSize);
        StartWindow(std::move(started));
        EXPECT_EQ(ShownPath(), expectedFirst);
        EXPECT_EQ(prompts.messages(), expectedNotices);
        EXPECT_FALSE(Picture()->image().isNull());
        EXPECT_EQ(Picture()->fitted(), std::string(stretch) != "No");
        ASSERT_TRUE(window->Pictures().Preparer().WaitUntilIdle(std::chrono::seconds(30)));
        EXPECT_EQ(loader.DecodesOf(expectedFirst), 1);
        window.reset();
    }
}

// What changed between the early start and the window's own start-up is shown as it is now: the
// fitting choice (the picture decoded again, fitted as asked) or the set.
TEST_F(FirstPictureTest, AChangeBeforeTheWindowIsShownAsItIsNow)
{
    const std::string set = MakeSet("set", 8);
    const std::string other = MakeSet("other", 7);
    struct Case {
        const char* what;
        const char* stretchAfter;
        std::string folderAfter;
        bool fitted;
    };
    for (const Case& c : {Case{"fitting", "No", set, false}, Case{"set", "Yes", other, true}}) {
        SCOPED_TRACE(c.what);
        Settings("Yes", set);
        loader.Reset();
        StartedPictures started = StartEarly();
        const std::string early = started.first;
        ASSERT_FALSE(early.empty());
        Settings(c.stretchAfter, c.folderAfter);
        StartWindow(std::move(started));
        EXPECT_EQ(window->QuizState().QuestionFolder(), c.folderAfter);
        EXPECT_EQ(ShownPath().rfind(c.folderAfter, 0), 0u);
        EXPECT_FALSE(Picture()->image().isNull());
        EXPECT_EQ(Picture()->fitted(), c.fitted);
        ASSERT_TRUE(window->Pictures().Preparer().WaitUntilIdle(std::chrono::seconds(30)));
        // Prepared for the window's way, every picture of the set in use, whatever was started.
        EXPECT_GT(window->Pictures().Preparer().ReadyCount(), 6u);
        if (c.folderAfter == set) {
            EXPECT_EQ(loader.DecodesOf(early), 2);
        }
        window.reset();
    }
}

} // namespace
