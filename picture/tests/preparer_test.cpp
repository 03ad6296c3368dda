/*
 * Checks prepared pictures against real files and the real loader: they must equal a direct
 * decode, and must no longer be served once the mode, the set or the file has changed. The fixture
 * writes three small pictures, and each test prepares a set, waits until the threads are idle and
 * then asks with Take. The wait matters, since Take also comes back empty for a picture that is
 * not ready yet.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>

#include "picture/preparer.h"
#include "testsupport/temp_dir.h"

using namespace orv14;
using orv14::testing::TempDir;

namespace {

const Size kBox{383, 207};

DisplayRequest Fitted()
{
    DisplayRequest r;
    r.fit = [](Size) { return kBox; };
    return r;
}

const PreparationKey kFittedKey{true, {385, 209}, 1.0};

// Picks the format from the extension: BMP for .bmp, JPEG for the rest. A failed ASSERT leaves
// only this helper, so the calling test carries on with the failure recorded.
void WritePicture(const std::filesystem::path& path, QColor colour, QSize size = {300, 200})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()),
                           path.extension() == ".bmp" ? "BMP" : "JPG"));
}

void WaitIdle(const PicturePreparer& preparer)
{
    ASSERT_TRUE(preparer.WaitUntilIdle(std::chrono::seconds(10)));
}

struct PreparerFixture : ::testing::Test {
    TempDir dir;
    std::vector<std::string> paths;
    // Declared after the folder and so destroyed before it, while the files still exist.
    PicturePreparer preparer;

    void SetUp() override
    {
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        const char* names[] = {"a.bmp", "b.jpg", "c.jpeg"};
        for (int i = 0; i < 3; ++i) {
            WritePicture(dir.path() / names[i], colours[i]);
            paths.push_back(dir.folder() + names[i]);
        }
    }
};

} // namespace

TEST_F(PreparerFixture, ReadyPictureEqualsADecodeOnTheSpot)
{
    preparer.Prepare(paths, Fitted(), kFittedKey);
    WaitIdle(preparer);
    EXPECT_EQ(preparer.ReadyCount(), 3u);
    for (const auto& path : paths) {
        const auto prepared = preparer.Take(path, kFittedKey);
        ASSERT_TRUE(prepared) << path;
        const DisplayPicture direct = LoadForDisplay(path, Fitted());
        EXPECT_EQ(prepared->natural, direct.natural);
        EXPECT_EQ(prepared->box, direct.box);
        EXPECT_EQ(prepared->image, direct.image) << path;
        EXPECT_TRUE(preparer.Take(path, kFittedKey)) << "it stays ready for the next time";
    }
    // Three paths taken twice each; the direct decodes do not count.
    EXPECT_EQ(preparer.ServedCount(), 6u);
}

TEST_F(PreparerFixture, AnotherModeOrSetDiscardsWhatWasPrepared)
{
    preparer.Prepare(paths, Fitted(), kFittedKey);
    WaitIdle(preparer);
    const PreparationKey natural{false, {385, 209}, 1.0};
    EXPECT_FALSE(preparer.Take(paths[0], natural));
    // Differs from the prepared key in the ratio alone, as the key above does in its first field
    // alone.
    const PreparationKey sharper{true, {385, 209}, 2.0};
    EXPECT_FALSE(preparer.Take(paths[0], sharper));

    preparer.Prepare({paths[2]}, {}, natural);
    // Asked before the wait on purpose: the old set must be gone as soon as Prepare returns.
    EXPECT_FALSE(preparer.Take(paths[1], kFittedKey));
    WaitIdle(preparer);
    EXPECT_FALSE(preparer.Take(paths[1], natural)) << "not in the new set";
    EXPECT_TRUE(preparer.Take(paths[2], natural));

    preparer.Prepare(paths, Fitted(), kFittedKey);
    WaitIdle(preparer);
    preparer.Clear();
    EXPECT_EQ(preparer.ReadyCount(), 0u);
}

TEST_F(PreparerFixture, ChangedOrRemovedFilesAreNeverServed)
{
    preparer.Prepare(paths, Fitted(), kFittedKey);
    WaitIdle(preparer);
    std::filesystem::remove(paths[0]);
    EXPECT_FALSE(preparer.Take(paths[0], kFittedKey));
    // Same name, colour and size as before, so the content cannot give the change away.
    WritePicture(paths[0], Qt::red); // back, but another file now
    EXPECT_FALSE(preparer.Take(paths[0], kFittedKey));

    WritePicture(paths[1], Qt::yellow, {500, 100}); // rewritten in place
    EXPECT_FALSE(preparer.Take(paths[1], kFittedKey));

    // Replaced by another file of the same size and time: a different identity.
    const std::string other = dir.folder() + "other.jpeg";
    std::filesystem::copy_file(paths[2], other);
    // Size and time now match the original, which leaves the file's identity as the only
    // difference once the rename puts it in place.
    std::filesystem::last_write_time(other, std::filesystem::last_write_time(paths[2]));
    std::filesystem::rename(other, paths[2]);
    EXPECT_FALSE(preparer.Take(paths[2], kFittedKey));
}

TEST_F(PreparerFixture, PicturesThatCannotBeShownAreLeftToTheCaller)
{
    dir.write("bad.jpg", "not a picture");
    preparer.Prepare({dir.folder() + "bad.jpg", dir.folder() + "missing.bmp"}, Fitted(),
                     kFittedKey);
    WaitIdle(preparer);
    // The wait ended, so failed decodes count as finished, but they do not count as ready.
    EXPECT_EQ(preparer.ReadyCount(), 0u);
}
