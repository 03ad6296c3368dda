// Natural size of a turned photo: the visible corner, from wherever it lies in the stored rows,
// equals the same corner of a whole decode turned upright.
#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "testsupport/test_pictures.h"
#include "picture/picture.h"

using namespace orv14;

namespace {

std::vector<unsigned char> Baseline(int width, int height, int restartRows, int restartInterval)
{
    orv14::testing::JpegOptions o;
    o.restartRows = restartRows;
    o.restartInterval = restartInterval;
    const std::string jpeg = orv14::testing::EncodeJpeg(orv14::testing::SyntheticPhoto(width, height, 5), o);
    return {jpeg.begin(), jpeg.end()};
}

// An Exif segment holding only the orientation, placed after SOI.
std::vector<unsigned char> WithOrientation(std::vector<unsigned char> bytes, int orientation)
{
    const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                                  1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0,
                                  0, 0, 0, 0};
    bytes.insert(bytes.begin() + 2, std::begin(app1), std::end(app1));
    return bytes;
}

QImage WholeDecodeUpright(const std::vector<unsigned char>& bytes, int orientation)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    QImage image(int(d.output_width), int(d.output_height), QImage::Format_RGB32);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = image.scanLine(int(d.output_scanline));
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // The EXIF meanings: 2 mirror, 3 half turn, 4 flip, 5 transpose, 6 quarter turn right,
    // 7 transverse, 8 quarter turn left.
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(-90)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(-90));
    default: return image;
    }
}

} // namespace

TEST(TurnedNaturalSize, TheVisibleCornerEqualsAWholeDecodeTurnedUpright)
{
    struct Layout {
        const char* name;
        int restartRows;
        int restartInterval;
    };
    const Layout layouts[] = {{"no restart markers", 0, 0}, {"a marker every row of MCUs", 1, 0},
                              {"a marker every 7 MCUs", 0, 7}, {"a marker every 3 rows", 3, 0}};
    for (const Layout& layout : layouts) {
        const std::vector<unsigned char> plain = Baseline(1203, 899, layout.restartRows, layout.restartInterval);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(layout.name) + ", orientation " + std::to_string(orientation));
            std::vector<unsigned char> bytes = WithOrientation(plain, orientation);
            std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
            const DisplayPicture shown = LoadForDisplay(f, DisplayRequest{});
            std::fclose(f);
            ASSERT_TRUE(shown.ok) << shown.reason;
            const QImage expected = WholeDecodeUpright(bytes, orientation).copy(0, 0, 385, 209);
            EXPECT_EQ(shown.image.convertToFormat(QImage::Format_RGB32), expected);
        }
    }
}
