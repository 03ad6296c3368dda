// Windows bitmaps of every kind the loader meets, written here: every bit depth, RLE, bit
// fields, top-down rows, the header versions, and damaged or lying headers. The good ones must
// show exactly the picture they were made from, at their own size and fitted; the bad ones are
// refused with their reason in every mode, never read past the file.

#include "picture/tests/test_images.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace orv14::picture_test {
namespace {

using orv14::testing::BmpCoding;
using orv14::testing::BmpOptions;
using orv14::testing::ExpectedFromMasks;
using orv14::testing::TempDir;

const Size kSize{127, 64};

QImage Palette(int colours)
{
    return PalettePicture(kSize.width, kSize.height, colours, unsigned(colours));
}
const QImage& Photo()
{
    static const QImage photo = SyntheticPhoto(kSize.width, kSize.height, 9);
    return photo;
}

struct GoodBitmap {
    const char* name;
    QImage source;
    BmpOptions options;
    QImage shown; // what the loader must show, pixel for pixel
    // How far Qt's own reader may be from `shown` (it widens narrow channels by a shift, not to
    // the nearest level); -1: Qt does not read it.
    int qtTolerance = 0;
};

std::vector<GoodBitmap> GoodBitmaps()
{
    const QImage two = Palette(2), sixteen = Palette(16), full = Palette(256);
    const auto rgb = [](const QImage& indexed) {
        return indexed.convertToFormat(QImage::Format_RGB32);
    };
    const auto masks = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return ExpectedFromMasks(Photo(), r, g, b);
    };
    return {
        {"pal1", two, {.bits = 1}, rgb(two)},
        {"pal4", sixteen, {.bits = 4}, rgb(sixteen)},
        {"pal4rle", sixteen, {.bits = 4, .coding = BmpCoding::Rle4}, rgb(sixteen)},
        {"pal8", full, {.bits = 8}, rgb(full)},
        {"pal8rle", full, {.bits = 8, .coding = BmpCoding::Rle8}, rgb(full)},
        {"pal8topdown", full, {.bits = 8, .topDown = true}, rgb(full)},
        {"pal8os2", full, {.bits = 8, .headerSize = 12}, rgb(full)},
        {"pal8v4", full, {.bits = 8, .headerSize = 108}, rgb(full)},
        {"pal8v5", full, {.bits = 8, .headerSize = 124}, rgb(full)},
        {"rgb16_555", Photo(), {.bits = 16}, masks(0x7C00, 0x03E0, 0x001F), 8},
        {"rgb16_565",
         Photo(),
         {.bits = 16, .coding = BmpCoding::BitFields},
         masks(0xF800, 0x07E0, 0x001F),
         8},
        {"rgb16_444_v5",
         Photo(),
         {.bits = 16,
          .coding = BmpCoding::BitFields,
          .redMask = 0x0F00,
          .greenMask = 0x00F0,
          .blueMask = 0x000F,
          .headerSize = 124},
         masks(0x0F00, 0x00F0, 0x000F),
         17},
        {"rgb24", Photo(), {.bits = 24}, Photo()},
        {"rgb24topdown", Photo(), {.bits = 24, .topDown = true}, Photo()},
        {"rgb32", Photo(), {.bits = 32}, Photo()},
        {"rgb32topdown", Photo(), {.bits = 32, .topDown = true}, Photo()},
        {"rgb32bitfields", Photo(), {.bits = 32, .coding = BmpCoding::BitFields}, Photo()},
        {"rgb32xbgr",
         Photo(),
         {.bits = 32,
          .coding = BmpCoding::BitFields,
          .redMask = 0x000000FF,
          .greenMask = 0x0000FF00,
          .blueMask = 0x00FF0000},
         Photo()},
        {"rgb32_101010",
         Photo(),
         {.bits = 32,
          .coding = BmpCoding::BitFields,
          .redMask = 0x3FF00000,
          .greenMask = 0x000FFC00,
          .blueMask = 0x000003FF},
         Photo(),
         -1},
    };
}

TEST(GoodBitmaps, ShowTheirPictureExactlyAtTheirOwnSizeAndInEveryMode)
{
    TempDir dir;
    for (const GoodBitmap& b : GoodBitmaps()) {
        SCOPED_TRACE(b.name);
        const std::string path =
            dir.write(std::string(b.name) + ".bmp", EncodeBmp(b.source, b.options)).string();
        ExpectOutcomeInEveryMode(path, {kSize, nullptr});
        EXPECT_EQ(MaxChannelDifference(FullDecode(path), b.shown), 0);
        // Another reader of the same file: the writer here is no partner in a shared mistake.
        if (b.qtTolerance >= 0) {
            const int qt =
                MaxChannelDifference(QtDecode(path).convertToFormat(QImage::Format_RGB32), b.shown);
            EXPECT_GE(qt, 0) << "Qt cannot read it";
            EXPECT_LE(qt, b.qtTolerance) << "Qt reads it otherwise";
        }
        // The visible corner at the panel's size, read alone.
        const DisplayPicture corner = LoadForDisplay(path, NaturalRequest({50, 20}));
        ASSERT_TRUE(corner.ok) << corner.reason;
        EXPECT_EQ(MaxChannelDifference(corner.image, b.shown.copy(0, 0, 50, 20)), 0);
    }
}

TEST(GoodBitmaps, ReduceLikeTheirWholePicture)
{
    // A small box forces the streamed area filter on every depth, coding and row order.
    DisplayRequest small;
    small.fit = [](Size) { return Size{50, 23}; };
    TempDir dir;
    for (const GoodBitmap& b : GoodBitmaps()) {
        SCOPED_TRACE(b.name);
        const std::string path =
            dir.write(std::string(b.name) + ".bmp", EncodeBmp(b.source, b.options)).string();
        const DisplayPicture p = LoadForDisplay(path, small);
        ASSERT_TRUE(p.ok) << p.reason;
        EXPECT_LE(MaxChannelDifference(p.image, AreaAverage(b.shown, 50, 23)), 1);
    }
}

// A good 24-bit bitmap with some bytes of its header overwritten (little-endian).
std::string Patched(std::size_t at, std::uint32_t value, int bytes)
{
    std::string b = EncodeBmp(Photo(), {.bits = 24});
    for (int i = 0; i < bytes; ++i)
        b[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return b;
}

TEST(BadBitmaps, AreRefusedWithTheirReasonInEveryMode)
{
    const std::string good = EncodeBmp(Photo(), {.bits = 24});
    const struct {
        const char* name;
        std::function<std::string()> make;
        const char* reason;
    } cases[] = {
        {"header cut", [&] { return good.substr(0, 30); },
         "the bitmap is damaged (its header is cut off)"},
        {"bit count 30000", [] { return Patched(28, 30000, 2); },
         "the bitmap is damaged (30000 bits per pixel)"},
        {"header size 66", [] { return Patched(14, 66, 4); },
         "the bitmap is damaged (header size 66)"},
        {"no planes", [] { return Patched(26, 0, 2); },
         "the bitmap is damaged (it has 0 planes, not 1)"},
        {"negative width", [] { return EncodeBmp(Photo(), {.declaredWidth = -127}); },
         "the bitmap is damaged (negative width)"},
        {"RLE with 24 bits", [] { return Patched(30, 1, 4); },
         "the bitmap is damaged (RLE compression with 24 bits per pixel)"},
        {"JPEG inside", [] { return Patched(30, 4, 4); },
         "a kind of bitmap that cannot be shown (JPEG inside a bitmap)"},
        {"64 bits", [] { return Patched(28, 64, 2); },
         "a kind of bitmap that cannot be shown (64 bits per pixel)"},
        {"pixel data beyond the file",
         [&] { return Patched(10, std::uint32_t(good.size() + 10), 4); },
         "the bitmap is damaged (its pixel data lies outside the file)"},
        {"pixel data cut", [&] { return good.substr(0, good.size() / 2); },
         "the bitmap is damaged (its pixel data ends early)"},
        {"RLE cut",
         [] {
             const std::string r = EncodeBmp(Palette(256), {.bits = 8, .coding = BmpCoding::Rle8});
             return r.substr(0, r.size() / 2);
         },
         "the bitmap is damaged (its pixel data ends early)"},
        {"65500 x 65500 declared",
         [] { return EncodeBmp(Photo(), {.declaredWidth = 65500, .declaredHeight = 65500}); },
         "65500 x 65500 pixels, more than the limit of 160 megapixels"},
        {"65500 x 65500 declared, 8 bits",
         [] {
             return EncodeBmp(Palette(256),
                              {.bits = 8, .declaredWidth = 65500, .declaredHeight = 65500});
         },
         "65500 x 65500 pixels, more than the limit of 160 megapixels"},
        // 144 megapixels, within every limit, in a file of a few kilobytes: read row by row, the
        // file runs out long before anything of that size is made.
        {"12000 x 12000 declared, 24 bits",
         [] { return EncodeBmp(Photo(), {.declaredWidth = 12000, .declaredHeight = 12000}); },
         "the bitmap is damaged (its pixel data ends early)"},
        {"12000 x 12000 declared, top-down",
         [] {
             return EncodeBmp(Photo(),
                              {.topDown = true, .declaredWidth = 12000, .declaredHeight = 12000});
         },
         "the bitmap is damaged (its pixel data ends early)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOutcomeInEveryMode(dir.write("bad.bmp", c.make()).string(), {{}, c.reason});
    }
}

} // namespace
} // namespace orv14::picture_test
