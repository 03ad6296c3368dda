// The first-scan reader on its own: rows stay inside the picture, and a picture it reads whole is
// the one libjpeg gives after that scan.
#include "picture/internal.h"
#include "testsupport/test_pictures.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace orv14;
using namespace orv14::picture_internal;

class CheckedSink final : public RowSink {
public:
    CheckedSink(int width, int height) : image_(width, height, QImage::Format_RGB32) { }
    bool WantsRow(int) const noexcept override { return true; }
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override
    {
        if (y < 0 || y >= image_.height() || x0 != 0 || count != image_.width()
            || seen_[std::size_t(y)])
            __builtin_trap();
        seen_[std::size_t(y)] = 1;
        std::memcpy(image_.scanLine(y), pixels, std::size_t(count) * 4);
    }
    QImage image_;
    std::vector<char> seen_ = std::vector<char>(std::size_t(image_.height()));
};

// Word for word, the alpha too.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The size from the frame header, as the loader would pass it after libjpeg read it.
    int width = 0, height = 0;
    for (std::size_t i = 0; i + 9 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC2) {
            height = data[i + 5] << 8 | data[i + 6];
            width = data[i + 7] << 8 | data[i + 8];
            break;
        }
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > 4'000'000)
        return 0;
    std::FILE* f = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (f == nullptr)
        return 0;
    CheckedSink sink((width + 7) / 8, (height + 7) / 8);
    std::string reason;
    const DcScanResult result = DecodeFirstDcScan(f, {width, height}, sink, &reason);
    std::fclose(f);
    if (result == DcScanResult::Damaged && reason.empty())
        __builtin_trap();
    if (result != DcScanResult::Done)
        return 0;
    for (char s : sink.seen_)
        if (!s)
            __builtin_trap();
    // Only pictures libjpeg reads without a warning are claimed by the reader.
    const QImage expected =
        orv14::testing::DecodeJpegFirstScan(std::string(reinterpret_cast<const char*>(data), size));
    if (!expected.isNull() && !SamePixels(expected, sink.image_))
        __builtin_trap();
    return 0;
}
