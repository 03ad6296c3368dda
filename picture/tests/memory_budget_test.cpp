// The decodes running at once share one memory budget: each holds what its header says it will
// allocate, a decode waits for room rather than being refused, and only a picture that could
// never fit gets a notice.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "picture/memory_budget.h"
#include "picture/picture.h"
#include "picture/preparer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_pictures.h"

using namespace orv14;
using namespace orv14::testing;
using namespace std::chrono_literals;

namespace {

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

DisplayPicture Load(std::string bytes, DisplayRequest request, MemoryBudget* budget = nullptr)
{
    request.budget = budget;
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    DisplayPicture p = LoadForDisplay(f, request);
    std::fclose(f);
    return p;
}

DisplayRequest Fitted()
{
    DisplayRequest r;
    r.fit = [](Size) { return Size{383, 207}; };
    return r;
}

std::string Progressive(int width, int height, Sampling sampling,
                        JpegColour colour = JpegColour::YCbCr)
{
    JpegOptions o;
    o.scans = Scans::Progressive;
    o.sampling = sampling;
    o.colour = colour;
    return EncodeJpeg(SyntheticPhoto(width, height, 3), o);
}

// What one decode of `bytes` holds of the budget.
std::int64_t Held(const std::string& bytes, const DisplayRequest& request)
{
    MemoryBudget budget(kMemoryBudget);
    const DisplayPicture p = Load(bytes, request, &budget);
    EXPECT_TRUE(p.ok) << p.reason;
    EXPECT_EQ(budget.InUse(), 0);
    return budget.Peak();
}

} // namespace

TEST(MemoryBudget, TakersWaitInTurnUrgentOnesFirstAndOnlyWhatCouldNeverFitIsRefused)
{
    MemoryBudget budget(100);
    EXPECT_FALSE(budget.Take(101));
    std::optional<MemoryBudget::Hold> first = budget.Take(60);
    ASSERT_TRUE(first);

    std::mutex mutex;
    std::vector<std::string> order;
    const auto taker = [&](const char* name, std::int64_t bytes, bool urgent) {
        return std::thread([&, name, bytes, urgent] {
            const std::optional<MemoryBudget::Hold> hold = budget.Take(bytes, urgent);
            std::lock_guard lock(mutex);
            order.push_back(hold ? name : "refused");
        });
    };
    const auto waitForWaiting = [&](std::size_t n) {
        for (int i = 0; i < 1'000'000 && budget.Waiting() < n; ++i)
            std::this_thread::yield();
        return budget.Waiting() == n;
    };
    // The threads are joined before anything is asserted: a failed assertion returns, and a
    // thread still joinable then would end the whole test program.
    std::thread ahead = taker("ahead", 60, false);
    const bool aheadWaited = waitForWaiting(1);
    std::thread urgent = taker("urgent", 50, true);
    const bool bothWaited = waitForWaiting(2);
    const std::int64_t inUseWhileWaiting = budget.InUse();
    first.reset();
    ahead.join();
    urgent.join();

    ASSERT_TRUE(aheadWaited);
    ASSERT_TRUE(bothWaited);
    EXPECT_EQ(inUseWhileWaiting, 60) << "neither fits beside the first";
    EXPECT_EQ(order, (std::vector<std::string>{"urgent", "ahead"}));
    EXPECT_EQ(budget.Peak(), 60);
    EXPECT_EQ(budget.InUse(), 0);
}

// Files of a few kilobytes whose headers declare pictures within the pixel limit that would need a
// whole-picture buffer at their own size.
TEST(MemoryBudget, APictureThatCouldNeverFitOrOnlyClaimsItsSizeIsRefusedBeforeAllocating)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        // 12,600 x 12,600 CMYK: about 1.2 GiB of coefficients, more than the whole budget.
        {"CMYK",
         WithJpegSize(Progressive(64, 48, Sampling::S444, JpegColour::AdobeCmyk), 12600, 12600),
         "more than the limit of 1024 MB"},
        // 65,500 x 2,442 at 4:2:0: 460 MB would fit, but the data could not fill it.
        {"YCbCr", WithJpegSize(Progressive(400, 300, Sampling::S420), 65500, 2442),
         "too short for the size it declares"},
    };
    const long before = PeakKb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayPicture natural = Load(c.bytes, DisplayRequest{});
        EXPECT_FALSE(natural.ok);
        EXPECT_NE(natural.reason.find(c.reason), std::string::npos) << natural.reason;
        // Fitted, it is refused as well, or found damaged when its first scan streams: the data
        // ends long before the picture does.
        const DisplayPicture small = Load(c.bytes, Fitted());
        EXPECT_FALSE(small.ok);
    }
    EXPECT_LT(PeakKb() - before, 64 * 1024) << "kB added to the peak";
}

TEST(MemoryBudget, TheShareHeldFollowsTheDecoderTaken)
{
    const std::string bytes = Progressive(3200, 2400, Sampling::S420);
    // At its own size only the panel's corner shows: a bit a coefficient of every block (8 bytes
    // a block, 180,000 blocks) and that corner's blocks, where libjpeg would keep every
    // coefficient (3 bytes a pixel at 4:2:0).
    const std::int64_t natural = Held(bytes, DisplayRequest{});
    EXPECT_GE(natural, 180'000 * 8);
    EXPECT_LT(natural, 3200 * 2400 * 3 / 4);
    // A picture the panel shows most of is left to libjpeg, and holds its whole buffer.
    const std::int64_t most = Held(Progressive(480, 260, Sampling::S420), DisplayRequest{});
    EXPECT_GE(most, 480 * 260 * 3);
    EXPECT_LT(most, 480 * 260 * 4 + (2 << 20));
    // Fitted at 1/8, the first scan streams.
    const std::int64_t fitted = Held(bytes, Fitted());
    EXPECT_GT(fitted, 0);
    EXPECT_LT(fitted, 3200 * 2400 * 3 / 10);
}

// A 100-megapixel progressive 4:2:2 photo, as an editor saves a medium-format camera's, is shown
// at its own size and fitted.
TEST(MemoryBudget, AHundredMegapixelProgressive422PhotoIsShown)
{
    JpegOptions o;
    o.scans = Scans::Progressive;
    o.sampling = Sampling::S422;
    const int width = 12000, height = 8400;
    // Bands of colour: what the budget goes by is the header, and plain data keeps the test quick.
    const std::string bytes = EncodeJpegRows(width, height, o, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<unsigned char>(y / 32);
            row[4 * x + 1] = static_cast<unsigned char>(x / 64);
            row[4 * x + 2] = 128;
        }
    });
    const DisplayPicture natural = Load(bytes, DisplayRequest{});
    ASSERT_TRUE(natural.ok) << natural.reason;
    EXPECT_EQ(natural.natural, (Size{width, height}));
    const DisplayPicture fitted = Load(bytes, Fitted());
    ASSERT_TRUE(fitted.ok) << fitted.reason;
    EXPECT_EQ(fitted.box, (Size{383, 207}));
}

TEST(MemoryBudget, ProgressivePicturesWithinTheBudgetShowAtTheirOwnSize)
{
    const DisplayPicture natural = Load(Progressive(1200, 900, Sampling::S420), DisplayRequest{});
    ASSERT_TRUE(natural.ok) << natural.reason;
    EXPECT_EQ(natural.natural, (Size{1200, 900}));
    EXPECT_EQ(natural.image.size(), QSize(385, 209));
}

// Four workers start four decodes together; the budget has room for two of them at a time.
TEST(MemoryBudget, ThePreparersDecodesAtOnceStayWithinTheBudget)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        dir.write(name, Progressive(1000, 800, Sampling::S420));
        paths.push_back(dir.folder() + name);
    }
    const std::int64_t one = Held(Progressive(1000, 800, Sampling::S420), DisplayRequest{});
    MemoryBudget budget(one * 5 / 2);

    std::mutex mutex;
    std::condition_variable entered;
    int inLoader = 0, mostInLoader = 0;
    std::vector<std::string> failures;
    PicturePreparer preparer(4);
    preparer.UseLoader([&](const std::string& path, const DisplayRequest& request) {
        {
            std::unique_lock lock(mutex);
            mostInLoader = std::max(mostInLoader, ++inLoader);
            entered.notify_all();
            entered.wait_for(lock, 10s, [&] { return mostInLoader >= 4; });
        }
        DisplayRequest shared = request;
        shared.budget = &budget;
        DisplayPicture picture = LoadForDisplay(path, shared);
        std::lock_guard lock(mutex);
        --inLoader;
        if (!picture.ok)
            failures.push_back(picture.reason);
        return picture;
    });
    preparer.Prepare(paths, DisplayRequest{}, {false, {385, 209}, 1.0});
    ASSERT_TRUE(preparer.WaitUntilIdle(60s));

    EXPECT_EQ(mostInLoader, 4);
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(preparer.ReadyCount(), paths.size());
    EXPECT_LE(budget.Peak(), budget.Bytes());
    EXPECT_GE(budget.Peak(), 2 * one) << "two decodes ran side by side";
    EXPECT_EQ(budget.InUse(), 0);
}
