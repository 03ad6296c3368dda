// The preparer's threads, put where each case needs them by a loader the test holds.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>

#include "picture/preparer.h"
#include "picture/tests/gated_loader.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace std::chrono_literals;
using orv14::testing::GatedLoader;
using orv14::testing::TempDir;

namespace {

// Each preparation in a test has its own clip width, which the gated loader's pictures carry.
DisplayRequest Request(int width)
{
    DisplayRequest r;
    // The fit gives one box whatever the natural size, so two requests differ in their clip width
    // alone.
    r.fit = [](Size) { return Size{383, 207}; };
    r.clip = {width, 209};
    return r;
}

// Repeats the clip that Request(width) sets, so a test passes the same number to both. Key(250)
// after a preparation under Key(300) counts as another mode.
PreparationKey Key(int width)
{
    return {true, {width, 209}, 1.0};
}

// The preparer is optional because each test picks its number of workers in Start. It is declared
// last and so would be destroyed first, before the gate its loader came from and the folder of its
// files.
struct GatedPreparer : ::testing::Test {
    TempDir dir;
    GatedLoader gate;
    std::optional<PicturePreparer> preparer;

    // Call this before the first Prepare: the loader has to be in place before a thread can start
    // a decode.
    void Start(unsigned workers)
    {
        preparer.emplace(workers);
        preparer->UseLoader(gate.Loader());
    }
    // Runs after a failed ASSERT too, when calls may still be held. The gate opens first so that a
    // thread waiting in the loader can return before the preparer is destroyed.
    void TearDown() override
    {
        gate.Open();
        preparer.reset();
    }
    // The text only makes the file exist. The returned path is plain concatenation, so it relies
    // on folder() ending in a separator.
    std::string File(const std::string& name)
    {
        dir.write(name, "the loader does not read it");
        return dir.folder() + name;
    }
};

} // namespace

TEST_F(GatedPreparer, PreparingAgainDuringADecodeNeitherEndsTheWaitNorDecodesAThirdTime)
{
    Start(2);
    const std::string p = File("p.jpg");
    preparer->Prepare({p}, Request(300), Key(300), {p});
    ASSERT_TRUE(gate.WaitForCalls(1));
    preparer->Prepare({p}, Request(300), Key(300), {p}); // as the window does on a Stretch choice
    ASSERT_TRUE(gate.WaitForCalls(2)) << "the new preparation decodes it afresh";
    // Call 0 belongs to the first preparation and call 1 to the second. Ending the older one first
    // brings in its result while the same path and key are wanted again, and the checks below show
    // that it is not served.
    ASSERT_TRUE(gate.Release(0));

    // A wait that should fail runs its full time, hence 200 ms here; the 10 s limits elsewhere are
    // only reached when something has gone wrong.
    EXPECT_FALSE(preparer->WaitUntilIdle(200ms)) << "the second decode is still held";
    EXPECT_FALSE(preparer->Fetch(p, Key(300), 200ms));
    EXPECT_EQ(gate.CallCount(), 2u) << "the fetch waits for the decode under way";

    ASSERT_TRUE(gate.Release(1));
    const std::optional<DisplayPicture> picture = preparer->Fetch(p, Key(300), 10s);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->ok);
    EXPECT_TRUE(preparer->WaitUntilIdle(10s));
    EXPECT_EQ(gate.CallCount(), 2u);
    EXPECT_EQ(preparer->DecodeCount(), 2u);
}

// What is wanted now or soon never waits on a thread that a busy machine may hardly run.
TEST_F(GatedPreparer, APictureWantedWhileALowPriorityThreadIsOnItIsDecodedAtNormalPriorityToo)
{
    // With one worker the low-priority decodes come singly, which fixes the call numbers used
    // below: 0 is p, 1 is q urgent, 2 is p urgent, 3 is r, 4 is r again once put first, 5 is s.
    Start(1);
    const std::string p = File("p.jpg"), q = File("q.jpg"), r = File("r.jpg"), s = File("s.jpg");
    preparer->Prepare({p, q, r, s}, Request(300), Key(300));
    ASSERT_TRUE(gate.WaitForCalls(1));

    // q, which nothing has reached, is decoded for the window, urgently.
    std::optional<DisplayPicture> shown = preparer->Fetch(q, Key(300), 0ms);
    // A wait of 0 ms comes back empty, yet the decode it asked for goes on, as the next call to
    // arrive shows.
    EXPECT_FALSE(shown);
    ASSERT_TRUE(gate.WaitForCalls(2));
    EXPECT_EQ(gate.Calls()[1].path, q);
    EXPECT_TRUE(gate.Calls()[1].request.urgent);
    EXPECT_FALSE(gate.Calls()[0].request.urgent);
    ASSERT_TRUE(gate.Release(1));
    // Joins the decode begun by the fetch above; a fresh one would shift the later call numbers.
    shown = preparer->Fetch(q, Key(300), 10s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->image, GatedLoader::PictureOf(q, Request(300)).image);

    // p, which the low-priority thread is on, is decoded urgently beside it; the first to end is
    // shown.
    EXPECT_FALSE(preparer->Fetch(p, Key(300), 0ms));
    // Call 0 is still held, so releasing call 2 lets the urgent decode of p end first.
    ASSERT_TRUE(gate.WaitForCalls(3));
    EXPECT_EQ(gate.Calls()[2].path, p);
    ASSERT_TRUE(gate.Release(2));
    shown = preparer->Fetch(p, Key(300), 10s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->image, GatedLoader::PictureOf(p, Request(300)).image);

    // r, drawn while the low-priority thread is on it, is decoded by the threads for the
    // questions drawn as well.
    ASSERT_TRUE(gate.Release(0));
    // Once done with p, the low-priority thread passes over q, which is ready, and goes on to r.
    ASSERT_TRUE(gate.WaitForCalls(4));
    EXPECT_EQ(gate.Calls()[3].path, r);
    preparer->PutFirst({r});
    ASSERT_TRUE(gate.WaitForCalls(5));
    EXPECT_EQ(gate.Calls()[4].path, r);
    ASSERT_TRUE(gate.Release(4));
    EXPECT_TRUE(preparer->Fetch(r, Key(300), 10s));
    EXPECT_EQ(gate.CallCount(), 5u) << "shown while the low-priority decode is still held";

    gate.Open();
    ASSERT_TRUE(preparer->WaitUntilIdle(10s));
    const std::vector<GatedLoader::Call> calls = gate.Calls();
    // Two calls each for p and r, one each for q and s.
    ASSERT_EQ(calls.size(), 6u) << "q is not decoded again";
    EXPECT_EQ(calls[5].path, s);
    // The urgent decodes made for Fetch appear in neither list: q is absent from both, and p is
    // listed once although it was decoded twice.
    EXPECT_EQ(preparer->StartedOrder(DecodePriority::Later), (std::vector<std::string>{p, r, s}));
    EXPECT_EQ(preparer->StartedOrder(DecodePriority::Soon), (std::vector<std::string>{r}));
    // Counts pictures, not decodes: p and r were each decoded twice and still count once.
    EXPECT_EQ(preparer->ReadyCount(), 4u);
    const int normal = GatedLoader::ThreadNice();
    // A higher nice value means a lower priority, and the scale ends at 19 on Linux. When the test
    // itself runs at 10 or above, little room may be left for a difference, so the comparison is
    // left out.
    if (normal < 10) {
        for (std::size_t i : {1, 2, 4})
            EXPECT_EQ(calls[i].nice, normal) << i;
        for (std::size_t i : {0, 3, 5})
            EXPECT_GT(calls[i].nice, normal) << i;
    }
}

TEST_F(GatedPreparer, AChangeOfSetKeepsNothingOfTheOldOne)
{
    Start(2);
    const std::string a = File("a.jpg"), b = File("b.jpg");
    preparer->Prepare({a}, Request(300), Key(300));
    ASSERT_TRUE(gate.WaitForCalls(1));
    preparer->Prepare({b}, Request(200), Key(200));
    ASSERT_TRUE(gate.WaitForCalls(2));
    ASSERT_TRUE(gate.Release(0));
    // The decode of a has ended, but b of the new set is still held, so the preparer is not idle.
    EXPECT_FALSE(preparer->WaitUntilIdle(100ms));
    EXPECT_FALSE(preparer->Take(a, Key(300)));
    // The late result must not turn up under the new key either.
    EXPECT_FALSE(preparer->Take(a, Key(200)));

    ASSERT_TRUE(gate.Release(1));
    ASSERT_TRUE(preparer->WaitUntilIdle(10s));
    EXPECT_EQ(preparer->ReadyCount(), 1u);
    const std::optional<DisplayPicture> taken = preparer->Take(b, Key(200));
    ASSERT_TRUE(taken);
    // The box width comes from the clip, so 200 proves that the picture was made for the second
    // request.
    EXPECT_EQ(taken->box.width, 200);
}

TEST_F(GatedPreparer, FailuresAreKeptAndAnotherModeIsDecodedThroughTheLoaderWithoutBeingKept)
{
    Start(2);
    gate.Open();
    const std::string bad = File("bad.jpg"), good = File("good.jpg");
    preparer->Prepare({bad, good}, Request(300), Key(300));
    ASSERT_TRUE(preparer->WaitUntilIdle(10s));
    for (int i = 0; i < 2; ++i) {
        const std::optional<DisplayPicture> picture = preparer->Fetch(bad, Key(300), 10s);
        ASSERT_TRUE(picture);
        EXPECT_FALSE(picture->ok);
        EXPECT_EQ(picture->reason, GatedLoader::PictureOf(bad, Request(300)).reason);
    }
    // One call each for bad and good; the two fetches of the failure added none.
    EXPECT_EQ(gate.CallCount(), 2u) << "the notice comes without decoding again";

    const std::optional<DisplayPicture> other = preparer->Fetch(good, Key(250), 10s);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->box.width, 250);
    ASSERT_EQ(gate.CallCount(), 3u);
    // Fetch was given only a key, so the clip of this decode must have been taken from it.
    EXPECT_EQ(gate.Calls()[2].request.clip.width, 250);
    EXPECT_FALSE(preparer->Take(good, Key(250)));
    // The fetch at width 250 has not displaced the picture prepared at 300.
    EXPECT_TRUE(preparer->Take(good, Key(300)));
}

TEST_F(GatedPreparer, TheQuestionsToComeArePreparedFirstInTheirOrder)
{
    Start(1);
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i)
        paths.push_back(File("p" + std::to_string(i) + ".jpg"));
    preparer->Prepare(paths, Request(300), Key(300));
    // Holds the low-priority thread on paths[0], so the new order is set before it can reach
    // another picture. That is why paths[0] heads the Later list below.
    ASSERT_TRUE(gate.WaitForCalls(1));
    preparer->PutFirst({paths[10], paths[7], paths[11]});
    gate.Open();
    ASSERT_TRUE(preparer->WaitUntilIdle(10s));
    EXPECT_EQ(preparer->StartedOrder(DecodePriority::Soon),
              (std::vector<std::string>{paths[10], paths[7], paths[11]}));
    std::vector<std::string> rest;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 9})
        rest.push_back(paths[std::size_t(i)]);
    EXPECT_EQ(preparer->StartedOrder(DecodePriority::Later), rest);
    EXPECT_EQ(preparer->ReadyCount(), paths.size());
    // As many calls as paths: moving three to the front made none of them decode twice.
    EXPECT_EQ(gate.CallCount(), paths.size());
}

// Many preparations, fetches and changes of order, the threads left to meet as they will (also
// run under ThreadSanitizer).
TEST_F(GatedPreparer, UnderChurnAPictureIsDecodedOnceAtATimeAndIdleMeansAllReady)
{
    Start(3);
    gate.Open();
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(File("s" + std::to_string(i) + ".jpg"));
    // The fixed seed repeats the choice of pictures from run to run; how the threads interleave
    // still varies.
    std::mt19937 random(7);
    // Picks may repeat, so the pair given to Prepare can name one path twice.
    const auto any = [&] { return paths[random() % paths.size()]; };
    for (int round = 0; round < 150; ++round) {
        // Widths run from 100 to 249, a new one each round, so a picture left from an earlier
        // round shows in its box width. None equals the 1000 used below for a mode that was not
        // prepared.
        const int width = 100 + round;
        preparer->Prepare(paths, Request(width), Key(width), {any(), any()});
        for (int k = 0; k < 3; ++k) {
            const std::optional<DisplayPicture> picture = preparer->Fetch(any(), Key(width), 10s);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->box.width, width);
        }
        if (round % 3 == 0)
            preparer->PutFirst({any()});
        if (round % 7 == 0) {
            const std::optional<DisplayPicture> other = preparer->Fetch(any(), Key(1000), 10s);
            ASSERT_TRUE(other);
            EXPECT_EQ(other->box.width, 1000);
        }
        if (round % 5 == 0) {
            ASSERT_TRUE(preparer->WaitUntilIdle(10s));
            EXPECT_EQ(preparer->ReadyCount(), paths.size()) << round;
        }
    }
    ASSERT_TRUE(preparer->WaitUntilIdle(10s));
    EXPECT_EQ(gate.MaxSameAtOnce(), 1);
}

TEST(PreparerFetch, APictureThatCannotBeShownIsRememberedUntilItsFileChanges)
{
    TempDir dir;
    const std::string bad = dir.folder() + "bad.jpg";
    // Four bytes that open a JPEG, then ten of text, 14 in all. The space matters: without it the
    // c would be read as part of the hex escape.
    dir.write("bad.jpg", std::string("\xFF\xD8\xFF\xE0 cut short", 14));
    PicturePreparer preparer;
    preparer.Prepare({bad}, Request(385), Key(385));
    ASSERT_TRUE(preparer.WaitUntilIdle(10s));
    ASSERT_EQ(preparer.DecodeCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        const std::optional<DisplayPicture> picture = preparer.Fetch(bad, Key(385), 10s);
        ASSERT_TRUE(picture);
        EXPECT_FALSE(picture->ok);
        EXPECT_FALSE(picture->reason.empty());
        // Take hands out the remembered failure as well, with the same reason as Fetch.
        const std::optional<DisplayPicture> taken = preparer.Take(bad, Key(385));
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->reason, picture->reason);
    }
    EXPECT_EQ(preparer.DecodeCount(), 1u) << "the notice comes without decoding again";

    // Mended: the same name now holds a picture, and it is shown.
    std::filesystem::remove(bad);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(Qt::darkCyan));
    ASSERT_TRUE(image.save(QString::fromStdString(bad), "JPG"));
    // Path and key are as before, so only the change of the file can cause this decode, which
    // raises the count from 1 to 2.
    const std::optional<DisplayPicture> mended = preparer.Fetch(bad, Key(385), 10s);
    ASSERT_TRUE(mended);
    EXPECT_TRUE(mended->ok) << mended->reason;
    EXPECT_EQ(preparer.DecodeCount(), 2u);

    // A missing file is reported each time, as there is nothing to remember it by.
    const std::optional<DisplayPicture> missing =
        preparer.Fetch(dir.folder() + "gone.jpg", Key(385), 10s);
    // The result is present but not ok; an empty optional is what a fetch that ran out of time
    // gives.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok);
}
