// The DC reader against libjpeg. An input that starts as a JPEG is read as it is: rows stay inside
// the picture, and when libjpeg reads the whole file without a warning the picture is libjpeg's
// own. Any other input chooses a progressive file for libjpeg's compressor to write (sampling
// factors, size, quality, restart interval, content, and a scan script: each component's DC at Al
// 0 to 5, in one scan or several, refined bit by bit in scans that may group the components
// differently, AC scans in between), which the reader must take and give libjpeg's pixels for.
#include "picture/fuzz/made_progressive.h"
#include "picture/fuzz/reader_check.h"
#include "picture/jpeg_internal.h"
#include "testsupport/test_pictures.h"

#include <QImage>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace orv14;
using namespace orv14::picture_internal;
using orv14::testing::EnlargedInTheIdct;
using Factors = std::vector<std::pair<int, int>>;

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

// The reader's result, checked against libjpeg's decodes where they are clean; `mustBeRead`: the
// reader must take the file, and libjpeg must read it cleanly.
void Check(const std::string& jpeg, Size size, const Factors& factors, bool mustBeRead)
{
    CheckedSink sink((size.width + 7) / 8, (size.height + 7) / 8);
    if (!orv14::picture_fuzz::ReaderTakes(jpeg, mustBeRead, [&](std::FILE* f, std::string* reason) {
            return DecodeDcFile(f, size, sink, reason);
        }))
        return;
    for (char s : sink.seen_)
        if (!s)
            __builtin_trap();
    // Without block smoothing, which moves the DC of a component that has no AC.
    const QImage whole = orv14::testing::DecodeJpegEighth(jpeg, false);
    if (whole.isNull()) {
        if (mustBeRead)
            __builtin_trap();
        return; // libjpeg warns: not a picture to compare
    }
    if (!factors.empty() && !EnlargedInTheIdct(factors) && !SamePixels(whole, sink.image_))
        __builtin_trap();
    const QImage dc = orv14::testing::DecodeJpegDcImage(jpeg);
    if (mustBeRead && dc.isNull())
        __builtin_trap();
    if (!dc.isNull() && !SamePixels(dc, sink.image_))
        __builtin_trap();
}

void CheckFile(const std::uint8_t* data, std::size_t size)
{
    // The size and factors from the first progressive frame header found, for the sink; the
    // reader refuses the file when libjpeg's header pass finds another size.
    int width = 0, height = 0;
    Factors factors;
    for (std::size_t i = 0; i + 9 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC2) {
            height = data[i + 5] << 8 | data[i + 6];
            width = data[i + 7] << 8 | data[i + 8];
            const int count = data[i + 9];
            for (int c = 0; c < count && i + 12 + 3 * std::size_t(c) < size; ++c) {
                const int hv = data[i + 11 + 3 * std::size_t(c)];
                factors.emplace_back(std::max(1, hv >> 4), std::max(1, hv & 15));
            }
            break;
        }
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > 4'000'000)
        return;
    Check(std::string(reinterpret_cast<const char*>(data), size), {width, height}, factors, false);
}

void CheckMadeFile(FuzzedDataProvider& p)
{
    const orv14::picture_fuzz::MadeProgressive made = orv14::picture_fuzz::MakeProgressive(p);
    // Far outside the sample range, blocks of a component libjpeg enlarges are left to it.
    Check(made.jpeg, made.size, made.factors, !EnlargedInTheIdct(made.factors));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        CheckFile(data, size);
        return 0;
    }
    FuzzedDataProvider p(data, size);
    CheckMadeFile(p);
    return 0;
}
