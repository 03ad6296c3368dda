// The first-scan reader against libjpeg's own output after that scan, on progressive files made
// here by libjpeg's compressor.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/internal.h"
#include "picture/picture.h"
#include "testsupport/test_pictures.h"

using namespace orv14;
using namespace orv14::picture_internal;

namespace {

struct Encoding {
    const char* name;
    int width;
    int height;
    int components; // 1 or 3
    int hLuma; // luma sampling factors (chroma 1x1)
    int vLuma;
    int quality;
    int restartRows; // 0: none
    bool progressive;
};

std::vector<unsigned char> Encode(const Encoding& e, unsigned seed = 1)
{
    orv14::testing::JpegOptions o;
    o.quality = e.quality;
    o.baselineTables = e.quality >= 25;
    o.scans = e.progressive ? orv14::testing::Scans::Progressive : orv14::testing::Scans::Baseline;
    o.sampling = e.hLuma == 1 ? orv14::testing::Sampling::S444
        : e.vLuma == 1        ? orv14::testing::Sampling::S422
                              : orv14::testing::Sampling::S420;
    o.colour = e.components == 1 ? orv14::testing::JpegColour::Grayscale
                                 : orv14::testing::JpegColour::YCbCr;
    o.restartRows = e.restartRows;
    const std::string jpeg =
        orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(e.width, e.height, seed), o);
    return {jpeg.begin(), jpeg.end()};
}

struct FileOf {
    std::FILE* f;
    explicit FileOf(const std::vector<unsigned char>& bytes)
        : f(fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb"))
    { }
    ~FileOf() { std::fclose(f); }
};

QImage LibjpegFirstScan(const std::vector<unsigned char>& bytes)
{
    return orv14::testing::DecodeJpegFirstScan(std::string(bytes.begin(), bytes.end()));
}

class CaptureSink final : public RowSink {
public:
    CaptureSink(int width, int height) : image(width, height, QImage::Format_RGB32)
    {
        image.fill(0u);
    }
    bool WantsRow(int) const noexcept override { return true; }
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override
    {
        ++rows;
        std::memcpy(reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + x0, pixels,
                    std::size_t(count) * 4);
    }
    QImage image;
    int rows = 0;
};

DcScanResult Read(const std::vector<unsigned char>& bytes, Size stored, CaptureSink& sink,
                  std::string* why)
{
    FileOf file(bytes);
    return DecodeFirstDcScan(file.f, stored, sink, why);
}

} // namespace

TEST(DcScan, GivesLibjpegsPixelsAfterTheFirstScan)
{
    const Encoding cases[] = {
        {"4:2:0", 1203, 805, 3, 2, 2, 85, 0, true},
        {"4:4:4", 517, 389, 3, 1, 1, 92, 0, true},
        {"gray", 333, 250, 1, 1, 1, 75, 0, true},
        {"restarts every row", 1001, 603, 3, 2, 2, 80, 1, true},
        {"restarts every 3 rows", 640, 480, 3, 2, 2, 60, 3, true},
        {"smallest picture", 1, 1, 3, 2, 2, 90, 0, true},
        {"coarse quantisation, 16-bit tables", 401, 301, 3, 2, 2, 1, 0, true},
        {"coarse 4:4:4", 255, 129, 3, 1, 1, 3, 0, true},
    };
    for (const Encoding& e : cases) {
        SCOPED_TRACE(e.name);
        const std::vector<unsigned char> bytes = Encode(e);
        const QImage expected = LibjpegFirstScan(bytes);
        ASSERT_FALSE(expected.isNull());
        CaptureSink sink(expected.width(), expected.height());
        std::string why;
        ASSERT_EQ(Read(bytes, {e.width, e.height}, sink, &why), DcScanResult::Done) << why;
        EXPECT_EQ(sink.rows, expected.height());
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                differing += expected.pixel(x, y) != sink.image.pixel(x, y);
        EXPECT_EQ(differing, 0) << "of " << expected.width() * expected.height();
    }
}

TEST(DcScan, LeavesToLibjpegWhatItDoesNotCover)
{
    const Encoding cases[] = {
        {"baseline", 300, 200, 3, 2, 2, 85, 0, false},
        {"4:2:2 (libjpeg would upsample)", 300, 200, 3, 2, 1, 85, 0, true},
    };
    for (const Encoding& e : cases) {
        SCOPED_TRACE(e.name);
        CaptureSink sink((e.width + 7) / 8, (e.height + 7) / 8);
        std::string why;
        EXPECT_EQ(Read(Encode(e), {e.width, e.height}, sink, &why), DcScanResult::NotApplicable);
    }
    // The size given is not the file's: not this reader's to decide.
    const Encoding e{"", 64, 64, 3, 2, 2, 85, 0, true};
    CaptureSink sink(8, 8);
    std::string why;
    EXPECT_EQ(Read(Encode(e), {65, 64}, sink, &why), DcScanResult::NotApplicable);
}

TEST(DcScan, AFirstScanCutShortIsDamaged)
{
    const Encoding e{"", 1600, 1200, 3, 2, 2, 90, 0, true};
    std::vector<unsigned char> bytes = Encode(e);
    // Find the first scan's data and cut the file in its middle, or end it with a marker there.
    std::size_t sos = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_GT(sos, 0u);
    std::size_t nextMarker = sos + 2;
    while (
        !(bytes[nextMarker] == 0xFF && bytes[nextMarker + 1] != 0 && bytes[nextMarker + 1] != 0xFF))
        ++nextMarker;
    const std::size_t cut = (sos + nextMarker) / 2;

    std::vector<unsigned char> truncated(bytes.begin(), bytes.begin() + long(cut));
    CaptureSink a(200, 150);
    std::string why;
    EXPECT_EQ(Read(truncated, {1600, 1200}, a, &why), DcScanResult::Damaged);
    EXPECT_EQ(why, "the file is damaged (Premature end of JPEG file)");

    std::vector<unsigned char> marked(bytes.begin(), bytes.begin() + long(cut));
    marked.insert(marked.end(), bytes.begin() + long(nextMarker), bytes.end());
    CaptureSink b(200, 150);
    EXPECT_EQ(Read(marked, {1600, 1200}, b, &why), DcScanResult::Damaged);
    EXPECT_EQ(why, "the file is damaged (Corrupt JPEG data: premature end of data segment)");

    // Through the loader: the same notice, whichever reader meets the cut.
    char path[] = "/tmp/orv14-dc-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, truncated.data(), truncated.size()), ssize_t(truncated.size()));
    close(fd);
    DisplayRequest fitted;
    fitted.fit = [](Size) { return Size{196, 147}; };
    const DisplayPicture shown = LoadForDisplay(path, fitted);
    std::remove(path);
    EXPECT_FALSE(shown.ok);
    EXPECT_EQ(shown.reason, "the file is damaged (Premature end of JPEG file)");
}

TEST(DcScan, FittedProgressivePictureMatchesTheLibjpegRoute)
{
    // The loader's result through the reader equals an area average of libjpeg's first scan.
    const Encoding e{"", 2400, 1600, 3, 2, 2, 88, 0, true};
    const std::vector<unsigned char> bytes = Encode(e, 7);
    const QImage dc = LibjpegFirstScan(bytes);
    ASSERT_FALSE(dc.isNull());
    AreaReduceSink reference({2400, 1600}, 8, {dc.width(), dc.height()}, {300, 200}, true);
    for (int y = 0; y < dc.height(); ++y)
        reference.Row(y, 0, dc.width(),
                      reinterpret_cast<const std::uint32_t*>(dc.constScanLine(y)));
    const QImage expected = reference.Take();

    FileOf file(bytes);
    DisplayRequest fitted;
    fitted.fit = [](Size) { return Size{300, 200}; };
    const DisplayPicture shown = LoadForDisplay(file.f, fitted);
    ASSERT_TRUE(shown.ok) << shown.reason;
    EXPECT_EQ(shown.image.convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
}
