// The DC reader against libjpeg's own 1/8 decodes, on progressive files made here by libjpeg's
// compressor: every sampling, DC scan scripts with Al 0 to 5, refinements, restarts and one
// component a scan, at sizes that are not whole MCUs. Then the files it leaves to libjpeg, fitted
// through the loader: the same DC image, refinements applied.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <numeric>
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
using orv14::picture_test::FileOf;
using orv14::picture_test::Read;
using orv14::picture_test::RunReader;
using orv14::testing::EnlargedInTheIdct;
using orv14::testing::JpegOptions;
using orv14::testing::Scans;
using orv14::testing::ScanSpec;

namespace {

Read ReadDc(const std::string& jpeg, Size stored)
{
    return RunReader(jpeg, {0, 0, (stored.width + 7) / 8, (stored.height + 7) / 8},
                     [&](std::FILE* f, RowSink& sink, std::string* why) {
                         return DecodeDcFile(f, stored, sink, why);
                     });
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

using Factors = std::vector<std::pair<int, int>>;

bool FitsOneMcu(const Factors& factors)
{
    int blocks = 0;
    for (const auto& [h, v] : factors)
        blocks += h * v;
    return blocks <= 10; // libjpeg's limit for an interleaved scan
}

// A script: each component's DC first at firstAl (in one scan, or a scan each), refined one bit a
// scan down to lastAl; with AC, each component's AC in two bands and a refinement, spread between
// the DC scans as the usual progression spreads them.
std::vector<ScanSpec> Script(int components, bool interleaved, std::vector<int> al, int lastAl,
                             bool ac)
{
    al.resize(std::size_t(components), al.back());
    std::vector<int> all(static_cast<std::size_t>(components));
    std::iota(all.begin(), all.end(), 0);
    std::vector<ScanSpec> s;
    if (interleaved)
        s.push_back({all, 0, 0, 0, al[0]});
    else
        for (int c : all)
            s.push_back({{c}, 0, 0, 0, al[std::size_t(c)]});
    if (ac)
        for (int c : all)
            s.push_back({{c}, 1, 5, 0, 1});
    const int top = *std::max_element(al.begin(), al.end());
    for (int bit = top; bit > lastAl; --bit) {
        std::vector<int> now;
        for (int c : all)
            if (al[std::size_t(c)] == bit)
                now.push_back(c), --al[std::size_t(c)];
        if (interleaved && int(now.size()) == components)
            s.push_back({now, 0, 0, bit, bit - 1});
        else
            for (int c : now)
                s.push_back({{c}, 0, 0, bit, bit - 1});
        if (ac && bit == top)
            for (int c : all)
                s.push_back({{c}, 6, 63, 0, 1});
    }
    if (ac) {
        if (top <= lastAl)
            for (int c : all)
                s.push_back({{c}, 6, 63, 0, 1});
        for (int c : all)
            s.push_back({{c}, 1, 63, 1, 0});
    }
    return s;
}

struct SamplingCase {
    const char* name;
    Factors factors; // one pair: grayscale
};

const SamplingCase kSamplings[] = {
    {"4:4:4", {{1, 1}, {1, 1}, {1, 1}}},
    {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}},
    {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}},
    {"4:4:0", {{1, 2}, {1, 1}, {1, 1}}},
    {"4:1:1", {{4, 1}, {1, 1}, {1, 1}}},
    {"4:1:0", {{4, 2}, {1, 1}, {1, 1}}},
    {"gray", {{1, 1}}},
    {"gray at 2x2", {{2, 2}}},
    {"luma 3 across", {{3, 1}, {1, 1}, {1, 1}}},
    {"chroma halved one way each", {{2, 2}, {1, 2}, {2, 1}}},
    {"chroma finer than luma", {{1, 1}, {2, 2}, {1, 1}}},
    {"4:4:4 at 2x2, too many blocks to interleave", {{2, 2}, {2, 2}, {2, 2}}},
};

struct ScriptCase {
    const char* name;
    bool interleaved;
    std::vector<int> al; // per component (the last repeated)
    int lastAl;
    bool ac;
};

const ScriptCase kScripts[] = {
    {"DC at Al 0 in one scan", true, {0}, 0, true},
    {"a scan a component at Al 0, 1, 2", false, {0, 1, 2}, 0, true},
    {"Al 5 refined bit by bit", true, {5}, 0, true},
    {"a scan a component at Al 5, 4, 5, refined down to 3, no AC", false, {5, 4}, 3, false},
    {"Al 3 refined down to 1", true, {3}, 1, true},
};

} // namespace

TEST(DcScan, GivesLibjpegsEighthScalePixelsForEverySamplingAndDcScript)
{
    const Size sizes[] = {{203, 141}, {9, 7}};
    for (const SamplingCase& sampling : kSamplings) {
        const int components = int(sampling.factors.size());
        for (const ScriptCase& script : kScripts) {
            if (script.interleaved && !FitsOneMcu(sampling.factors))
                continue;
            for (const int restart : {0, 3}) {
                for (const Size size : sizes) {
                    SCOPED_TRACE(std::string(sampling.name) + ", " + script.name + ", restart "
                                 + std::to_string(restart) + ", " + std::to_string(size.width) + "x"
                                 + std::to_string(size.height));
                    JpegOptions o;
                    o.quality = 85;
                    o.colour = components == 1 ? orv14::testing::JpegColour::Grayscale
                                               : orv14::testing::JpegColour::YCbCr;
                    o.factors = sampling.factors;
                    o.restartInterval = restart;
                    o.scans = Scans::Script;
                    o.script =
                        Script(components, script.interleaved, script.al, script.lastAl, script.ac);
                    const std::string jpeg = orv14::testing::EncodeJpeg(
                        orv14::testing::SyntheticPhoto(size.width, size.height, 3), o);
                    const Read read = ReadDc(jpeg, size);
                    ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
                    ASSERT_FALSE(read.image.isNull());

                    const QImage dc = orv14::testing::DecodeJpegDcImage(jpeg);
                    ASSERT_FALSE(dc.isNull());
                    EXPECT_EQ(DifferingPixels(read.image, dc), 0);
                    // Without any AC, libjpeg's block smoothing moves the DC of its decode.
                    if (!EnlargedInTheIdct(sampling.factors) && script.ac) {
                        const QImage whole = orv14::testing::DecodeJpegEighth(jpeg);
                        ASSERT_FALSE(whole.isNull());
                        EXPECT_EQ(DifferingPixels(read.image, whole), 0);
                    }
                }
            }
        }
    }
}

TEST(DcScan, LibjpegsUsualProgressionAtEveryCameraSampling)
{
    // It sends the DC at Al 1 and its last bit in the seventh scan, after most of the AC.
    using orv14::testing::Sampling;
    const struct {
        const char* name;
        Sampling sampling;
        bool gray;
        int restartRows;
    } cases[] = {
        {"4:2:2", Sampling::S422, false, 0}, {"4:2:2 restarts", Sampling::S422, false, 1},
        {"4:4:4", Sampling::S444, false, 0}, {"4:4:0", Sampling::S440, false, 2},
        {"4:1:1", Sampling::S411, false, 0}, {"gray", Sampling::S444, true, 1},
        {"4:2:0", Sampling::S420, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Size size{1001, 603};
        const std::string jpeg =
            orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(size.width, size.height, 5),
                                       {.quality = 75,
                                        .scans = Scans::Progressive,
                                        .sampling = c.sampling,
                                        .colour = c.gray ? orv14::testing::JpegColour::Grayscale
                                                         : orv14::testing::JpegColour::YCbCr,
                                        .restartRows = c.restartRows});
        const Read read = ReadDc(jpeg, size);
        ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
        const QImage dc = orv14::testing::DecodeJpegDcImage(jpeg);
        const QImage whole = orv14::testing::DecodeJpegEighth(jpeg);
        ASSERT_FALSE(dc.isNull());
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(DifferingPixels(read.image, dc), 0);
        if (c.sampling != Sampling::S420) {
            EXPECT_EQ(DifferingPixels(read.image, whole), 0);
        }
    }
}

// TEM, a marker without a length, is passed over by libjpeg: the DC image of a file holding one is
// the same as without it, and so is what the reader gives. 4:2:0, where the whole decode differs
// from the DC image, shows a reference that read the AC scans too.
TEST(DcScan, ATemMarkerInTheHeaderChangesNothing)
{
    const Size size{400, 240};
    const std::string jpeg = orv14::testing::EncodeJpeg(
        orv14::testing::SyntheticPhoto(size.width, size.height, 7),
        {.quality = 75, .scans = Scans::Progressive, .sampling = orv14::testing::Sampling::S420});
    const std::string withTem = jpeg.substr(0, 2) + "\xFF\x01" + jpeg.substr(2);
    const QImage dc = orv14::testing::DecodeJpegDcImage(jpeg);
    const QImage dcWithTem = orv14::testing::DecodeJpegDcImage(withTem);
    ASSERT_FALSE(dc.isNull());
    ASSERT_FALSE(dcWithTem.isNull());
    EXPECT_EQ(DifferingPixels(dcWithTem, dc), 0);
    const Read read = ReadDc(withTem, size);
    ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
    EXPECT_EQ(DifferingPixels(read.image, dcWithTem), 0);
}

TEST(DcScan, LeavesToLibjpegWhatItDoesNotCover)
{
    const QImage photo = orv14::testing::SyntheticPhoto(300, 200, 1);
    const std::string progressive =
        orv14::testing::EncodeJpeg(photo, {.quality = 85, .scans = Scans::Progressive});
    // The DC refinement (the usual progression's seventh scan) claiming a bit not yet sent.
    std::string outOfOrder = progressive;
    const std::size_t refinement = orv14::testing::FindJpegMarker(progressive, 0xDA, 6);
    ASSERT_NE(refinement, std::string::npos);
    const std::size_t ahAl = refinement + 5 + 2 * std::size_t(progressive[refinement + 4]) + 2;
    ASSERT_EQ(progressive[ahAl], '\x10');
    outOfOrder[ahAl] = '\x21';
    const struct {
        const char* name;
        std::string jpeg;
        Size stored;
    } cases[] = {
        {"baseline", orv14::testing::EncodeJpeg(photo, {.quality = 85}), {300, 200}},
        {"arithmetic coding",
         orv14::testing::EncodeJpeg(photo, {.scans = Scans::Progressive, .arithmetic = true}),
         {300, 200}},
        {"Adobe CMYK",
         orv14::testing::EncodeJpeg(
             photo, {.scans = Scans::Progressive, .colour = orv14::testing::JpegColour::AdobeCmyk}),
         {300, 200}},
        {"a size that is not the file's", progressive, {301, 200}},
        {"a DC refinement out of order", outOfOrder, {300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadDc(c.jpeg, c.stored).result, DcScanResult::NotApplicable);
    }
}

TEST(DcScan, ACutInADcScanIsDamagedAndACutInAnAcScanShowsWhatCame)
{
    const Size size{1600, 1200};
    const std::string jpeg = orv14::testing::EncodeJpeg(
        orv14::testing::SyntheticPhoto(size.width, size.height, 2),
        {.quality = 90, .scans = Scans::Progressive, .sampling = orv14::testing::Sampling::S422});
    // The usual progression: DC first (scan 0), AC (1 to 5), the DC refinement (6), more AC.
    const auto scan = [&](int n) { return orv14::testing::FindJpegMarker(jpeg, 0xDA, n); };
    const auto middleOf = [&](int n) { return (scan(n) + scan(n + 1)) / 2; };
    const std::string eoi = "\xFF\xD9";

    const struct {
        const char* name;
        std::string jpeg;
        const char* reason; // nullptr: shown
    } cases[] = {
        {"file ends in the first DC scan", jpeg.substr(0, middleOf(0)),
         "the file is damaged (Premature end of JPEG file)"},
        {"a marker in the first DC scan", jpeg.substr(0, middleOf(0)) + jpeg.substr(scan(1)),
         "the file is damaged (Corrupt JPEG data: premature end of data segment)"},
        {"file ends in the DC refinement", jpeg.substr(0, middleOf(6)),
         "the file is damaged (Premature end of JPEG file)"},
        {"file ends in an AC scan before the refinement", jpeg.substr(0, middleOf(2)), nullptr},
        {"file ends in an AC scan after the refinement", jpeg.substr(0, middleOf(8)), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = ReadDc(c.jpeg, size);
        if (c.reason) {
            EXPECT_EQ(read.result, DcScanResult::Damaged);
            EXPECT_EQ(read.why, c.reason);
            continue;
        }
        ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
        // What libjpeg gives from the scans that came, the cut one ended where it stops.
        const QImage expected = orv14::testing::DecodeJpegDcImage(c.jpeg + eoi);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(DifferingPixels(read.image, expected), 0);
    }
    // Through the loader: the same notice, whichever reader meets the cut.
    char path[] = "/tmp/orv14-dc-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string truncated = jpeg.substr(0, middleOf(0));
    ASSERT_EQ(write(fd, truncated.data(), truncated.size()), ssize_t(truncated.size()));
    close(fd);
    DisplayRequest fitted;
    fitted.fit = [](Size) { return Size{196, 147}; };
    const DisplayPicture shown = LoadForDisplay(path, fitted);
    std::remove(path);
    EXPECT_FALSE(shown.ok);
    EXPECT_EQ(shown.reason, "the file is damaged (Premature end of JPEG file)");
}

TEST(DcScan, FittedProgressivePictureIsTheDcImageAreaAveraged)
{
    const Size size{2400, 1600};
    const std::string jpeg = orv14::testing::EncodeJpeg(
        orv14::testing::SyntheticPhoto(size.width, size.height, 7),
        {.quality = 88, .scans = Scans::Progressive, .sampling = orv14::testing::Sampling::S422});
    const QImage dc = orv14::testing::DecodeJpegDcImage(jpeg);
    ASSERT_FALSE(dc.isNull());
    AreaReduceSink reference(size, 8, {dc.width(), dc.height()}, {300, 200}, true);
    for (int y = 0; y < dc.height(); ++y)
        reference.Row(y, 0, dc.width(),
                      reinterpret_cast<const std::uint32_t*>(dc.constScanLine(y)));
    const QImage expected = reference.Take();

    FileOf file(jpeg);
    DisplayRequest fitted;
    fitted.fit = [](Size) { return Size{300, 200}; };
    const DisplayPicture shown = LoadForDisplay(file.f, fitted);
    ASSERT_TRUE(shown.ok) << shown.reason;
    EXPECT_EQ(shown.image.convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
}

namespace {

// Coloured patches at the coarsest quantisation (16-bit tables), the DC's five low bits never
// sent: a dark block's DC of -1 comes back as -32 steps, thousands of levels below the sample
// range, where libjpeg's range table wraps instead of clamping.
std::string FarOutsideTheRange(Size size, const Factors& factors)
{
    QImage patches(size.width, size.height, QImage::Format_RGB32);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const std::uint32_t state =
                (std::uint32_t(x / 16) * 7919u + std::uint32_t(y / 16) * 104729u) * 2654435761u;
            patches.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    JpegOptions o;
    o.quality = 1;
    o.baselineTables = false;
    o.colour = factors.size() == 1 ? orv14::testing::JpegColour::Grayscale
                                   : orv14::testing::JpegColour::YCbCr;
    o.factors = factors;
    o.scans = Scans::Script;
    o.script = Script(int(factors.size()), true, {5}, 5, true);
    return orv14::testing::EncodeJpeg(patches, o);
}

} // namespace

TEST(DcScan, BlocksFarOutsideTheSampleRangeComeOutAsLibjpegLimitsThem)
{
    const Size size{157, 93};
    for (const auto& factors : {Factors{{2, 1}, {1, 1}, {1, 1}}, Factors{{1, 1}}}) {
        SCOPED_TRACE(factors.size() == 1 ? "gray" : "4:2:2");
        const std::string jpeg = FarOutsideTheRange(size, factors);
        const Read read = ReadDc(jpeg, size);
        ASSERT_EQ(read.result, DcScanResult::Done) << read.why;
        const QImage whole = orv14::testing::DecodeJpegEighth(jpeg);
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(DifferingPixels(read.image, whole), 0);
    }
}

namespace {

// A fit to the picture's 1/8 size: for a size in whole blocks, the area average then leaves every
// pixel as it is.
DisplayPicture FittedToAnEighth(const std::string& jpeg, Size stored)
{
    FileOf file(jpeg);
    DisplayRequest fitted;
    fitted.fit = [stored](Size) { return Size{(stored.width + 7) / 8, (stored.height + 7) / 8}; };
    DisplayPicture shown = LoadForDisplay(file.f, fitted);
    if (shown.ok)
        shown.image = shown.image.convertToFormat(QImage::Format_RGB32);
    return shown;
}

} // namespace

TEST(DcScan, FilesLeftToLibjpegShowTheirDcWithItsRefinements)
{
    // libjpeg's usual progression sends the DC at Al 1 and its last bit after most of the AC. The
    // reference is libjpeg's 1/8 decode of the whole file; for CMYK, which it gives only as ink,
    // the same picture in one sequential scan (the same coefficients) through the loader.
    using orv14::testing::JpegColour;
    using orv14::testing::Sampling;
    const Size size{400, 280};
    const QImage photo = orv14::testing::SyntheticPhoto(size.width, size.height, 4);
    const auto arithmetic = [](JpegOptions o) {
        o.arithmetic = true;
        return o;
    };
    const auto script = [](JpegOptions o, const Factors& factors, std::vector<int> al) {
        o.arithmetic = true;
        o.factors = factors;
        o.colour = factors.size() == 1 ? JpegColour::Grayscale : JpegColour::YCbCr;
        o.scans = Scans::Script;
        o.script = Script(int(factors.size()), al.size() == 1, std::move(al), 0, true);
        return o;
    };
    const JpegOptions usual{.quality = 75, .scans = Scans::Progressive};
    const JpegOptions low{.quality = 20, .scans = Scans::Progressive};
    const struct {
        const char* name;
        JpegOptions options;
        int bound; // largest channel difference allowed
    } cases[] = {
        {"arithmetic 4:4:4",
         arithmetic({.quality = 75, .scans = Scans::Progressive, .sampling = Sampling::S444}), 0},
        {"arithmetic 4:2:2 at quality 20",
         arithmetic({.quality = 20, .scans = Scans::Progressive, .sampling = Sampling::S422}), 0},
        {"arithmetic gray, DC at Al 3 refined between AC scans", script(usual, {{1, 1}}, {3}), 0},
        {"arithmetic, a scan a component at Al 5, 4, 5",
         script(low, {{2, 1}, {1, 1}, {1, 1}}, {5, 4}), 0},
        {"Adobe CMYK",
         {.quality = 75, .scans = Scans::Progressive, .colour = JpegColour::AdobeCmyk},
         0},
        // Not progressive, but more than one scan: each brings its components whole, even the AC
        // terms that libjpeg's IDCT uses to enlarge the chroma.
        {"sequential 4:2:0, the chroma first, arithmetic",
         {.quality = 75,
          .scans = Scans::Script,
          .arithmetic = true,
          .script = {{{1, 2}, 0, 63, 0, 0}, {{0}, 0, 63, 0, 0}}},
         0},
        // libjpeg enlarges the chroma in its IDCT, with its three lowest AC terms, whose last bit
        // comes after the DC's: a step of each (9, 9 and 11 at quality 75), 29 / 8 levels of Cb,
        // 1.77 times that in blue, and the rounding.
        {"arithmetic 4:2:0", arithmetic(usual), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = orv14::testing::EncodeJpeg(photo, c.options);
        const DisplayPicture shown = FittedToAnEighth(jpeg, size);
        ASSERT_TRUE(shown.ok) << shown.reason;
        QImage expected;
        if (c.options.colour == JpegColour::AdobeCmyk) {
            JpegOptions sequential = c.options;
            sequential.scans = Scans::Baseline;
            const DisplayPicture whole =
                FittedToAnEighth(orv14::testing::EncodeJpeg(photo, sequential), size);
            ASSERT_TRUE(whole.ok) << whole.reason;
            expected = whole.image;
        } else {
            expected = orv14::testing::DecodeJpegEighth(jpeg);
        }
        ASSERT_FALSE(expected.isNull());
        const int difference = orv14::picture_test::MaxChannelDifference(shown.image, expected);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.bound);
    }
}

TEST(DcScan, AFileLeftToLibjpegIsDamagedOnlyWhenItsDcIsCut)
{
    // CMYK, in libjpeg's usual progression: DC at Al 1 (scan 0), AC (1 to 12), the DC's last bit
    // (13), the AC's last bits (14 to 17).
    const Size size{400, 304};
    const std::string jpeg =
        orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(size.width, size.height, 6),
                                   {.quality = 80,
                                    .scans = Scans::Progressive,
                                    .colour = orv14::testing::JpegColour::AdobeCmyk});
    const auto scan = [&](int n) { return orv14::testing::FindJpegMarker(jpeg, 0xDA, n); };
    ASSERT_NE(scan(17), std::string::npos);
    ASSERT_EQ(scan(18), std::string::npos);
    const auto cutIn = [&](int n) { return jpeg.substr(0, (scan(n) + scan(n + 1)) / 2); };
    const DisplayPicture whole = FittedToAnEighth(jpeg, size);
    ASSERT_TRUE(whole.ok) << whole.reason;

    const struct {
        const char* name;
        std::string jpeg;
        const char* reason; // nullptr: shown
    } cases[] = {
        {"file ends in an AC scan before the DC's last bit", cutIn(2), nullptr},
        {"file ends in the DC's last bit", cutIn(13),
         "the file is damaged (Premature end of JPEG file)"},
        {"file ends in an AC scan after it", cutIn(15), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayPicture shown = FittedToAnEighth(c.jpeg, size);
        if (c.reason) {
            EXPECT_FALSE(shown.ok);
            EXPECT_EQ(shown.reason, c.reason);
        } else {
            ASSERT_TRUE(shown.ok) << shown.reason;
        }
    }
    // Once the DC is whole, what the AC scans lack makes no difference at 1/8.
    EXPECT_EQ(FittedToAnEighth(cutIn(15), size).image, whole.image);
}

TEST(DcScan, AFileHandedBackAfterItsScansWereReadGoesOnFromLibjpegsHeader)
{
    // Chroma that libjpeg enlarges in its IDCT, far outside the sample range: the reader finds it
    // only once every scan is read, and hands the file back; libjpeg's job goes on from where its
    // header pass stopped.
    const Size size{3200, 1920};
    const std::string jpeg = FarOutsideTheRange(size, {{2, 2}, {1, 1}, {1, 1}});
    ASSERT_GT(jpeg.size(), 3 * 4096u); // more than libjpeg's source holds after the header
    EXPECT_EQ(ReadDc(jpeg, size).result, DcScanResult::NotApplicable);
    const DisplayPicture shown = FittedToAnEighth(jpeg, size);
    ASSERT_TRUE(shown.ok) << shown.reason;
    const QImage whole = orv14::testing::DecodeJpegEighth(jpeg, false);
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(DifferingPixels(shown.image, whole), 0);
}
