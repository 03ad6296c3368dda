#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "picture/preparer.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using namespace std::chrono_literals;
using orv14::testing::TempDir;

namespace {

DisplayRequest Fitted()
{
    DisplayRequest r;
    r.fit = [](Size) { return Size{383, 207}; };
    return r;
}

const PreparationKey kFittedKey{true, {385, 209}, 1.0};

// Noise, so that decoding takes long enough for the two threads to meet.
void WriteNoisyJpeg(const std::string& path, QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(path), "JPG", 95));
}

void WaitIdle(const PicturePreparer& preparer)
{
    ASSERT_TRUE(preparer.WaitUntilIdle(20s));
}

} // namespace

TEST(PreparerFetch, APictureIsNeverDecodedTwiceAndTheWaitCanBeResumed)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir.folder() + "n" + std::to_string(i) + ".jpg");
        WriteNoisyJpeg(paths.back(), {1600, 1200}, quint32(i + 1));
    }
    PicturePreparer preparer;
    // Each picture is asked for while the worker may be on it, about to start it, or done.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        preparer.Prepare(paths, Fitted(), kFittedKey);
        std::optional<DisplayPicture> picture = preparer.Fetch(paths[i], kFittedKey, 0ms);
        int polls = 0;
        while (!picture && polls++ < 10000)
            picture = preparer.Fetch(paths[i], kFittedKey, 2ms);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->ok) << picture->reason;
        EXPECT_EQ(picture->box, (Size{383, 207}));
        WaitIdle(preparer);
    }
    EXPECT_EQ(preparer.DecodeCount(), 3u * paths.size()) << "each picture once per preparation";
    EXPECT_EQ(preparer.ReadyCount(), paths.size());
}

TEST(PreparerFetch, TheQuestionsToComeArePreparedFirstInTheirOrder)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(dir.folder() + "p" + std::to_string(i) + ".jpg");
        WriteNoisyJpeg(paths.back(), {800, 600}, quint32(i + 10));
    }
    PicturePreparer preparer;
    preparer.Prepare(paths, Fitted(), kFittedKey);
    preparer.PutFirst({paths[10], paths[7], paths[11]});
    WaitIdle(preparer);
    const std::vector<std::string> order = preparer.StartedOrder();
    ASSERT_EQ(order.size(), paths.size());
    const auto at = [&](int i) {
        return std::find(order.begin(), order.end(), paths[std::size_t(i)]) - order.begin();
    };
    // The workers (at most four) may have started on the set's first pictures before being told.
    EXPECT_LT(at(10), at(7));
    EXPECT_LT(at(7), at(11));
    for (int later : {5, 6, 8, 9})
        EXPECT_LT(at(11), at(later)) << later;
}

TEST(PreparerFetch, APictureThatCannotBeShownIsRememberedUntilItsFileChanges)
{
    TempDir dir;
    const std::string bad = dir.folder() + "bad.jpg";
    dir.write("bad.jpg", std::string("\xFF\xD8\xFF\xE0 cut short", 14));
    PicturePreparer preparer;
    preparer.Prepare({bad}, Fitted(), kFittedKey);
    WaitIdle(preparer);
    ASSERT_EQ(preparer.DecodeCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        const std::optional<DisplayPicture> picture = preparer.Fetch(bad, kFittedKey, 10s);
        ASSERT_TRUE(picture);
        EXPECT_FALSE(picture->ok);
        EXPECT_FALSE(picture->reason.empty());
        const std::optional<DisplayPicture> taken = preparer.Take(bad, kFittedKey);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->reason, picture->reason);
    }
    EXPECT_EQ(preparer.DecodeCount(), 1u) << "the notice comes without decoding again";

    // Mended: the same name now holds a picture, and it is shown.
    std::filesystem::remove(bad);
    WriteNoisyJpeg(bad, {64, 48}, 99);
    const std::optional<DisplayPicture> mended = preparer.Fetch(bad, kFittedKey, 10s);
    ASSERT_TRUE(mended);
    EXPECT_TRUE(mended->ok) << mended->reason;
    EXPECT_EQ(preparer.DecodeCount(), 2u);

    // A missing file is reported each time, as there is nothing to remember it by.
    const std::optional<DisplayPicture> missing =
        preparer.Fetch(dir.folder() + "gone.jpg", kFittedKey, 10s);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok);
}
