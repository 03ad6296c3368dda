// No picture takes more than the fixed budget: one that would is refused from its header.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>

#include "picture/picture.h"

using namespace orv14;

namespace {

std::vector<unsigned char> ProgressiveJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x ^ y) & 255));
    const QString path = QStringLiteral("/tmp/orv14-budget-%1.jpg").arg(::getpid());
    // Qt writes progressive JPEGs when asked through the optimized/progressive option.
    QImageWriter writer(path, "JPG");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "rb");
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    std::remove(path.toLocal8Bit().constData());
    return bytes;
}

// The frame header says another size; the data stays that of the small picture.
void DeclareSize(std::vector<unsigned char>& bytes, int width, int height)
{
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
            bytes[i + 5] = static_cast<unsigned char>(height >> 8);
            bytes[i + 6] = static_cast<unsigned char>(height);
            bytes[i + 7] = static_cast<unsigned char>(width >> 8);
            bytes[i + 8] = static_cast<unsigned char>(width);
            return;
        }
    ADD_FAILURE() << "no progressive frame header";
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

DisplayPicture Load(std::vector<unsigned char>& bytes, const DisplayRequest& request)
{
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    DisplayPicture p = LoadForDisplay(f, request);
    std::fclose(f);
    return p;
}

} // namespace

TEST(MemoryBudget, AProgressivePictureTooLargeForTheBudgetIsRefusedBeforeAllocating)
{
    std::vector<unsigned char> bytes = ProgressiveJpeg(64, 48);
    // 12,600 x 12,600 at 4:2:0: about 450 MB of coefficients for libjpeg, inside the pixel limit.
    DeclareSize(bytes, 12600, 12600);
    const long before = PeakKb();

    const DisplayPicture natural = Load(bytes, DisplayRequest{});
    EXPECT_FALSE(natural.ok);
    EXPECT_NE(natural.reason.find("more than the limit of 256 MB for one picture"),
              std::string::npos)
        << natural.reason;

    // Fitted, its first scan is read as it streams: the data ends long before the picture does.
    DisplayRequest fitted;
    fitted.fit = [](Size) { return Size{207, 207}; };
    const DisplayPicture small = Load(bytes, fitted);
    EXPECT_FALSE(small.ok);
    EXPECT_NE(small.reason.find("damaged"), std::string::npos) << small.reason;

    EXPECT_LT(PeakKb() - before, 64 * 1024) << "kB added to the peak";
}

TEST(MemoryBudget, ProgressivePicturesWithinTheBudgetShowAtTheirOwnSize)
{
    std::vector<unsigned char> bytes = ProgressiveJpeg(1200, 900);
    const DisplayPicture natural = Load(bytes, DisplayRequest{});
    ASSERT_TRUE(natural.ok) << natural.reason;
    EXPECT_EQ(natural.natural, (Size{1200, 900}));
    EXPECT_EQ(natural.image.size(), QSize(385, 209));
}
