// A progressive picture's region read without the whole picture's coefficients, against libjpeg's
// own decode of the whole file: samplings, scan scripts, restart markers and regions anywhere,
// through the reader and through the loader (turned photos too); then what it leaves to libjpeg.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "picture/jpeg_internal.h"
#include "picture/picture.h"
#include "picture/tests/reader_runs.h"
#include "picture/tests/test_images.h"
#include "testsupport/test_pictures.h"

using namespace orv14;
using namespace orv14::picture_internal;
using orv14::picture_test::Read;
using orv14::picture_test::RunReader;
using orv14::testing::JpegColour;
using orv14::testing::JpegOptions;
using orv14::testing::Sampling;
using orv14::testing::Scans;
using orv14::testing::ScanSpec;

namespace {

// The rectangle goes both to the reader and to the sink that keeps the rows, so the two must share
// the whole picture's coordinates. The image comes back null unless the result is Done and the
// sink was given as many rows as the rectangle has, so the tests look at the result before the
// pixels.
Read ReadRegion(const std::string& jpeg, Rect r)
{
    return RunReader(jpeg, r, [&](std::FILE* f, RowSink& sink, std::string* why) {
        return DecodeRegionFile(f, r, sink, why);
    });
}

// Takes the bytes by value because fmemopen needs a writable buffer; the stream reads straight
// from that copy, which therefore has to live until fclose.
DisplayPicture LoadNatural(std::string jpeg)
{
    std::FILE* f = fmemopen(jpeg.data(), jpeg.size(), "rb");
    DisplayPicture p = LoadForDisplay(f, DisplayRequest{});
    std::fclose(f);
    return p;
}

// Successive approximation all through: DC at Al 1, each component's AC in two bands at Al 2,
// then refined bit by bit.
std::vector<ScanSpec> Approximations(int components)
{
    std::vector<int> all;
    for (int c = 0; c < components; ++c)
        all.push_back(c);
    // The numbers after the component list follow a JPEG scan header: first and last coefficient,
    // then the bit position reached before (0 for a first pass) and the one this scan reaches.
    // Three components give 1 + 6 + 1 + 6 = 14 scans, gray gives 6.
    std::vector<ScanSpec> s{{all, 0, 0, 0, 1}};
    for (int c = 0; c < components; ++c) {
        // A progressive AC scan may carry just one component, so each has scans to itself, while
        // the DC scans can interleave them.
        s.push_back({{c}, 1, 9, 0, 2});
        s.push_back({{c}, 10, 63, 0, 2});
    }
    s.push_back({all, 0, 0, 1, 0});
    for (int c = 0; c < components; ++c) {
        // A refinement must start from the bit where the coefficients stand and adds one bit: 2 to
        // 1, then 1 to 0. One scan can refine 1 to 63 although they were first sent as two bands,
        // since both stand at bit 2.
        s.push_back({{c}, 1, 63, 2, 1});
        s.push_back({{c}, 1, 63, 1, 0});
    }
    return s;
}

// A script of its own: a DC scan a component, the AC in three bands sent whole, one component's
// last band refined.
std::vector<ScanSpec> Custom(int components)
{
    std::vector<ScanSpec> s;
    // Counting down sends the components' DC in reverse order, so a reader that takes component 0
    // to come first fails here. The DC still precedes the AC of the same component, as progressive
    // JPEG requires.
    for (int c = components - 1; c >= 0; --c)
        s.push_back({{c}, 0, 0, 0, 0});
    for (int c = 0; c < components; ++c) {
        s.push_back({{c}, 1, 2, 0, 0});
        s.push_back({{c}, 3, 20, 0, 0});
        // Component 0 stops one bit short in this band, and the closing scan of the script
        // supplies that bit. Component 0 exists in gray pictures too, so the script is valid for
        // one component (5 scans) as for three (13).
        s.push_back({{c}, 21, 63, 0, c == 0 ? 1 : 0});
    }
    s.push_back({{0}, 21, 63, 1, 0});
    return s;
}

} // namespace

// Five samplings, three scripts and three restart settings make 45 files, each read at five
// regions. The whole decode is made once a file and cropped for each region.
TEST(ProgressiveRegion, EqualsLibjpegsWholeDecodeForEverySamplingScriptRestartAndRegion)
{
    // The last column of MCUs only 4 pixels wide.
    const int width = 692, height = 517;
    const struct {
        const char* name;
        Sampling sampling;
        bool gray;
    } samplings[] = {{"4:4:4", Sampling::S444, false},
                     {"4:2:2", Sampling::S422, false},
                     {"4:2:0", Sampling::S420, false},
                     {"4:4:0", Sampling::S440, false},
                     {"gray", Sampling::S444, true}};
    const char* scripts[] = {"libjpeg's usual", "successive approximation", "custom"};
    const struct {
        const char* name;
        int rows;
        int interval;
    } restarts[] = {{"no restarts", 0, 0}, {"a restart a row", 1, 0}, {"every 7 MCUs", 0, 7}};
    // The interior region starts at 203, 151, on no block boundary (203 = 12 x 16 + 11), so its
    // edges cut through blocks and chroma samples. The last one covers columns 689 to 691, inside
    // the partial MCU that starts at 688 (43 x 16, or 86 x 8).
    const struct {
        const char* name;
        Rect rect;
    } regions[] = {{"top-left", {0, 0, 385, 209}},
                   {"interior", {203, 151, 97, 61}},
                   {"right and bottom edges", {width - 130, height - 90, 130, 90}},
                   {"one pixel", {333, 222, 1, 1}},
                   {"inside the narrow last column", {width - 3, 100, 3, 50}}};
    for (const auto& sampling : samplings) {
        // Has to agree with the colour set below, because the scripts name components by index.
        const int components = sampling.gray ? 1 : 3;
        for (int script = 0; script < 3; ++script) {
            for (const auto& restart : restarts) {
                JpegOptions o;
                o.quality = 80;
                o.sampling = sampling.sampling;
                o.colour = sampling.gray ? JpegColour::Grayscale : JpegColour::YCbCr;
                o.restartRows = restart.rows;
                o.restartInterval = restart.interval;
                // Script 0 leaves the scan list empty for the encoder's usual progression; 1 and 2
                // bring their own, in the order of the names above.
                o.scans = script == 0 ? Scans::Progressive : Scans::Script;
                if (script == 1)
                    o.script = Approximations(components);
                if (script == 2)
                    o.script = Custom(components);
                const std::string jpeg =
                    orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(width, height, 7), o);
                const QImage whole = orv14::testing::DecodeJpeg(jpeg);
                ASSERT_FALSE(whole.isNull());
                for (const auto& region : regions) {
                    SCOPED_TRACE(std::string(sampling.name) + ", " + scripts[script] + ", "
                                 + restart.name + ", " + region.name);
                    const Rect r = region.rect;
                    const Read read = ReadRegion(jpeg, r);
                    // A failed ASSERT leaves the whole test, not just this region; the trace names
                    // the combination that stopped it.
                    ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
                    ASSERT_FALSE(read.image.isNull());
                    EXPECT_EQ(read.image, whole.copy(r.x, r.y, r.width, r.height));
                }
            }
        }
    }
}

TEST(ProgressiveRegion, EqualsLibjpegsWholeDecodeForOtherSamplingFactors)
{
    const int width = 517, height = 389;
    const struct {
        const char* name;
        // Horizontal and vertical factor of each component, in component order. Sizes are relative
        // to the largest factor: in {2, 2}, {1, 2}, {2, 1} the second component is halved across
        // and the third down.
        std::vector<std::pair<int, int>> factors;
    } samplings[] = {
        {"4:1:1", {{4, 1}, {1, 1}, {1, 1}}},
        {"luma 3 across", {{3, 1}, {1, 1}, {1, 1}}},
        {"chroma halved one way each", {{2, 2}, {1, 2}, {2, 1}}},
        {"chroma finer than luma", {{1, 1}, {2, 2}, {1, 1}}},
        // Twelve blocks an MCU: the part's own file has a scan a component.
        {"4:4:4 at 2x2", {{2, 2}, {2, 2}, {2, 2}}},
        {"gray at 2x2", {{2, 2}}},
    };
    const Rect regions[] = {{0, 0, 385, 209}, {150, 97, 70, 40}, {width - 61, height - 45, 61, 45}};
    for (const auto& sampling : samplings) {
        // The interval counts MCUs, and in a scan of a single component an MCU is one block.
        // Custom sends nothing but such scans, so 5 here means five blocks of that component,
        // whatever its sampling.
        for (const int restart : {0, 5}) {
            JpegOptions o;
            o.quality = 85;
            o.factors = sampling.factors;
            o.colour = sampling.factors.size() == 1 ? JpegColour::Grayscale : JpegColour::YCbCr;
            o.restartInterval = restart;
            o.scans = Scans::Script;
            // Custom never interleaves components, which the 2x2 case needs: 4 + 4 + 4 = 12 blocks
            // an MCU is over JPEG's limit of 10 for an interleaved scan.
            o.script = Custom(int(sampling.factors.size()));
            const std::string jpeg =
                orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(width, height, 2), o);
            const QImage whole = orv14::testing::DecodeJpeg(jpeg);
            ASSERT_FALSE(whole.isNull());
            for (const Rect& r : regions) {
                SCOPED_TRACE(std::string(sampling.name) + ", restart " + std::to_string(restart)
                             + ", region at " + std::to_string(r.x) + "," + std::to_string(r.y));
                const Read read = ReadRegion(jpeg, r);
                ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
                EXPECT_EQ(read.image, whole.copy(r.x, r.y, r.width, r.height));
            }
        }
    }
}

TEST(ProgressiveRegion, TheLoaderShowsATurnedPhotosCornerAsAWholeDecodeTurnedUpright)
{
    for (const int restartRows : {0, 1}) {
        const std::string plain = orv14::testing::EncodeJpeg(
            orv14::testing::SyntheticPhoto(1203, 899, 5),
            {.scans = Scans::Progressive, .sampling = Sampling::S422, .restartRows = restartRows});
        const QImage whole = orv14::testing::DecodeJpeg(plain);
        ASSERT_FALSE(whole.isNull());
        // Each orientation puts a different stored corner at the upright top left: 1 the top left,
        // 3 the bottom right, 6 the bottom left, 8 the top right. For 6 and 8 the stored region is
        // also 209 wide and 385 high.
        for (const int orientation : {1, 3, 6, 8}) {
            SCOPED_TRACE("restart rows " + std::to_string(restartRows) + ", orientation "
                         + std::to_string(orientation));
            const DisplayPicture shown =
                LoadNatural(orv14::testing::WithExifOrientation(plain, orientation));
            ASSERT_TRUE(shown.ok) << shown.reason;
            // Turned first and cropped after; the other way round would compare the stored top
            // left corner for every orientation.
            const QImage expected = picture_test::Upright(whole, orientation).copy(0, 0, 385, 209);
            // QImage finds images of different formats unequal even when their pixels match, hence
            // the conversion.
            EXPECT_EQ(shown.image.convertToFormat(QImage::Format_RGB32), expected);
        }
    }
}

TEST(ProgressiveRegion, LeavesToLibjpegWhatItDoesNotGiveExactly)
{
    const QImage photo = orv14::testing::SyntheticPhoto(640, 480, 9);
    const Rect corner{0, 0, 385, 209};
    // No AC for the chroma, whose blocks libjpeg then smooths; arithmetic coding.
    JpegOptions smoothed{.scans = Scans::Script};
    // The DC scan covers three components, but the only AC scan is component 0's.
    smoothed.script = {{{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}};
    JpegOptions arithmetic{.scans = Scans::Progressive, .arithmetic = true};
    for (const JpegOptions& o : {smoothed, arithmetic}) {
        const std::string jpeg = orv14::testing::EncodeJpeg(photo, o);
        // NotApplicable means the reader declines the file, as opposed to finding it damaged, so
        // the loader can still show it.
        EXPECT_EQ(ReadRegion(jpeg, corner).result, DcScanResult::NotApplicable);
        // The loader shows them as libjpeg decodes them.
        const DisplayPicture shown = LoadNatural(jpeg);
        ASSERT_TRUE(shown.ok) << shown.reason;
        const QImage whole = orv14::testing::DecodeJpeg(jpeg);
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(shown.image.convertToFormat(QImage::Format_RGB32), whole.copy(0, 0, 385, 209));
    }
}

TEST(ProgressiveRegion, DataCutShortIsDamagedAsLibjpegFindsIt)
{
    const std::string jpeg = orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(900, 700, 3),
                                                        {.scans = Scans::Progressive});
    // Cut in the middle of the last scan, far below the region.
    const std::size_t lastScan = jpeg.rfind("\xFF\xDA");
    ASSERT_NE(lastScan, std::string::npos);
    // Keeps three quarters of what follows the last scan's marker, so the end-of-image marker is
    // lost too. The region's 209 of 700 rows lie well before the cut, yet the file has to count as
    // damaged.
    const std::string cut = jpeg.substr(0, lastScan + (jpeg.size() - lastScan) * 3 / 4);
    const Read read = ReadRegion(cut, {0, 0, 385, 209});
    EXPECT_EQ(read.result, DcScanResult::Damaged);
    EXPECT_EQ(read.why, "the file is damaged (Premature end of JPEG file)");
    const DisplayPicture shown = LoadNatural(cut);
    EXPECT_FALSE(shown.ok);
    // The loader must give the reader's reason word for word.
    EXPECT_EQ(shown.reason, read.why);
}

TEST(ProgressiveRegion, PassesOverRestartIntervalsOutsideTheRegion)
{
    const std::string jpeg = orv14::testing::EncodeJpeg(
        orv14::testing::SyntheticPhoto(800, 600, 4),
        {.scans = Scans::Progressive, .sampling = Sampling::S420, .restartRows = 1});
    const QImage whole = orv14::testing::DecodeJpeg(jpeg);
    ASSERT_FALSE(whole.isNull());
    // The last scan sends luma's last bit; one of its intervals near the bottom loses its data.
    // Read, it would end at once on the next marker; passed over, it is never missed.
    const std::size_t lastScan = jpeg.rfind("\xFF\xDA");
    std::vector<std::size_t> markers;
    for (std::size_t i = lastScan; i + 1 < jpeg.size(); ++i)
        if (std::uint8_t(jpeg[i]) == 0xFF && (std::uint8_t(jpeg[i + 1]) & 0xF8) == 0xD0)
            markers.push_back(i);
    ASSERT_GT(markers.size(), 30u);
    // N markers part N + 1 intervals, so this is the third from the end. Adding 2 steps over the
    // marker itself: the data goes but both markers stay, and their numbering remains unbroken.
    const std::size_t from = markers[markers.size() - 3] + 2, to = markers[markers.size() - 2];
    ASSERT_GT(to, from);
    const std::string emptied = jpeg.substr(0, from) + jpeg.substr(to);
    const Rect corner{0, 0, 385, 209};
    const Read read = ReadRegion(emptied, corner);
    ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
    EXPECT_EQ(read.image, whole.copy(0, 0, 385, 209));
    // Inside the region the same loss is found.
    const std::size_t top = markers[0] + 2;
    const std::string emptiedTop = jpeg.substr(0, top) + jpeg.substr(markers[1]);
    EXPECT_EQ(ReadRegion(emptiedTop, corner).result, DcScanResult::Damaged);
}

// An extra pass over the shared corpus: its progressive files come from other writers.
TEST(ProgressiveRegion, CorpusProgressiveFilesGiveLibjpegsPixels)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg/derived");
    const struct {
        const char* file;
        DcScanResult expected;
    } files[] = {{"jpeg/derived/progressive.jpg", DcScanResult::Done},
                 {"jpeg/derived/truncated_progressive_half.jpg", DcScanResult::Damaged},
                 {"jpeg/upstream/testimgint.jpg", DcScanResult::NotApplicable}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::string jpeg = orv14::testing::ReadWholeFile(picture_test::Corpus(f.file));
        ASSERT_FALSE(jpeg.empty());
        for (const Rect r : {Rect{0, 0, 100, 60}, Rect{97, 61, 50, 33}}) {
            const Read read = ReadRegion(jpeg, r);
            EXPECT_EQ(read.result, f.expected) << read.why;
            // For the other results the image is null, and there are no pixels to compare.
            if (read.result == DcScanResult::Done) {
                const QImage whole = orv14::testing::DecodeJpeg(jpeg);
                ASSERT_FALSE(whole.isNull());
                EXPECT_EQ(read.image, whole.copy(r.x, r.y, r.width, r.height));
            }
        }
    }
}
