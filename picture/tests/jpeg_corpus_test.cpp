// Every file of the shared JPEG corpus through the loader, in each way it can be asked for: an
// extra pass over public files, run when ../shared/testdata is beside the project and skipped
// (naming the path) when it is not. jpeg_files_test.cpp makes pictures of every kind here itself.

#include "picture/tests/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace orv14::picture_test {
namespace {

// One corpus file and what must come of it, the same in whichever way the picture is asked for.
struct JpegCase {
    // Relative to the corpus's jpeg folder and written with a forward slash, since the coverage
    // test builds the same form to look files up.
    const char* file;
    // A null reason means that the picture shows. The size is the upright one, so orientations 5
    // to 8 expect 149 x 227 where the others have 227 x 149.
    Outcome outcome;
};

// Damage alone doesn't mean refusal: a missing end marker, stray bytes, a wrong restart marker and
// flipped bits still show at full size, while a cut file or impossible dimensions give a reason.
// The two misnamed files are judged by content and not by extension.
const JpegCase kJpegCases[] = {
    {"upstream/testorig.jpg", {{227, 149}, nullptr}},
    {"upstream/testimgint.jpg", {{227, 149}, nullptr}},
    {"upstream/testimgari.jpg", {{227, 149}, nullptr}},
    {"upstream/monkey12.jpg",
     {{}, "precision that cannot be shown (Unsupported JPEG data precision 12)"}},
    {"derived/progressive.jpg", {{227, 149}, nullptr}},
    {"derived/grayscale.jpg", {{227, 149}, nullptr}},
    {"derived/restart_markers.jpg", {{227, 149}, nullptr}},
    {"derived/ycck_adobe.jpg", {{227, 149}, nullptr}},
    {"derived/cmyk_adobe_transform0.jpg", {{227, 149}, nullptr}},
    {"derived/truncated_half.jpg",
     {{227, 149}, "the file is damaged (Premature end of JPEG file)", true}},
    {"derived/truncated_progressive_half.jpg",
     {{}, "the file is damaged (Premature end of JPEG file)"}},
    {"derived/no_eoi.jpg", {{227, 149}, nullptr}},
    {"derived/truncated_in_header.jpg",
     {{}, "the file is damaged (JPEG datastream contains no image)"}},
    {"derived/empty.jpg", {{}, "the file is empty"}},
    {"derived/extraneous_bytes.jpg", {{227, 149}, nullptr}},
    {"derived/wrong_rst_marker.jpg", {{227, 149}, nullptr}},
    {"derived/bitflips_in_scan.jpg", {{227, 149}, nullptr}},
    {"derived/dims_65535x65535.jpg", {{}, "more than 65500 pixels wide or high"}},
    {"derived/dims_0x149.jpg", {{}, "width or height of 0 pixels"}},
    {"derived/dims_65500x65500_baseline.jpg",
     {{}, "65500 x 65500 pixels, more than the limit of 160 megapixels"}},
    {"derived/dims_65500x65500_progressive.jpg",
     {{}, "65500 x 65500 pixels, more than the limit of 160 megapixels"}},
    {"derived/exif_orientation_1.jpg", {{227, 149}, nullptr}},
    {"derived/exif_orientation_2.jpg", {{227, 149}, nullptr}},
    {"derived/exif_orientation_3.jpg", {{227, 149}, nullptr}},
    {"derived/exif_orientation_4.jpg", {{227, 149}, nullptr}},
    {"derived/exif_orientation_5.jpg", {{149, 227}, nullptr}},
    {"derived/exif_orientation_6.jpg", {{149, 227}, nullptr}},
    {"derived/exif_orientation_7.jpg", {{149, 227}, nullptr}},
    {"derived/exif_orientation_8.jpg", {{149, 227}, nullptr}},
    {"derived/bmp_named_as.jpg", {{127, 64}, nullptr}},
    {"derived/jpeg_named_as.bmp", {{227, 149}, nullptr}},
};

// GoogleTest takes only letters, digits and underscores in a parameter's name, and each name once.
// The stem drops the folder and the extension, so "derived/no_eoi.jpg" becomes "no_eoi", and two
// files that differ only in folder or extension would clash.
std::string CaseName(const ::testing::TestParamInfo<JpegCase>& info)
{
    std::string name = std::filesystem::path(info.param.file).stem().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    // The cast to unsigned char above is needed because isalnum is undefined for negative values,
    // which a plain char can hold.
    return name;
}

class JpegCorpus : public ::testing::TestWithParam<JpegCase> {
protected:
    // Done in SetUp so that the check comes before the body of every parameterised test; the plain
    // tests below make it themselves in their first line.
    void SetUp() override { ORV14_SKIP_WITHOUT_CORPUS("jpeg"); }
};

TEST_P(JpegCorpus, ShowsOrGivesItsReasonInEveryMode)
{
    ExpectOutcomeInEveryMode(Corpus(std::string("jpeg/") + GetParam().file), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegCorpus, ::testing::ValuesIn(kJpegCases), CaseName);

// Works from the disk to the table: a picture added to the corpus without a row fails here. A row
// whose file is gone is not noticed by this test, since it only walks the files that exist.
TEST(JpegCorpusTable, CoversEveryPictureFileOfTheCorpus)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    std::set<std::string> listed;
    for (const JpegCase& c : kJpegCases)
        listed.insert(c.file);
    for (const char* folder : {"upstream", "derived"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(Corpus(std::string("jpeg/") + folder))) {
            const std::string ext = entry.path().extension().string();
            // Other files in the folders, such as notes, need no row.
            if (ext != ".jpg" && ext != ".bmp")
                continue;
            EXPECT_EQ(listed.count(std::string(folder) + "/" + entry.path().filename().string()),
                      1u)
                << entry.path();
        }
    }
}

// No difference is allowed between the two ways of decoding. The four-colour files are left out
// here and compared further down, where one level is allowed.
TEST(JpegPixels, EqualTheSameLibraryDecodingThroughQt)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    for (const char* file :
         {"upstream/testorig.jpg", "upstream/testimgint.jpg", "upstream/testimgari.jpg",
          "derived/progressive.jpg", "derived/grayscale.jpg", "derived/restart_markers.jpg",
          "derived/bitflips_in_scan.jpg", "derived/jpeg_named_as.bmp"}) {
        const std::string path = Corpus(std::string("jpeg/") + file);
        EXPECT_EQ(MaxChannelDifference(FullDecode(path), QtDecode(path)), 0) << file;
    }
}

TEST(JpegPixels, GrayscaleHasEqualChannels)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    const QImage gray = FullDecode(Corpus("jpeg/derived/grayscale.jpg"));
    ASSERT_FALSE(gray.isNull());
    // Every 7th row and 5th column gives 22 x 46 = 1012 samples, enough to meet a colour cast
    // without testing each pixel.
    for (int y = 0; y < gray.height(); y += 7)
        for (int x = 0; x < gray.width(); x += 5) {
            const QRgb p = gray.pixel(x, y);
            ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
        }
}

TEST(JpegPixels, InvertedAdobeCmykAndYcckShowTheOriginalColours)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    const QImage original = FullDecode(Corpus("jpeg/upstream/testorig.jpg"));
    const QImage ycck = FullDecode(Corpus("jpeg/derived/ycck_adobe.jpg"));
    const QImage cmyk = FullDecode(Corpus("jpeg/derived/cmyk_adobe_transform0.jpg"));
    // The corpus notes measured 1.5 and 10.8 levels from the RGB original (the second file's
    // CMYK was made naively); inverted values read as plain ones would be far off.
    EXPECT_LT(MeanChannelDifference(ycck, original), 3.0);
    EXPECT_LT(MeanChannelDifference(cmyk, original), 13.0);
    EXPECT_LE(MaxChannelDifference(ycck, QtDecode(Corpus("jpeg/derived/ycck_adobe.jpg"))), 1);
    EXPECT_LE(
        MaxChannelDifference(cmyk, QtDecode(Corpus("jpeg/derived/cmyk_adobe_transform0.jpg"))), 1);
}

// The marker faults leave all picture data in place, so the result must equal the undamaged
// original exactly and not just resemble it.
TEST(JpegPixels, MissingEndMarkerAndStrayBytesShowThePictureUnchanged)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    const QImage original = FullDecode(Corpus("jpeg/upstream/testorig.jpg"));
    for (const char* file :
         {"derived/no_eoi.jpg", "derived/extraneous_bytes.jpg", "derived/wrong_rst_marker.jpg"})
        EXPECT_EQ(MaxChannelDifference(FullDecode(Corpus(std::string("jpeg/") + file)), original),
                  0)
            << file;
}

TEST(JpegPixels, TruncatedPictureShowsWhereItsVisiblePartIsWhole)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    // Only the top rows are visible, and they are all in the file: nothing is missing on screen.
    const DisplayPicture top =
        LoadForDisplay(Corpus("jpeg/derived/truncated_half.jpg"), NaturalRequest({300, 16}));
    ASSERT_TRUE(top.ok) << top.reason;
    EXPECT_EQ(MaxChannelDifference(
                  top.image, FullDecode(Corpus("jpeg/upstream/testorig.jpg")).copy(0, 0, 227, 16)),
              0);
}

// The files are expected to hold the same stored pixels and differ only in their orientation, so
// one decode of the original, turned in memory, serves as the reference for all eight.
TEST(JpegExif, EveryOrientationGivesTheUprightPicture)
{
    ORV14_SKIP_WITHOUT_CORPUS("jpeg");
    const QImage stored = FullDecode(Corpus("jpeg/upstream/testorig.jpg"));
    // Without the reference every comparison below would be meaningless, so the test stops here.
    ASSERT_FALSE(stored.isNull());
    for (int n = 1; n <= 8; ++n) {
        const std::string path =
            Corpus("jpeg/derived/exif_orientation_" + std::to_string(n) + ".jpg");
        EXPECT_EQ(MaxChannelDifference(FullDecode(path), Upright(stored, n)), 0)
            << "orientation " << n;
    }
}

} // namespace
} // namespace orv14::picture_test
