// Pictures prepared for the screen: fitted ones against a full decode and an exact area average,
// natural-size ones against the top-left of a full decode, and the failures a question set meets.

#include "picture/tests/test_images.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <sys/stat.h>

#include <filesystem>

namespace orv14::picture_test {
namespace {

using orv14::testing::TempDir;

// The reference for a fitted picture: everything decoded, turned upright, area-averaged.
QImage FittedReference(const std::string& path, Size device)
{
    return AreaAverage(FullDecode(path), device.width, device.height);
}

struct FittedCase {
    const char* name;
    Size stored;
    Scans scans;
    bool sample444;
    int orientation;
    double dpr;
};

TEST(FittedJpeg, HasTheExactBoxSizeAndMatchesAFullDecodeAreaAveraged)
{
    const FittedCase cases[] = {
        {"24mp_like_1_8", {3000, 2000}, Scans::Baseline, false, 1, 1.0},
        {"2mp_2_8", {1920, 1080}, Scans::Baseline, false, 1, 1.0},
        {"4_8", {800, 600}, Scans::Baseline, false, 1, 1.0},
        {"444", {3000, 2000}, Scans::Baseline, true, 1, 1.0},
        {"progressive_dc_scan", {3000, 2000}, Scans::Progressive, false, 1, 1.0},
        {"progressive_ac_first", {3000, 2000}, Scans::ProgressiveAcFirst, false, 1, 1.0},
        {"progressive_2_8", {1920, 1080}, Scans::Progressive, false, 1, 1.0},
        {"portrait_orientation_6", {1920, 1080}, Scans::Baseline, false, 6, 1.0},
        {"orientation_3", {2000, 1500}, Scans::Baseline, false, 3, 1.0},
        {"device_pixel_ratio_2", {3000, 2000}, Scans::Baseline, false, 1, 2.0},
        {"device_pixel_ratio_1_5", {1920, 1080}, Scans::Progressive, false, 8, 1.5},
    };
    TempDir dir;
    unsigned seed = 1;
    for (const FittedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = EncodeJpeg(SyntheticPhoto(c.stored.width, c.stored.height, seed++), 90, c.scans, c.sample444);
        if (c.orientation != 1)
            jpeg = WithOrientation(jpeg, c.orientation);
        const std::string path = dir.write(std::string(c.name) + ".jpg", jpeg).string();

        const DisplayPicture p = LoadForDisplay(path, FittedRequest(c.dpr));
        ASSERT_TRUE(p.ok) << p.reason;
        const Size natural = c.orientation >= 5 ? Size{c.stored.height, c.stored.width} : c.stored;
        EXPECT_EQ(p.natural, natural);
        EXPECT_EQ(p.box, FitToBox(natural));
        const Size device{int(std::lround(p.box.width * c.dpr)), int(std::lround(p.box.height * c.dpr))};
        EXPECT_EQ(p.image.width(), device.width);
        EXPECT_EQ(p.image.height(), device.height);
        EXPECT_DOUBLE_EQ(p.image.devicePixelRatio(), c.dpr);
        EXPECT_GE(Psnr(p.image, FittedReference(path, device)), 45.0);
    }
}

TEST(FittedJpeg, ProgressiveFileCutAfterItsDcScanStillShowsFittedButNotAtNaturalSize)
{
    // Fitted at 1/8, only the first scan is read, so a cut in a later one is never met; at its
    // own size every scan is needed and the cut is reported.
    const std::string jpeg = EncodeJpeg(SyntheticPhoto(3000, 2000, 7), 90, Scans::Progressive);
    std::size_t sos = 0;
    for (int found = 0; found < 2; ++sos)
        if (static_cast<unsigned char>(jpeg[sos]) == 0xFF && static_cast<unsigned char>(jpeg[sos + 1]) == 0xDA)
            ++found;
    TempDir dir;
    const std::string path = dir.write("cut.jpg", jpeg.substr(0, sos + 300)).string();
    const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
    ASSERT_TRUE(fitted.ok) << fitted.reason;
    const std::string whole = dir.write("whole.jpg", jpeg).string();
    EXPECT_GE(Psnr(fitted.image, FittedReference(whole, FitToBox({3000, 2000}))), 45.0);
    const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
    EXPECT_FALSE(natural.ok);
    EXPECT_EQ(natural.reason, "the file is damaged (Premature end of JPEG file)");
}

TEST(FittedPicture, SmallerThanTheBoxIsEnlargedSmoothly)
{
    const std::string path = Corpus("jpeg/upstream/testorig.jpg");
    const DisplayPicture p = LoadForDisplay(path, FittedRequest());
    ASSERT_TRUE(p.ok) << p.reason;
    const Size box = FitToBox({227, 149});
    EXPECT_EQ(p.box, box);
    const QImage expected = FullDecode(path).scaled(box.width, box.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(MaxChannelDifference(p.image, expected), 0);
}

TEST(NaturalJpeg, VisibleRegionEqualsTheTopLeftOfAFullDecode)
{
    TempDir dir;
    const struct {
        const char* name;
        Size stored;
        Scans scans;
        bool sample444;
        Size clip;
    } cases[] = {
        {"large_420", {3000, 2000}, Scans::Baseline, false, {385, 209}},
        {"large_444", {2000, 1500}, Scans::Baseline, true, {385, 209}},
        {"large_progressive", {2000, 1500}, Scans::Progressive, false, {385, 209}},
        {"odd_clip", {1001, 703}, Scans::Baseline, false, {383, 207}},
        {"narrower_than_clip", {300, 1000}, Scans::Baseline, false, {385, 209}},
        {"smaller_than_clip", {123, 77}, Scans::Baseline, false, {385, 209}},
    };
    unsigned seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(std::string(c.name) + ".jpg",
            EncodeJpeg(SyntheticPhoto(c.stored.width, c.stored.height, seed++), 85, c.scans, c.sample444)).string();
        const DisplayPicture p = LoadForDisplay(path, NaturalRequest(c.clip));
        ASSERT_TRUE(p.ok) << p.reason;
        EXPECT_EQ(p.natural, c.stored);
        EXPECT_EQ(p.box, c.stored);
        const int w = std::min(c.clip.width, c.stored.width), h = std::min(c.clip.height, c.stored.height);
        EXPECT_EQ(MaxChannelDifference(p.image, FullDecode(path).copy(0, 0, w, h)), 0);
    }
}

TEST(NaturalJpeg, EveryOrientationShowsTheTopLeftOfTheUprightPicture)
{
    // Odd sizes, so that the visible corner sits at every edge of the stored picture and partial
    // decoding has to skip rows and cut columns in the middle of a block.
    const struct {
        const char* name;
        Scans scans;
        bool sample444;
    } encodings[] = {{"420", Scans::Baseline, false}, {"444", Scans::Baseline, true},
                     {"progressive", Scans::Progressive, false}};
    TempDir dir;
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        const std::string stored = EncodeJpeg(SyntheticPhoto(517, 389, 3), 88, e.scans, e.sample444);
        const QImage upright1 = FullDecode(dir.write("o1.jpg", stored).string());
        for (int n = 1; n <= 8; ++n) {
            // Appended rather than "o" + ...: GCC 12 at -O3 warns (-Wrestrict) about the insertion.
            const std::string path = dir.write(std::string("o").append(std::to_string(n)).append(".jpg"),
                                               WithOrientation(stored, n)).string();
            const DisplayPicture p = LoadForDisplay(path, NaturalRequest({100, 61}));
            ASSERT_TRUE(p.ok) << p.reason;
            const Size natural = n >= 5 ? Size{389, 517} : Size{517, 389};
            EXPECT_EQ(p.natural, natural);
            EXPECT_EQ(MaxChannelDifference(p.image, Upright(upright1, n).copy(0, 0, 100, 61)), 0) << "orientation " << n;
        }
    }
}

TEST(NaturalJpeg, CornersOfEveryColourKindEqualAFullDecode)
{
    TempDir dir;
    for (const char* file : {"derived/grayscale.jpg", "derived/ycck_adobe.jpg", "derived/cmyk_adobe_transform0.jpg",
                             "upstream/testimgari.jpg", "derived/progressive.jpg", "derived/restart_markers.jpg"}) {
        const std::string bytes = ReadFile(Corpus(std::string("jpeg/") + file));
        const QImage stored = FullDecode(Corpus(std::string("jpeg/") + file));
        for (const int n : {3, 6}) {
            const std::string path = dir.write("turned.jpg", WithOrientation(bytes, n)).string();
            const DisplayPicture p = LoadForDisplay(path, NaturalRequest({61, 37}));
            ASSERT_TRUE(p.ok) << file << ": " << p.reason;
            EXPECT_EQ(MaxChannelDifference(p.image, Upright(stored, n).copy(0, 0, 61, 37)), 0) << file << " orientation " << n;
        }
    }
}

TEST(NaturalPicture, AtADevicePixelRatioCoversTheSameLogicalRegion)
{
    const DisplayPicture p = LoadForDisplay(Corpus("jpeg/upstream/testorig.jpg"),
                                            [] { auto r = NaturalRequest({100, 50}); r.devicePixelRatio = 2.0; return r; }());
    ASSERT_TRUE(p.ok) << p.reason;
    EXPECT_EQ(p.image.size(), QSize(200, 100));
    EXPECT_DOUBLE_EQ(p.image.devicePixelRatio(), 2.0);
    EXPECT_EQ(p.box, (Size{227, 149}));
}

// A 24-bit bitmap written here, bottom-up or top-down as asked.
std::string Bitmap24(const QImage& image, bool topDown, int width = -1)
{
    const int w = image.width(), h = image.height();
    const int stride = (w * 3 + 3) / 4 * 4;
    std::string b(54 + std::size_t(stride) * h, '\0');
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, std::uint32_t(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, std::uint32_t(width < 0 ? w : width), 4);
    put(22, std::uint32_t(topDown ? -h : h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y) {
        const int fileRow = topDown ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            const std::size_t at = 54 + std::size_t(fileRow) * stride + std::size_t(x) * 3;
            b[at] = char(qBlue(p));
            b[at + 1] = char(qGreen(p));
            b[at + 2] = char(qRed(p));
        }
    }
    return b;
}

TEST(Bitmap, StreamedFitAndVisibleRowsMatchTheWholePicture)
{
    TempDir dir;
    const QImage source = SyntheticPhoto(1203, 801, 11);
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const std::string path = dir.write(topDown ? "td.bmp" : "bu.bmp", Bitmap24(source, topDown)).string();
        EXPECT_EQ(MaxChannelDifference(FullDecode(path), source), 0);

        const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
        ASSERT_TRUE(fitted.ok) << fitted.reason;
        EXPECT_EQ(fitted.box, FitToBox({1203, 801}));
        EXPECT_LE(MaxChannelDifference(fitted.image, AreaAverage(source, fitted.box.width, fitted.box.height)), 1);

        const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
        ASSERT_TRUE(natural.ok) << natural.reason;
        EXPECT_EQ(MaxChannelDifference(natural.image, source.copy(0, 0, 385, 209)), 0);
    }
}

TEST(Bitmap, EveryGoodVariantReducesLikeItsWholePicture)
{
    // A small box forces the streamed area filter on every bit depth, RLE and row order.
    DisplayRequest small;
    small.fit = [](Size) { return Size{50, 23}; };
    for (const auto& entry : std::filesystem::directory_iterator(Corpus("bmpsuite/g"))) {
        const std::string path = entry.path().string();
        const DisplayPicture p = LoadForDisplay(path, small);
        ASSERT_TRUE(p.ok) << path << ": " << p.reason;
        EXPECT_LE(MaxChannelDifference(p.image, AreaAverage(FullDecode(path), 50, 23)), 1) << path;
    }
}

TEST(Bitmap, FittedByteSumsSpanManyRowsAndACutFileIsDamaged)
{
    // 1100 rows to 3 output rows: more rows to one output row than 16-bit sums can hold at once.
    TempDir dir;
    const QImage source = SyntheticPhoto(90, 1100, 4);
    DisplayRequest tiny;
    tiny.fit = [](Size) { return Size{4, 3}; };
    const std::string whole = Bitmap24(source, false);
    const DisplayPicture p = LoadForDisplay(dir.write("tall.bmp", whole).string(), tiny);
    ASSERT_TRUE(p.ok) << p.reason;
    EXPECT_LE(MaxChannelDifference(p.image, AreaAverage(source, 4, 3)), 1);

    // Rows of 270 bytes padded to 272: the last row stored may lack its padding, not its pixels.
    EXPECT_TRUE(LoadForDisplay(dir.write("unpadded.bmp", whole.substr(0, whole.size() - 2)).string(), tiny).ok);
    for (const std::size_t cut : {whole.size() - 3, whole.size() / 2}) {
        const DisplayPicture q = LoadForDisplay(dir.write("cut.bmp", whole.substr(0, cut)).string(), tiny);
        EXPECT_FALSE(q.ok);
        EXPECT_EQ(q.reason, "the bitmap is damaged (its pixel data ends early)");
    }
}

TEST(Failures, EachGivesOneShortReasonAndNoPicture)
{
    TempDir dir;
    dir.mkdir("Trip.jpg");
    const std::string png = [] {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes.toStdString();
    }();
    const std::string good = ReadFile(Corpus("jpeg/upstream/testorig.jpg"));
    const std::string fifo = (dir.path() / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir.path() / "gone.jpg").string(), "the file cannot be opened (No such file or directory)"},
        {(dir.path() / "Trip.jpg").string(), "it is a folder, not a picture file"},
        {fifo, "it is not a regular file"},
        {dir.write("empty.bmp", "").string(), "the file is empty"},
        {dir.write("photo.jpg", png).string(), "it is not a JPEG or bitmap picture"},
        {dir.write("text.bmp", "BMx").string(), "the bitmap is damaged (its header is cut off)"},
        {dir.write("zero.bmp", Bitmap24(QImage(3, 3, QImage::Format_RGB32), false, 0)).string(),
         "it has a width or height of 0 pixels"},
        {dir.write("cut.jpg", good.substr(0, good.size() / 2)).string(), "the file is damaged (Premature end of JPEG file)"},
    };
    int fitCalls = 0;
    DisplayRequest request = FittedRequest();
    request.fit = [&](Size natural) { ++fitCalls; return FitToBox(natural); };
    for (const auto& c : cases) {
        const DisplayPicture p = LoadForDisplay(c.path, request);
        EXPECT_FALSE(p.ok) << c.path;
        EXPECT_EQ(p.reason, c.reason) << c.path;
        EXPECT_TRUE(p.image.isNull()) << c.path;
    }
    // The cut JPEG's header is whole, so it alone reaches the fitting rule; a zero side never does.
    EXPECT_EQ(fitCalls, 1);
}

TEST(Failures, AProgressiveFileWithTooManyScansIsRefused)
{
    TempDir dir;
    const std::string path = dir.write("scans.jpg", EncodeJpeg(SyntheticPhoto(200, 120, 5), 80, Scans::ManyScans)).string();
    for (const DisplayRequest& request : {NaturalRequest(), FittedRequest()}) {
        const DisplayPicture p = LoadForDisplay(path, request);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.reason, "it has more than 100 progressive scans, more than the limit");
    }
}

TEST(Failures, AFittedSizeBeyondThePixelLimitIsRefused)
{
    DisplayRequest huge;
    huge.fit = [](Size) { return Size{60000, 60000}; };
    const DisplayPicture p = LoadForDisplay(Corpus("jpeg/upstream/testorig.jpg"), huge);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.reason, "it would be 60000 x 60000 pixels on the screen, more than the limit of 16 megapixels");
}

TEST(Failures, AnEmptyFittedSideStillGivesAPicture)
{
    // A very wide picture can be fitted to a height of 0; the window places the box as it is.
    DisplayRequest flat;
    flat.fit = [](Size) { return Size{383, 0}; };
    const DisplayPicture p = LoadForDisplay(Corpus("jpeg/upstream/testorig.jpg"), flat);
    ASSERT_TRUE(p.ok) << p.reason;
    EXPECT_EQ(p.box, (Size{383, 0}));
    EXPECT_EQ(p.image.size(), QSize(383, 1));
}

} // namespace
} // namespace orv14::picture_test
