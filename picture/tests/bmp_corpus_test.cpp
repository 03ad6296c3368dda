// Every file of the public bitmap suite through the loader: the good ones with the right size and
// colours, the questionable and bad ones shown or refused with a reason, never a crash. An extra
// pass, run when ../shared/testdata is beside the project and skipped (naming the path) when it is
// not; bmp_files_test.cpp makes bitmaps of every kind itself.

#include "picture/tests/test_images.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace orv14::picture_test {
namespace {

// Lists the bare names of the .bmp files lying directly in one folder of the suite, without
// looking into subfolders. Callers put the folder back in front when they build a path or a table
// key.
std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> files;
    // This constructor throws when the folder does not exist, so a test has to make its corpus
    // check before it calls Files.
    for (const auto& entry : std::filesystem::directory_iterator(Corpus("bmpsuite/" + folder)))
        if (entry.path().extension() == ".bmp")
            files.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting makes failures come out in the same
    // order on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Takes a path relative to the suite with its folder, such as "g/pal8.bmp", unlike the bare names
// Files returns.
QImage Suite(const std::string& file)
{
    return FullDecode(Corpus("bmpsuite/" + file));
}

TEST(BmpGood, EveryFileShowsAtItsSizeWithQtsColours)
{
    ORV14_SKIP_WITHOUT_CORPUS("bmpsuite");
    // Holds only the exceptions: a file not listed here is expected to be 127 by 64.
    const std::map<std::string, Size> sizes = {{"pal8nonsquare.bmp", {127, 32}},
                                               {"pal8w124.bmp", {124, 61}},
                                               {"pal8w125.bmp", {125, 62}},
                                               {"pal8w126.bmp", {126, 63}}};
    const std::vector<std::string> files = Files("g");
    // Without a fixed count, an empty or partly copied folder would let the loop below pass having
    // checked little or nothing.
    ASSERT_EQ(files.size(), 27u);
    for (const std::string& file : files) {
        const std::string path = Corpus("bmpsuite/g/" + file);
        const DisplayPicture p = LoadForDisplay(path, NaturalRequest({1000, 1000}));
        // A refused file ends the test here, since its size and pixels could not be compared.
        ASSERT_TRUE(p.ok) << file << ": " << p.reason;
        const auto known = sizes.find(file);
        const Size expected = known == sizes.end() ? Size{127, 64} : known->second;
        EXPECT_EQ(p.natural, expected) << file;
        QImageReader reader(QString::fromStdString(path));
        const QImage qt = reader.read();
        // Qt widens 5-bit channels by a shift (31 -> 248); they are scaled here (31 -> 255).
        const int tolerance = file.rfind("rgb16", 0) == 0 ? 7 : 0;
        // For names starting with "rgb16" a full 5-bit channel may differ by 255 - 248 = 7; all
        // other files must match Qt exactly.
        EXPECT_LE(MaxChannelDifference(p.image, qt), tolerance) << file;
        // A negative result would satisfy the upper bound above, so it has to be ruled out
        // separately.
        EXPECT_GE(MaxChannelDifference(p.image, qt), 0) << file;
    }
}

// Each group is compared with its first file at a difference of 0, so members that pass also equal
// one another, across the g and q folders.
TEST(BmpGood, FilesOfOnePictureDecodeToTheSamePixels)
{
    ORV14_SKIP_WITHOUT_CORPUS("bmpsuite");
    const std::vector<std::vector<std::string>> groups = {
        {"g/pal8.bmp", "g/pal8-0.bmp", "g/pal8os2.bmp", "g/pal8rle.bmp", "g/pal8topdown.bmp",
         "g/pal8v4.bmp", "g/pal8v5.bmp", "q/pal8offs.bmp", "q/pal8os2-hs.bmp", "q/pal8os2-sz.bmp",
         "q/pal8os2v2.bmp", "q/pal8os2v2-40sz.bmp", "q/pal8os2v2-sz.bmp", "q/pal8os2v2-16.bmp",
         "q/pal8os2sp.bmp", "q/pal8oversizepal.bmp"},
        {"g/pal4.bmp", "g/pal4rle.bmp"},
        {"g/pal1.bmp", "g/pal1wb.bmp"},
        {"g/rgb24.bmp", "g/rgb24pal.bmp", "g/rgb32.bmp", "g/rgb32bf.bmp", "g/rgb32bfdef.bmp",
         "q/rgb24largepal.bmp", "q/rgb32-xbgr.bmp", "q/rgb32fakealpha.bmp", "q/rgb32h52.bmp"},
        {"g/rgb16.bmp", "g/rgb16bfdef.bmp", "q/rgb16faketrns.bmp"},
        {"g/rgb16-565.bmp", "g/rgb16-565pal.bmp"},
    };
    for (const auto& group : groups) {
        const QImage first = Suite(group.front());
        // The reference must exist before the others are measured against it; a null one ends the
        // whole test, not just its group.
        ASSERT_FALSE(first.isNull()) << group.front();
        for (const std::string& file : group)
            EXPECT_EQ(MaxChannelDifference(Suite(file), first), 0)
                << file << " against " << group.front();
    }
}

TEST(BmpQuestionable, WideBitFieldsKeepTheirColours)
{
    ORV14_SKIP_WITHOUT_CORPUS("bmpsuite");
    // Qt shows the 11-11-10 file black; the wide fields round to the 8-bit picture.
    const QImage reference = Suite("g/rgb24.bmp");
    EXPECT_LE(MaxChannelDifference(Suite("q/rgb32-111110.bmp"), reference), 1);
    // Converting to RGB32 leaves the alpha channel out, so that only the colours are compared with
    // the reference.
    EXPECT_LE(MaxChannelDifference(Suite("q/rgb32-7187.bmp").convertToFormat(QImage::Format_RGB32),
                                   reference),
              4);
}

struct Expectation {
    // Folder and name, spelled as the loop below joins them ("q/pal2.bmp"): an entry spelled
    // otherwise would never be looked up.
    const char* file;
    // Matched as a part of the loader's reason, so a short text such as "the bitmap is damaged"
    // also accepts a longer message containing it.
    const char* reason; // nullptr: shows
};

// What this loader decides for the files where either outcome would do.
const Expectation kDecided[] = {
    {"q/pal1huffmsb.bmp", "cannot be shown (OS/2 Huffman compression)"},
    {"q/rgb24jpeg.bmp", "cannot be shown (JPEG inside a bitmap)"},
    {"q/rgb24png.bmp", "cannot be shown (PNG inside a bitmap)"},
    {"q/rgb24rle24.bmp", "cannot be shown (24-bit RLE compression)"},
    {"q/rgba64.bmp", "cannot be shown (64 bits per pixel)"},
    {"q/pal2.bmp", nullptr},
    {"q/pal2color.bmp", nullptr},
    {"q/rgba32abf.bmp", nullptr},
    {"b/badbitcount.bmp", "the bitmap is damaged (30000 bits per pixel)"},
    {"b/badheadersize.bmp", "the bitmap is damaged (header size 66)"},
    {"b/badplanes.bmp", "the bitmap is damaged"},
    {"b/badwidth.bmp", "the bitmap is damaged (negative width)"},
    {"b/reallybig.bmp", "more than the limit of 160 megapixels"},
    {"b/shortfile.bmp", "the bitmap is damaged (its pixel data ends early)"},
    {"b/badpalettesize.bmp", nullptr},
    {"b/rletopdown.bmp", nullptr},
    {"x/ba-bm.bmp", "it is not a JPEG or bitmap picture"},
};

// Two layers of checks: every file must give a consistent result for all five requests, and those
// listed in kDecided must also give the listed outcome each time.
TEST(BmpQuestionableAndBad, EveryFileShowsOrGivesAReasonInEveryMode)
{
    ORV14_SKIP_WITHOUT_CORPUS("bmpsuite");
    // A null value means the file must show, while a missing key means either outcome is accepted;
    // the lookup below has to keep the two apart.
    std::map<std::string, const char*> decided;
    for (const Expectation& e : kDecided)
        decided[e.file] = e.reason;
    const DisplayRequest requests[] = {NaturalRequest(), NaturalRequest({1000, 1000}),
                                       NaturalRequest({30, 10}), FittedRequest(),
                                       FittedRequest(1.5)};
    int files = 0;
    for (const char* folder : {"q", "b", "x"}) {
        for (const std::string& name : Files(folder)) {
            const std::string file = std::string(folder) + "/" + name;
            // Counted once a file, before the requests, so the total does not depend on how many
            // requests there are.
            ++files;
            for (const DisplayRequest& request : requests) {
                const DisplayPicture p = LoadForDisplay(Corpus("bmpsuite/" + file), request);
                // The two outcomes exclude each other: a picture with an empty reason, or a reason
                // with a null image. A mixture fails even for files not in the table.
                if (p.ok) {
                    EXPECT_TRUE(p.reason.empty()) << file;
                    EXPECT_GT(p.natural.width, 0) << file;
                    EXPECT_FALSE(p.image.isNull()) << file;
                } else {
                    EXPECT_FALSE(p.reason.empty()) << file;
                    EXPECT_TRUE(p.image.isNull()) << file;
                }
                const auto d = decided.find(file);
                if (d == decided.end())
                    continue;
                if (d->second == nullptr) {
                    EXPECT_TRUE(p.ok) << file << ": " << p.reason;
                } else {
                    // This also fails when the file shows: its reason is then empty, and the
                    // expected text cannot be found in it.
                    EXPECT_NE(p.reason.find(d->second), std::string::npos)
                        << file << ": " << p.reason;
                }
            }
        }
    }
    // 64 files in all; a missing folder entry or an added file fails here rather than changing the
    // coverage unnoticed.
    EXPECT_EQ(files, 43 + 20 + 1);
}

} // namespace
} // namespace orv14::picture_test
