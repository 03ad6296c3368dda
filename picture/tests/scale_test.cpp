// The DCT scale chosen for a fitted JPEG, and the EXIF orientation parser.

#include "picture/tests/test_images.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orv14::picture_test {
namespace {

// The scale for a picture of this stored size and EXIF orientation, fitted to the box at dpr 1.
int ScaleFor(Size stored, int orientation)
{
    const bool swap = orientation >= 5;
    const Size natural = swap ? Size{stored.height, stored.width} : stored;
    const Size box = FitToBox(natural);
    const Size target = swap ? Size{box.height, box.width} : box;
    return ChooseDctScale(stored, target);
}

TEST(ChooseDctScale, TakesTheSmallestFastScaleThatCoversTheFittedSize)
{
    const struct {
        Size stored;
        int orientation;
        int scale;
    } rows[] = {
        {{6000, 4000}, 1, 1}, // fitted 311 x 207; 1/8 gives 750 x 500
        {{4000, 3000}, 1, 1}, // 276 x 207; 500 x 375
        {{1920, 1080}, 1, 2}, // 368 x 207; 1/8 gives only 240 x 135
        {{800, 600}, 1, 4}, // 275 x 206; 3/8 would do, but is no faster than 4/8
        {{500, 300}, 1, 8}, // 345 x 207; 6/8 would do, but is slower than 8/8
        {{200, 100}, 1, 8}, // smaller than the box: never enlarged in the DCT
        {{1920, 1080}, 6, 1}, // stands upright as 1080 x 1920, fitted 116 x 207
    };
    for (const auto& row : rows)
        EXPECT_EQ(ScaleFor(row.stored, row.orientation), row.scale)
            << row.stored.width << "x" << row.stored.height << " orientation " << row.orientation;
}

TEST(ChooseDctScale, OutputCoversTheTargetAndTheNextSmallerScaleWouldNot)
{
    std::mt19937 random(20260814);
    std::uniform_int_distribution<int> side(1, 9000);
    for (int i = 0; i < 500; ++i) {
        const Size stored{side(random), side(random)};
        const Size target = FitToBox(stored);
        const int m = ChooseDctScale(stored, target);
        ASSERT_TRUE(m == 1 || m == 2 || m == 4 || m == 8);
        const auto covers = [&](int scale) {
            return (std::int64_t{stored.width} * scale + 7) / 8 >= target.width
                && (std::int64_t{stored.height} * scale + 7) / 8 >= target.height;
        };
        if (m < 8) {
            EXPECT_TRUE(covers(m)) << stored.width << "x" << stored.height;
        }
        if (m > 1) {
            EXPECT_FALSE(covers(m / 2)) << stored.width << "x" << stored.height;
        }
    }
}

std::vector<std::uint8_t> ExifBlock(bool little, std::uint16_t type, std::uint32_t value,
                                    std::uint32_t ifdOffset = 8, std::uint16_t tag = 0x0112)
{
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    const auto put16 = [&](std::uint16_t v) {
        if (little) {
            b.push_back(std::uint8_t(v));
            b.push_back(std::uint8_t(v >> 8));
        } else {
            b.push_back(std::uint8_t(v >> 8));
            b.push_back(std::uint8_t(v));
        }
    };
    const auto put32 = [&](std::uint32_t v) {
        if (little) {
            put16(std::uint16_t(v));
            put16(std::uint16_t(v >> 16));
        } else {
            put16(std::uint16_t(v >> 16));
            put16(std::uint16_t(v));
        }
    };
    b.push_back(little ? 'I' : 'M');
    b.push_back(little ? 'I' : 'M');
    put16(42);
    put32(ifdOffset);
    put16(2); // two entries: another tag first
    put16(0x010F);
    put16(2);
    put32(4);
    put32(0);
    put16(tag);
    put16(type);
    put32(1);
    if (type == 3) {
        put16(std::uint16_t(value));
        put16(0);
    } else {
        put32(value);
    }
    put32(0);
    return b;
}

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderAndTreatsAnythingGarbledAsUpright)
{
    for (int n = 1; n <= 8; ++n) {
        const auto little = ExifBlock(true, 3, std::uint32_t(n));
        const auto big = ExifBlock(false, 3, std::uint32_t(n));
        EXPECT_EQ(ExifOrientation(little.data(), little.size()), n);
        EXPECT_EQ(ExifOrientation(big.data(), big.size()), n);
    }
    const auto asLong = ExifBlock(false, 4, 6);
    EXPECT_EQ(ExifOrientation(asLong.data(), asLong.size()), 6);

    const auto six = ExifBlock(true, 3, 6);
    std::vector<std::vector<std::uint8_t>> garbled = {
        ExifBlock(true, 3, 9), // out of range
        ExifBlock(true, 3, 0),
        ExifBlock(true, 3, 6, 0xFFFFFFF0u), // IFD far outside the data
        ExifBlock(true, 3, 6, 4), // IFD inside the TIFF header
        ExifBlock(true, 3, 6, 8, 0x0113), // no orientation tag
        std::vector<std::uint8_t>(six.begin(), six.begin() + 30), // cut inside the entry
        {},
    };
    auto wrongMagic = six;
    wrongMagic[0] = 'e';
    garbled.push_back(wrongMagic);
    auto wrongOrder = six;
    wrongOrder[6] = 'X';
    garbled.push_back(wrongOrder);
    for (std::size_t i = 0; i < garbled.size(); ++i)
        EXPECT_EQ(ExifOrientation(garbled[i].data(), garbled[i].size()), 1) << "case " << i;
    EXPECT_EQ(ExifOrientation(nullptr, 100), 1);
}

} // namespace
} // namespace orv14::picture_test
