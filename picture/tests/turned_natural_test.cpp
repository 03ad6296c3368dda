// Natural size of a turned photo: the visible corner, from wherever it lies in the stored rows,
// equals the same corner of a whole decode turned upright.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <string>

#include "picture/tests/test_images.h"

using namespace orv14;

// Encodes one synthetic photo under four restart-marker layouts, tags each with the orientations 1
// to 8, and compares what LoadForDisplay returns from an in-memory stream with a corner cut from a
// full decode. The untagged bytes are decoded once per layout, and that decode is the reference
// for all eight orientations.
TEST(TurnedNaturalSize, TheVisibleCornerEqualsAWholeDecodeTurnedUpright)
{
    struct Layout {
        const char* name;
        int restartRows;
        int restartInterval;
    };
    const Layout layouts[] = {{"no restart markers", 0, 0},
                              {"a marker every row of MCUs", 1, 0},
                              {"a marker every 7 MCUs", 0, 7},
                              {"a marker every 3 rows", 3, 0}};
    for (const Layout& layout : layouts) {
        const std::string plain = orv14::testing::EncodeJpeg(
            orv14::testing::SyntheticPhoto(1203, 899, 5),
            {.restartRows = layout.restartRows, .restartInterval = layout.restartInterval});
        const QImage whole = orv14::testing::DecodeJpeg(plain);
        ASSERT_FALSE(whole.isNull());
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(layout.name) + ", orientation " + std::to_string(orientation));
            std::string bytes = orv14::testing::WithExifOrientation(plain, orientation);
            std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
            const DisplayPicture shown = LoadForDisplay(f, DisplayRequest{});
            // Closed before the assertion, which leaves the test on failure, and while bytes, the
            // stream's buffer, is still alive.
            std::fclose(f);
            ASSERT_TRUE(shown.ok) << shown.reason;
            // Orientation 3 is a half turn, so there this corner comes from stored columns 818 to
            // 1202 and rows 690 to 898.
            const QImage expected = picture_test::Upright(whole, orientation).copy(0, 0, 385, 209);
            EXPECT_EQ(shown.image.convertToFormat(QImage::Format_RGB32), expected);
        }
    }
}
