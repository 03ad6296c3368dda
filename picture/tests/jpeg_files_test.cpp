// JPEGs of every kind the loader meets, made here with libjpeg's compressor and damaged byte by
// byte: each through the loader in every way it can be asked for, and the pixels of those that
// show against the picture they were made from or against Qt's reading of the same file.

#include "picture/jpeg_internal.h"
#include "picture/tests/test_images.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace orv14::picture_test {
namespace {

using orv14::testing::JpegColour;
using orv14::testing::TempDir;

// Each entry of one table pairs a file name with a recipe for its bytes and the outcome expected
// of the loader. The fixture runs every recipe once and writes the files to a temporary folder,
// and its tests look them up there by name. One test reads markers in the raw bytes to prove that
// the recipes produced the intended kinds. The others decode the files and compare pixels with the
// source photo, with Qt's decode or with the decode of a sibling file. The two tests outside the
// fixture build their own input.
const Size kStored{227, 149}; // odd in both sides, so blocks and MCUs are cut at the edges
// Orientations 5 to 8 include a quarter turn, so the size expected on screen has its sides
// swapped.
const Size kTurned{149, 227};

// Built on the first call and shared after that. The encoder's input and the reference for the
// pixel comparisons have to be the same picture.
const QImage& Photo()
{
    static const QImage photo = SyntheticPhoto(kStored.width, kStored.height, 1);
    return photo;
}

// With no options this gives a baseline 4:2:0 file, which most of the damaged variants start from.
std::string Jpeg(const JpegOptions& options = {})
{
    return EncodeJpeg(Photo(), options);
}

// The headers are at the front and survive the cut, so the size can still be read and the data
// runs out in the middle of the picture.
std::string HalfOf(const std::string& bytes)
{
    return bytes.substr(0, bytes.size() / 2);
}

// An XMP packet's APP1 segment first, then two Exif blocks, for orientation 6 and then 3: the
// first Exif block decides.
std::string ExifBehindXmp()
{
    // The inner call's orientation 3 ends up behind the outer call's 6, so the order of nesting
    // decides which block is met first.
    const std::string exif =
        orv14::testing::WithExifOrientation(orv14::testing::WithExifOrientation(Jpeg(), 3), 6);
    // The length is given because the identifier ends in a zero byte: 28 characters and the zero
    // make 29. Built from the bare literal, the string would stop before it.
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";
    // A segment's length counts its own two bytes but not the marker: 29 + 12 + 2 = 43, written
    // high byte first as 0x00 0x2B.
    const std::size_t length = xmp.size() + 2;
    // The first two bytes are the start-of-image marker, which has to stay in front, so the new
    // segment goes in right behind it.
    return exif.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + xmp
        + exif.substr(2);
}

struct JpegFile {
    // Serves as the file name without its extension and as the label in failure messages, so it
    // must be unique in the table.
    const char* name;
    std::function<std::string()> make;
    // A null reason stands for a file that shows. The half baseline file has both a size and a
    // reason, since part of it can be shown, while the half progressive one has a reason alone.
    Outcome outcome;
};

const char* const kDamagedEnd = "the file is damaged (Premature end of JPEG file)";
// 65500 x 65500 is 4,290,250,000 pixels, about 27 times the limit. The product is also too big for
// a signed 32-bit integer, so it has to be counted in a wider type.
const char* const kTooLarge = "65500 x 65500 pixels, more than the limit of 160 megapixels";

const std::vector<JpegFile>& Files()
{
    static const std::vector<JpegFile> files = {
        {"baseline_420", [] { return Jpeg(); }, {kStored, nullptr}},
        {"baseline_422", [] { return Jpeg({.sampling = Sampling::S422}); }, {kStored, nullptr}},
        {"baseline_444", [] { return Jpeg({.sampling = Sampling::S444}); }, {kStored, nullptr}},
        {"progressive", [] { return Jpeg({.scans = Scans::Progressive}); }, {kStored, nullptr}},
        {"progressive_444",
         [] { return Jpeg({.scans = Scans::Progressive, .sampling = Sampling::S444}); },
         {kStored, nullptr}},
        {"grayscale", [] { return Jpeg({.colour = JpegColour::Grayscale}); }, {kStored, nullptr}},
        {"restart_markers", [] { return Jpeg({.restartRows = 1}); }, {kStored, nullptr}},
        {"arithmetic", [] { return Jpeg({.arithmetic = true}); }, {kStored, nullptr}},
        {"adobe_cmyk", [] { return Jpeg({.colour = JpegColour::AdobeCmyk}); }, {kStored, nullptr}},
        {"adobe_ycck", [] { return Jpeg({.colour = JpegColour::AdobeYcck}); }, {kStored, nullptr}},
        {"adobe_ycck_progressive",
         [] { return Jpeg({.scans = Scans::Progressive, .colour = JpegColour::AdobeYcck}); },
         {kStored, nullptr}},
        {"exif_orientation_1", [] { return Jpeg({.orientation = 1}); }, {kStored, nullptr}},
        {"exif_orientation_2", [] { return Jpeg({.orientation = 2}); }, {kStored, nullptr}},
        {"exif_orientation_3", [] { return Jpeg({.orientation = 3}); }, {kStored, nullptr}},
        {"exif_orientation_4", [] { return Jpeg({.orientation = 4}); }, {kStored, nullptr}},
        {"exif_orientation_5", [] { return Jpeg({.orientation = 5}); }, {kTurned, nullptr}},
        {"exif_orientation_6", [] { return Jpeg({.orientation = 6}); }, {kTurned, nullptr}},
        {"exif_orientation_7", [] { return Jpeg({.orientation = 7}); }, {kTurned, nullptr}},
        {"exif_orientation_8", [] { return Jpeg({.orientation = 8}); }, {kTurned, nullptr}},
        {"exif_behind_xmp", ExifBehindXmp, {kTurned, nullptr}},
        {"truncated_half", [] { return HalfOf(Jpeg()); }, {kStored, kDamagedEnd, true}},
        {"truncated_progressive_half",
         [] { return HalfOf(Jpeg({.scans = Scans::Progressive})); },
         {{}, kDamagedEnd}},
        {"truncated_in_header",
         [] { return Jpeg().substr(0, 100); },
         {{}, "the file is damaged (JPEG datastream contains no image)"}},
        {"no_eoi",
         [] {
             const std::string j = Jpeg();
             // Only the two-byte end-of-image marker is cut off. All the scan data is still there,
             // so the picture is expected whole and without a notice.
             return j.substr(0, j.size() - 2);
         },
         {kStored, nullptr}},
        {"empty", [] { return std::string(); }, {{}, "the file is empty"}},
        {"extraneous_bytes",
         [] {
             // The nine bytes include a zero at each end, hence the explicit length. None of them
             // is 0xFF, so they cannot be taken for the start of a marker.
             return orv14::testing::WithBytesBeforeSegment(Jpeg(), 2,
                                                           std::string("\0GARBAGE\0", 9));
         },
         {kStored, nullptr}},
        {"wrong_rst_marker",
         [] { return orv14::testing::WithRestartRenumbered(Jpeg({.restartRows = 1}), 4, 3); },
         {kStored, nullptr}},
        {"bitflips_in_scan",
         [] { return orv14::testing::WithScanBitsFlipped(Jpeg(), 16); },
         {kStored, nullptr}},
        {"precision_12",
         [] { return orv14::testing::WithJpegPrecision(Jpeg(), 12); },
         {{}, "precision that cannot be shown (Unsupported JPEG data precision 12)"}},
        {"dims_65535x65535",
         [] { return orv14::testing::WithJpegSize(Jpeg(), 65535, 65535); },
         {{}, "more than 65500 pixels wide or high"}},
        {"dims_0x149",
         [] { return orv14::testing::WithJpegSize(Jpeg(), 0, 149); },
         {{}, "width or height of 0 pixels"}},
        {"dims_65500x65500_baseline",
         [] { return orv14::testing::WithJpegSize(Jpeg(), 65500, 65500); },
         {{}, kTooLarge}},
        {"dims_65500x65500_progressive",
         [] {
             // The same size as in the baseline row above, with the same reason expected: the
             // pixel limit must not depend on the kind of scan.
             return orv14::testing::WithJpegSize(Jpeg({.scans = Scans::Progressive}), 65500, 65500);
         },
         {{}, kTooLarge}},
    };
    return files;
}

// Every file made once, for all the tests of this file.
class JpegFiles : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. The tests only read the
    // files, so they can share them and run in any order.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        for (const JpegFile& f : Files())
            dir_->write(std::string(f.name) + ".jpg", f.make());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // Takes a name from the table, without the extension. It goes through dir_, so it works only
    // between the suite's set-up and its tear-down.
    static std::string Path(const std::string& name)
    {
        return (dir_->path() / (name + ".jpg")).string();
    }

    static TempDir* dir_;
};

TempDir* JpegFiles::dir_ = nullptr;

// The files are what their names say, so that no test here passes on a plain baseline file.
TEST_F(JpegFiles, AreOfTheKindTheirNamesSay)
{
    using orv14::testing::FindJpegMarker;
    using orv14::testing::FindRestartMarker;
    const auto bytes = [](const char* name) { return ReadWholeFile(Path(name)); };
    const auto has = [](const std::string& jpeg, unsigned char code) {
        return FindJpegMarker(jpeg, code) != std::string::npos;
    };
    // Sampling factors of the frame header's first component, as h * 16 + v.
    const auto lumaSampling = [](const std::string& jpeg) {
        // From the marker's first byte come marker (2), length (2), precision (1), height (2),
        // width (2), component count (1) and component id (1), which puts the sampling byte at
        // offset 11. A file without a baseline frame gives -1 and matches no expected value.
        const std::size_t sof = FindJpegMarker(jpeg, 0xC0);
        return sof == std::string::npos ? -1 : int(static_cast<unsigned char>(jpeg[sof + 11]));
    };
    const auto components = [](const std::string& jpeg, unsigned char sofCode) {
        const std::size_t sof = FindJpegMarker(jpeg, sofCode);
        return sof == std::string::npos ? -1 : int(static_cast<unsigned char>(jpeg[sof + 9]));
    };
    // 0x22 is 2 * 16 + 2: luma is sampled twice as densely as chroma both ways. In 0x21 it is so
    // across only, and in 0x11 not at all.
    EXPECT_EQ(lumaSampling(bytes("baseline_420")), 0x22);
    EXPECT_EQ(lumaSampling(bytes("baseline_422")), 0x21);
    EXPECT_EQ(lumaSampling(bytes("baseline_444")), 0x11);
    EXPECT_TRUE(has(bytes("progressive"), 0xC2));
    EXPECT_NE(FindJpegMarker(bytes("progressive"), 0xDA, 5), std::string::npos) << "several scans";
    EXPECT_EQ(components(bytes("grayscale"), 0xC0), 1);
    EXPECT_NE(FindRestartMarker(bytes("restart_markers"), 8), std::string::npos);
    // 0xC9 opens a sequential frame with arithmetic coding; a Huffman-coded baseline file would
    // have 0xC0 instead.
    EXPECT_TRUE(has(bytes("arithmetic"), 0xC9));
    for (const char* name : {"adobe_cmyk", "adobe_ycck"}) {
        const std::string jpeg = bytes(name);
        EXPECT_EQ(components(jpeg, 0xC0), 4) << name;
        const std::size_t adobe = FindJpegMarker(jpeg, 0xEE);
        // Has to stop the test here: npos + 4 wraps round to 3, and the checks below would read
        // unrelated bytes.
        ASSERT_NE(adobe, std::string::npos) << name;
        EXPECT_EQ(jpeg.substr(adobe + 4, 5), "Adobe");
        // The transform byte follows marker, length, the five letters, a version and two flag
        // words: 2 + 2 + 5 + 2 + 4 = 15. A value of 0 means plain CMYK and 2 means YCCK. The name
        // is wrapped in a string so that text is compared, not pointers.
        EXPECT_EQ(int(jpeg[adobe + 15]), name == std::string("adobe_cmyk") ? 0 : 2)
            << name << ": transform";
    }
    for (int n = 1; n <= 8; ++n) {
        const std::string jpeg = bytes(("exif_orientation_" + std::to_string(n)).c_str());
        const std::size_t app1 = FindJpegMarker(jpeg, 0xE1);
        ASSERT_NE(app1, std::string::npos);
        EXPECT_EQ(jpeg.substr(app1 + 4, 6), std::string("Exif\0\0", 6));
    }
    // The marker must be at the same place in both files while the bytes differ, which shows that
    // it was renumbered and not moved or removed.
    EXPECT_EQ(FindRestartMarker(bytes("wrong_rst_marker"), 4),
              FindRestartMarker(bytes("restart_markers"), 4));
    EXPECT_NE(bytes("wrong_rst_marker"), bytes("restart_markers"));
    // Equal length with different content: bits were changed and nothing was cut or inserted.
    EXPECT_EQ(bytes("bitflips_in_scan").size(), bytes("baseline_420").size());
    EXPECT_NE(bytes("bitflips_in_scan"), bytes("baseline_420"));
}

TEST_F(JpegFiles, EachShowsOrGivesItsReasonInEveryMode)
{
    for (const JpegFile& f : Files()) {
        SCOPED_TRACE(f.name);
        ExpectOutcomeInEveryMode(Path(f.name), f.outcome);
    }
}

TEST_F(JpegFiles, PixelsEqualTheSameLibraryDecodingThroughQt)
{
    // The four-component files are left out because their own test allows a difference of one
    // level, while here it must be zero.
    for (const char* name :
         {"baseline_420", "baseline_422", "baseline_444", "progressive", "progressive_444",
          "grayscale", "restart_markers", "arithmetic", "bitflips_in_scan"}) {
        const QImage ours = FullDecode(Path(name));
        EXPECT_EQ(MaxChannelDifference(ours, QtDecode(Path(name))), 0) << name;
        // Both could be wrong alike; the picture it was made from keeps them honest.
        if (name != std::string("grayscale")) {
            // At a peak of 255, 30 dB is a root-mean-square error of about 8 levels. The grayscale
            // file is skipped because it has no colour left to compare with the photo.
            EXPECT_GE(Psnr(ours, Photo()), 30.0) << name;
        }
    }
}

TEST_F(JpegFiles, GrayscaleHasEqualChannels)
{
    const QImage gray = FullDecode(Path("grayscale"));
    // A null image has no rows, so without this check the loops would run zero times and the test
    // would pass.
    ASSERT_FALSE(gray.isNull());
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x) {
            const QRgb p = gray.pixel(x, y);
            // An assertion that returns reports the first bad pixel alone, not up to 227 x 149 =
            // 33,823 of them.
            ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
        }
}

TEST_F(JpegFiles, InvertedAdobeCmykAndYcckShowTheOriginalColours)
{
    // Stored Photoshop-style (255 is no ink): read as plain values they would come out near black
    // or in negative colours, far from the picture.
    for (const char* name : {"adobe_cmyk", "adobe_ycck", "adobe_ycck_progressive"}) {
        const QImage shown = FullDecode(Path(name));
        EXPECT_LT(MeanChannelDifference(shown, Photo()), 3.0) << name;
        EXPECT_LE(MaxChannelDifference(shown, QtDecode(Path(name))), 1) << name;
    }
}

TEST_F(JpegFiles, DamageThatLeavesThePictureWholeShowsItUnchanged)
{
    const QImage original = FullDecode(Path("baseline_420"));
    const QImage withRestarts = FullDecode(Path("restart_markers"));
    // Each damaged file is compared with the decode of the file it was made from, so the one with
    // the wrong restart marker needs the restart file as its reference. The map holds pointers, so
    // both images must outlive it.
    const std::map<std::string, const QImage*> cases = {{"no_eoi", &original},
                                                        {"extraneous_bytes", &original},
                                                        {"wrong_rst_marker", &withRestarts}};
    for (const auto& [name, reference] : cases)
        EXPECT_EQ(MaxChannelDifference(FullDecode(Path(name)), *reference), 0) << name;
}

TEST_F(JpegFiles, TruncatedPictureShowsWhereItsVisiblePartIsWhole)
{
    // Only the top rows are visible, and they are all in the file: nothing is missing on screen.
    const DisplayPicture top = LoadForDisplay(Path("truncated_half"), NaturalRequest({300, 16}));
    ASSERT_TRUE(top.ok) << top.reason;
    EXPECT_EQ(MaxChannelDifference(top.image,
                                   FullDecode(Path("baseline_420")).copy(0, 0, kStored.width, 16)),
              0);
}

TEST_F(JpegFiles, EveryOrientationGivesTheUprightPicture)
{
    // The orientation files hold the same coded pixels as this one, so rearranging its decode
    // gives the exact expected result and no tolerance is needed.
    const QImage stored = FullDecode(Path("baseline_420"));
    ASSERT_FALSE(stored.isNull());
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(MaxChannelDifference(FullDecode(Path("exif_orientation_" + std::to_string(n))),
                                       Upright(stored, n)),
                  0)
            << "orientation " << n;
    // Were the second Exif block to win, the result would be 227 x 149 instead of 149 x 227.
    EXPECT_EQ(MaxChannelDifference(FullDecode(Path("exif_behind_xmp")), Upright(stored, 6)), 0);
}

TEST(JpegNamedAsBitmapAndBack, IsReadByItsContent)
{
    TempDir dir;
    // 127 is odd on purpose for 8-bit rows: BMP pads each row to a multiple of four bytes, here
    // 128, and a reader that ignored this would skew the picture.
    const QImage palette = PalettePicture(127, 64, 256, 3);
    ExpectOutcomeInEveryMode(dir.write("bitmap.jpg", EncodeBmp(palette, {.bits = 8})).string(),
                             {{127, 64}, nullptr});
    ExpectOutcomeInEveryMode(dir.write("jpeg.bmp", EncodeJpeg(Photo())).string(),
                             {kStored, nullptr});
    // The palette is resolved to RGB first so that colours are compared and not indices. The
    // bitmap loses nothing, so the difference must be zero, which a JPEG could not promise.
    EXPECT_EQ(MaxChannelDifference(FullDecode((dir.path() / "bitmap.jpg").string()),
                                   palette.convertToFormat(QImage::Format_RGB32)),
              0);
}

// Phones write extended XMP as many APP1 segments of up to 64 KB; the header pass keeps only the
// Exif block, however many there are.
TEST(JpegHeaderPass, KeepsTheFirstExifBlockAloneAmongManyApp1Segments)
{
    const std::string photo = ExifBehindXmp();
    const std::string body =
        std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(60000, 'x');
    // 35 + 60000 + 2 = 60037, or 0xEA85, which still fits the 16-bit length field.
    const std::size_t length = body.size() + 2;
    std::string extended;
    for (int i = 0; i < 40; ++i)
        extended += std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + body;
    // The 40 segments, about 2.4 MB, go ahead of the XMP packet and both Exif blocks, so the
    // wanted block is the 42nd of 43 APP1 segments.
    const std::string jpeg = photo.substr(0, 2) + extended + photo.substr(2);

    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before the decompressor is created, because creation
    // already reports its errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    // The memory source reads straight from the string's buffer, so the string must stay alive and
    // unchanged while the header is read.
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    // Has to come after creation, which clears the struct, and before the header is read, since
    // segments are kept or dropped as they go by.
    picture_internal::KeepSegments(&c);
    ASSERT_EQ(jpeg_read_header(&c, TRUE), JPEG_HEADER_OK);
    int kept = 0;
    for (const jpeg_marker_struct* m = c.marker_list; m != nullptr; m = m->next)
        ++kept;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(picture_internal::SavedSegments(c, JPEG_APP0 + 1, "Exif").size(), 1u);
    EXPECT_EQ(picture_internal::SavedOrientation(c), 6);
    EXPECT_EQ(c.image_width, unsigned(kStored.width));
    // Frees the saved segments too, so everything that reads the marker list has to come before
    // it.
    jpeg_destroy_decompress(&c);
}

} // namespace
} // namespace orv14::picture_test
