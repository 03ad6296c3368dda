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

using orv14::testing::BmpOptions;
using orv14::testing::TempDir;

// A small baseline JPEG of odd size written into `dir`: 227 x 149, like the upstream test picture.
std::string SmallJpeg(const TempDir& dir, const std::string& name = "small.jpg")
{
    // Only the name varies between calls: the size and seed 101 are fixed, so two tests that call
    // this work on the same picture.
    return dir.write(name, EncodeJpeg(SyntheticPhoto(227, 149, 101))).string();
}

// A 24-bit bitmap of the picture, bottom-up or top-down as asked.
std::string Bitmap24(const QImage& image, bool topDown)
{
    BmpOptions options;
    options.topDown = topDown;
    return EncodeBmp(image, options);
}

// The reference for a fitted picture: everything decoded, turned upright, area-averaged.
QImage FittedReference(const std::string& path, Size device)
{
    // `device` is in device pixels, the box times the pixel ratio, so the result compares pixel
    // for pixel with the loaded image.
    return AreaAverage(FullDecode(path), device.width, device.height);
}

struct FittedCase {
    const char* name;
    // The size as encoded, before the orientation is applied. For orientations 5 to 8 the shown
    // picture has these sides swapped.
    Size stored;
    Scans scans;
    bool sample444;
    int orientation;
    double dpr;
};

// Each case follows one path: encode a photo, write it, load it fitted, then check the sizes in
// order from natural to box to device pixels before the pixels themselves. A wrong size is thus
// reported on its own and not just as a poor match.
TEST(FittedJpeg, HasTheExactBoxSizeAndMatchesAFullDecodeAreaAveraged)
{
    // The rows vary one thing at a time against the first, except the last, which joins a
    // progressive file, orientation 8 and a broken ratio. There 1920 x 1080 is stored, 1080 x 1920
    // is fitted, and the box is then multiplied by 1.5.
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
    // Each case takes the next seed, so no two show the same photo. A row put in the middle shifts
    // the seeds of the rows below it, and their measured match with them.
    unsigned seed = 1;
    for (const FittedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Orientation 1 is passed to the encoder as 0, the value the other tests use for the
        // unturned reference file.
        const std::string jpeg =
            EncodeJpeg(SyntheticPhoto(c.stored.width, c.stored.height, seed++),
                       {.quality = 90,
                        .scans = c.scans,
                        .sampling = c.sample444 ? Sampling::S444 : Sampling::S420,
                        .orientation = c.orientation == 1 ? 0 : c.orientation});
        const std::string path = dir.write(std::string(c.name) + ".jpg", jpeg).string();

        const DisplayPicture p = LoadForDisplay(path, FittedRequest(c.dpr));
        // ASSERT leaves the whole test, not just this turn of the loop, so the cases after a
        // refused picture are not run.
        ASSERT_TRUE(p.ok) << p.reason;
        // Orientations 5 to 8 swap the axes: 1920 x 1080 stored with orientation 6 has a natural
        // size of 1080 x 1920, and the box must be computed from that.
        const Size natural = c.orientation >= 5 ? Size{c.stored.height, c.stored.width} : c.stored;
        EXPECT_EQ(p.natural, natural);
        EXPECT_EQ(p.box, FitToBox(natural));
        // Each side is rounded on its own, halves away from zero: a side of 207 at ratio 1.5 is
        // 310.5 and becomes 311. Truncating would give 310 and fail the size checks.
        const Size device{int(std::lround(p.box.width * c.dpr)),
                          int(std::lround(p.box.height * c.dpr))};
        EXPECT_EQ(p.image.width(), device.width);
        EXPECT_EQ(p.image.height(), device.height);
        EXPECT_DOUBLE_EQ(p.image.devicePixelRatio(), c.dpr);
        // Closeness and not equality, because a JPEG decoded at a reduced scale does not give the
        // exact averages of the full picture. With a peak of 255, 45 dB is a root mean square
        // error of about 1.4 levels.
        EXPECT_GE(Psnr(p.image, FittedReference(path, device)), 45.0);
    }
}

TEST(FittedJpeg, ProgressiveFileCutAfterItsDcScanStillShowsFittedButNotAtNaturalSize)
{
    // Fitted at 1/8, only the first scan is read, so a cut in a later one is never met; at its
    // own size every scan is needed and the cut is reported.
    const std::string jpeg =
        EncodeJpeg(SyntheticPhoto(3000, 2000, 7), {.quality = 90, .scans = Scans::Progressive});
    // Finds the second start-of-scan marker, FF DA. Coded scan data never holds that pair by
    // chance, since an FF there is followed by 00 or a restart marker. The loop stops only on the
    // second find, so the file must have two scans. The increment still runs after that find,
    // which leaves `sos` on the DA byte.
    std::size_t sos = 0;
    for (int found = 0; found < 2; ++sos)
        if (static_cast<unsigned char>(jpeg[sos]) == 0xFF
            && static_cast<unsigned char>(jpeg[sos + 1]) == 0xDA)
            ++found;
    TempDir dir;
    // Keeps the whole first scan, the second marker and 299 bytes after it, so the cut falls in
    // the second scan.
    const std::string path = dir.write("cut.jpg", jpeg.substr(0, sos + 300)).string();
    const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
    ASSERT_TRUE(fitted.ok) << fitted.reason;
    // The reference needs the uncut file: a full decode reads every scan and would meet the cut.
    const std::string whole = dir.write("whole.jpg", jpeg).string();
    EXPECT_GE(Psnr(fitted.image, FittedReference(whole, FitToBox({3000, 2000}))), 45.0);
    const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
    EXPECT_FALSE(natural.ok);
    EXPECT_EQ(natural.reason, "the file is damaged (Premature end of JPEG file)");
}

// Enlarging is held to Qt's smooth scaling with no difference allowed, unlike shrinking, which is
// compared with an area average under a tolerance.
TEST(FittedPicture, SmallerThanTheBoxIsEnlargedSmoothly)
{
    TempDir dir;
    const std::string path = SmallJpeg(dir);
    const DisplayPicture p = LoadForDisplay(path, FittedRequest());
    ASSERT_TRUE(p.ok) << p.reason;
    const Size box = FitToBox({227, 149});
    EXPECT_EQ(p.box, box);
    // The box already has its proportions, rounded to whole pixels. Keeping the aspect ratio here
    // could make Qt round a side again and return another size than the box.
    const QImage expected = FullDecode(path).scaled(box.width, box.height, Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation);
    EXPECT_EQ(MaxChannelDifference(p.image, expected), 0);
}

// The natural size and the box stay those of the whole picture, whatever the clip; only the image
// is cut down to what can be seen.
TEST(NaturalJpeg, VisibleRegionEqualsTheTopLeftOfAFullDecode)
{
    TempDir dir;
    const struct {
        const char* name;
        Size stored;
        Scans scans;
        bool sample444;
        // In 4:2:0 two columns and two rows share one colour sample, so the odd clip of 383 x 207
        // ends halfway through a pair both ways, where a partial decode can easily differ from a
        // full one.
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
        const std::string path =
            dir.write(std::string(c.name) + ".jpg",
                      EncodeJpeg(SyntheticPhoto(c.stored.width, c.stored.height, seed++),
                                 {.quality = 85,
                                  .scans = c.scans,
                                  .sampling = c.sample444 ? Sampling::S444 : Sampling::S420}))
                .string();
        const DisplayPicture p = LoadForDisplay(path, NaturalRequest(c.clip));
        ASSERT_TRUE(p.ok) << p.reason;
        EXPECT_EQ(p.natural, c.stored);
        EXPECT_EQ(p.box, c.stored);
        // The image never reaches past the picture: 300 x 1000 under a clip of 385 x 209 gives 300
        // x 209, and 123 x 77 is shown whole.
        const int w = std::min(c.clip.width, c.stored.width),
                  h = std::min(c.clip.height, c.stored.height);
        // No scaling takes part at ratio 1, so even one level of difference means that the partial
        // decode went wrong.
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
        Sampling sampling;
    } encodings[] = {{"420", Scans::Baseline, Sampling::S420},
                     {"444", Scans::Baseline, Sampling::S444},
                     {"progressive", Scans::Progressive, Sampling::S420}};
    TempDir dir;
    // 517 and 389 both leave 5 over when divided by 8 or 16. With orientation 3 the visible 100 x
    // 61 corner is stored columns 417 to 516 and rows 328 to 388, and column 417 is the second of
    // its block.
    const QImage photo = SyntheticPhoto(517, 389, 3);
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        JpegOptions options{.quality = 88, .scans = e.scans, .sampling = e.sampling};
        // The unturned file is encoded before the inner loop sets an orientation. Both sides of
        // the comparison then carry the same coding loss, and turning the decoded reference in
        // memory must give exactly the loaded corner.
        const QImage upright1 =
            FullDecode(dir.write("o0.jpg", EncodeJpeg(photo, options)).string());
        for (int n = 1; n <= 8; ++n) {
            options.orientation = n;
            // Appended rather than "o" + ...: GCC 12 at -O3 warns (-Wrestrict) about the insertion.
            const std::string path =
                dir.write(std::string("o").append(std::to_string(n)).append(".jpg"),
                          EncodeJpeg(photo, options))
                    .string();
            // The clip counts in the upright picture. For orientation 6 its 100 columns are the
            // last 100 stored rows, and its 61 rows are the first 61 stored columns.
            const DisplayPicture p = LoadForDisplay(path, NaturalRequest({100, 61}));
            ASSERT_TRUE(p.ok) << p.reason;
            const Size natural = n >= 5 ? Size{389, 517} : Size{517, 389};
            EXPECT_EQ(p.natural, natural);
            EXPECT_EQ(MaxChannelDifference(p.image, Upright(upright1, n).copy(0, 0, 100, 61)), 0)
                << "orientation " << n;
        }
    }
}

// Compares a corner with the whole for the same encoding, so it holds whatever colours the
// encoding itself loses. Fields a row doesn't name keep their defaults.
TEST(NaturalJpeg, CornersOfEveryColourKindEqualAFullDecode)
{
    using orv14::testing::JpegColour;
    const struct {
        const char* name;
        JpegOptions options;
    } kinds[] = {
        {"grayscale", {.colour = JpegColour::Grayscale}},
        {"adobe_ycck", {.colour = JpegColour::AdobeYcck}},
        {"adobe_cmyk", {.colour = JpegColour::AdobeCmyk}},
        {"arithmetic", {.arithmetic = true}},
        {"progressive_422", {.scans = Scans::Progressive, .sampling = Sampling::S422}},
        {"restart_markers", {.restartRows = 1}},
    };
    TempDir dir;
    const QImage photo = SyntheticPhoto(227, 149, 17);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A copy, because the table is const and the orientation changes below. The reference is
        // encoded first, while the orientation is still unset.
        JpegOptions options = kind.options;
        const QImage stored =
            FullDecode(dir.write("stored.jpg", EncodeJpeg(photo, options)).string());
        ASSERT_FALSE(stored.isNull());
        // Orientation 3 shows the stored bottom right corner and 6 the bottom left, so both must
        // get past the upper rows first: with 3 the region starts at row 112 of 149, with 6 at row
        // 88.
        for (const int n : {3, 6}) {
            options.orientation = n;
            const std::string path = dir.write("turned.jpg", EncodeJpeg(photo, options)).string();
            const DisplayPicture p = LoadForDisplay(path, NaturalRequest({61, 37}));
            ASSERT_TRUE(p.ok) << p.reason;
            EXPECT_EQ(MaxChannelDifference(p.image, Upright(stored, n).copy(0, 0, 61, 37)), 0)
                << "orientation " << n;
        }
    }
}

TEST(NaturalPicture, AtADevicePixelRatioCoversTheSameLogicalRegion)
{
    TempDir dir;
    // The lambda is called on the spot, to change one field of the request within the argument.
    // The clip of 100 x 50 is in logical pixels, so at ratio 2 the image has 200 x 100 device
    // pixels, while the box stays in logical ones.
    const DisplayPicture p = LoadForDisplay(SmallJpeg(dir), [] {
        auto r = NaturalRequest({100, 50});
        r.devicePixelRatio = 2.0;
        return r;
    }());
    ASSERT_TRUE(p.ok) << p.reason;
    EXPECT_EQ(p.image.size(), QSize(200, 100));
    EXPECT_DOUBLE_EQ(p.image.devicePixelRatio(), 2.0);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(p.box, (Size{227, 149}));
}

TEST(Bitmap, StreamedFitAndVisibleRowsMatchTheWholePicture)
{
    TempDir dir;
    const QImage source = SyntheticPhoto(1203, 801, 11);
    // The file's row order must not show in the result: bottom-up, the visible top rows are the
    // last ones stored.
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const std::string path =
            dir.write(topDown ? "td.bmp" : "bu.bmp", Bitmap24(source, topDown)).string();
        // A bitmap loses nothing, so the full decode must equal the source. Once that holds,
        // `source` itself serves as the reference below.
        EXPECT_EQ(MaxChannelDifference(FullDecode(path), source), 0);

        const DisplayPicture fitted = LoadForDisplay(path, FittedRequest());
        ASSERT_TRUE(fitted.ok) << fitted.reason;
        EXPECT_EQ(fitted.box, FitToBox({1203, 801}));
        // One level is left for rounding in the averages; the natural-size check below allows
        // none.
        EXPECT_LE(MaxChannelDifference(fitted.image,
                                       AreaAverage(source, fitted.box.width, fitted.box.height)),
                  1);

        const DisplayPicture natural = LoadForDisplay(path, NaturalRequest());
        ASSERT_TRUE(natural.ok) << natural.reason;
        EXPECT_EQ(MaxChannelDifference(natural.image, source.copy(0, 0, 385, 209)), 0);
    }
}

TEST(Bitmap, FittedByteSumsSpanManyRowsAndACutFileIsDamaged)
{
    // 1100 rows to 3 output rows: more rows to one output row than 16-bit sums can hold at once.
    TempDir dir;
    // About 367 rows fall on each output row, and 257 rows of value 255 already add up to 65535,
    // the most a 16-bit sum holds. Fewer rows, such as 600, would not get past that.
    const QImage source = SyntheticPhoto(90, 1100, 4);
    DisplayRequest tiny;
    // Ignores the natural size and its proportions, so that the rows per output row are set by the
    // test alone.
    tiny.fit = [](Size) { return Size{4, 3}; };
    const std::string whole = Bitmap24(source, false);
    const DisplayPicture p = LoadForDisplay(dir.write("tall.bmp", whole).string(), tiny);
    ASSERT_TRUE(p.ok) << p.reason;
    EXPECT_LE(MaxChannelDifference(p.image, AreaAverage(source, 4, 3)), 1);

    // Rows of 270 bytes padded to 272: the last row stored may lack its padding, not its pixels.
    EXPECT_TRUE(
        LoadForDisplay(dir.write("unpadded.bmp", whole.substr(0, whole.size() - 2)).string(), tiny)
            .ok);
    // Cutting 3 bytes takes the 2 of padding and 1 of the last pixel, the smallest cut that must
    // be refused; the half cut loses whole rows.
    for (const std::size_t cut : {whole.size() - 3, whole.size() / 2}) {
        const DisplayPicture q =
            LoadForDisplay(dir.write("cut.bmp", whole.substr(0, cut)).string(), tiny);
        EXPECT_FALSE(q.ok);
        EXPECT_EQ(q.reason, "the bitmap is damaged (its pixel data ends early)");
    }
}

TEST(Failures, EachGivesOneShortReasonAndNoPicture)
{
    TempDir dir;
    dir.mkdir("Trip.jpg");
    // A real PNG, made in memory and later written under a .jpg name, to show that the content
    // decides and not the extension.
    const std::string png = [] {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes.toStdString();
    }();
    const std::string good = EncodeJpeg(SyntheticPhoto(227, 149, 101));
    // Nothing ever writes to this pipe, so a loader that opened it for reading in the ordinary
    // blocking way would hang here instead of giving a reason.
    const std::string fifo = (dir.path() / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The files are written while the table is built. "BMx" has the two letters that mark a bitmap
    // and so gets a bitmap's reason, not the one for unknown content. The pixels of zero.bmp are
    // never set, as only its declared width matters.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir.path() / "gone.jpg").string(),
         "the file cannot be opened (No such file or directory)"},
        {(dir.path() / "Trip.jpg").string(), "it is a folder, not a picture file"},
        {fifo, "it is not a regular file"},
        {dir.write("empty.bmp", "").string(), "the file is empty"},
        {dir.write("photo.jpg", png).string(), "it is not a JPEG or bitmap picture"},
        {dir.write("text.bmp", "BMx").string(), "the bitmap is damaged (its header is cut off)"},
        {dir.write("zero.bmp", EncodeBmp(QImage(3, 3, QImage::Format_RGB32), {.declaredWidth = 0}))
             .string(),
         "it has a width or height of 0 pixels"},
        {dir.write("cut.jpg", good.substr(0, good.size() / 2)).string(),
         "the file is damaged (Premature end of JPEG file)"},
    };
    int fitCalls = 0;
    DisplayRequest request = FittedRequest();
    // Holds `fitCalls` by reference, so the request must not be used after this test ends.
    request.fit = [&](Size natural) {
        ++fitCalls;
        return FitToBox(natural);
    };
    for (const auto& c : cases) {
        const DisplayPicture p = LoadForDisplay(c.path, request);
        EXPECT_FALSE(p.ok) << c.path;
        EXPECT_EQ(p.reason, c.reason) << c.path;
        // A refusal hands out no partial image, not even for the JPEG whose first half is present.
        EXPECT_TRUE(p.image.isNull()) << c.path;
    }
    // The cut JPEG's header is whole, so it alone reaches the fitting rule; a zero side never does.
    EXPECT_EQ(fitCalls, 1);
}

TEST(Failures, AProgressiveFileWithTooManyScansIsRefused)
{
    TempDir dir;
    const std::string path = dir.write("scans.jpg",
                                       EncodeJpeg(SyntheticPhoto(200, 120, 5),
                                                  {.quality = 80, .scans = Scans::ManyScans}))
                                 .string();
    // The limit holds for both kinds of request. The loop variable can be a reference because the
    // list lives until the loop ends.
    for (const DisplayRequest& request : {NaturalRequest(), FittedRequest()}) {
        const DisplayPicture p = LoadForDisplay(path, request);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.reason, "it has more than 100 progressive scans, more than the limit");
    }
}

TEST(Failures, AFittedSizeBeyondThePixelLimitIsRefused)
{
    DisplayRequest huge;
    // 3.6 thousand million pixels, beyond what a 32-bit int holds, from a source of only 227 x
    // 149: it is the size on the screen that is refused here, not the size of the file's picture.
    huge.fit = [](Size) { return Size{60000, 60000}; };
    TempDir dir;
    const DisplayPicture p = LoadForDisplay(SmallJpeg(dir), huge);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(
        p.reason,
        "it would be 60000 x 60000 pixels on the screen, more than the limit of 16 megapixels");
}

TEST(Failures, ThePixelLimitIsTheRequests)
{
    // A 100 x 50 picture against a limit at its size and one pixel below, as the fuzz targets
    // lower it; at its own size on a screen of ratio 2 it takes four times as many.
    TempDir dir;
    const QImage photo = SyntheticPhoto(100, 50, 3);
    const std::string jpeg = dir.write("limit.jpg", EncodeJpeg(photo)).string();
    const std::string bmp = dir.write("limit.bmp", EncodeBmp(photo)).string();
    struct Case {
        const char* name;
        std::string path;
        DisplayRequest request;
        const char* reason; // the start of it; nullptr: it shows
    };
    // Takes the request by value and returns the changed copy, so each row of the table has its
    // own limit and ratio.
    const auto limited = [](DisplayRequest r, std::int64_t maxPixels, double dpr = 1.0) {
        r.maxPixels = maxPixels;
        r.devicePixelRatio = dpr;
        return r;
    };
    // The last row passes the check on the picture, 5000 pixels against 5000, and fails the one on
    // the screen size, 200 x 100 = 20000. The wording tells the two apart: "it is" against "it
    // would be".
    const Case cases[] = {
        {"JPEG at the limit", jpeg, limited(NaturalRequest(), 5000), nullptr},
        {"JPEG above it", jpeg, limited(NaturalRequest(), 4999),
         "it is 100 x 50 pixels, more than the limit of "},
        {"bitmap fitted, at the limit", bmp, limited(FittedRequest(), 5000), nullptr},
        {"bitmap fitted, above it", bmp, limited(FittedRequest(), 4999),
         "it is 100 x 50 pixels, more than the limit of "},
        {"JPEG at its own size, ratio 2", jpeg, limited(NaturalRequest(), 5000, 2.0),
         "it would be 200 x 100 pixels on the screen, more than the limit of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayPicture p = LoadForDisplay(c.path, c.request);
        if (c.reason == nullptr) {
            EXPECT_TRUE(p.ok) << p.reason;
            EXPECT_EQ(p.natural, (Size{100, 50}));
        } else {
            EXPECT_FALSE(p.ok);
            // Only the start is compared, as the text goes on with the limit, which differs
            // between the rows.
            EXPECT_TRUE(p.reason.starts_with(c.reason)) << p.reason;
        }
    }
}

TEST(Failures, AnEmptyFittedSideStillGivesAPicture)
{
    // A very wide picture can be fitted to a height of 0; the window places the box as it is.
    DisplayRequest flat;
    flat.fit = [](Size) { return Size{383, 0}; };
    TempDir dir;
    const DisplayPicture p = LoadForDisplay(SmallJpeg(dir), flat);
    ASSERT_TRUE(p.ok) << p.reason;
    EXPECT_EQ(p.box, (Size{383, 0}));
    // A QImage with a side of 0 is null, so the image gets one row although the box keeps its
    // height of 0.
    EXPECT_EQ(p.image.size(), QSize(383, 1));
}

} // namespace
} // namespace orv14::picture_test
