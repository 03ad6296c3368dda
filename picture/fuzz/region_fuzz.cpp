// The progressive region reader against libjpeg's decode of the whole file. An input that starts
// as a JPEG is read as it is, for the panel's corner and for a region the input's last bytes
// place: rows stay inside the region, and when libjpeg reads the whole file without a warning the
// region is libjpeg's own. Any other input chooses a progressive file for libjpeg's compressor
// to write (picture/fuzz/made_progressive.h) and a region of it; the reader must take it when
// every component's AC came whole, and give libjpeg's pixels.
#include "picture/fuzz/made_progressive.h"
#include "picture/fuzz/reader_check.h"
#include "picture/jpeg_internal.h"
#include "picture/main_form_sizes.h"
#include "testsupport/test_pictures.h"

#include <QImage>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace orv14;
using namespace orv14::picture_internal;

class CheckedSink final : public RowSink {
public:
    CheckedSink(Rect r, Size picture)
        : rect_(r),
          picture_(picture),
          image_(r.width, r.height, QImage::Format_RGB32)
    { }
    bool WantsRow(int y) const noexcept override
    {
        return y >= rect_.y && y < rect_.y + rect_.height;
    }
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override
    {
        // Rows inside the picture (those above the region give its upsampling context); the
        // region's rows cover its columns, each row once.
        if (y < 0 || y >= picture_.height || x0 < 0 || x0 + count > picture_.width)
            __builtin_trap();
        if (!WantsRow(y))
            return;
        if (x0 > rect_.x || x0 + count < rect_.x + rect_.width || seen_[std::size_t(y - rect_.y)])
            __builtin_trap();
        seen_[std::size_t(y - rect_.y)] = 1;
        std::memcpy(image_.scanLine(y - rect_.y), pixels + (rect_.x - x0),
                    std::size_t(rect_.width) * 4);
    }
    bool Whole() const
    {
        return std::all_of(seen_.begin(), seen_.end(), [](char s) { return s; });
    }
    const QImage& image() const { return image_; }

private:
    Rect rect_;
    Size picture_;
    QImage image_;
    std::vector<char> seen_ = std::vector<char>(std::size_t(rect_.height));
};

void Check(const std::string& jpeg, Size picture, Rect r, bool mustBeRead)
{
    CheckedSink sink(r, picture);
    if (!orv14::picture_fuzz::ReaderTakes(jpeg, mustBeRead, [&](std::FILE* f, std::string* reason) {
            return DecodeRegionFile(f, r, sink, reason);
        }))
        return;
    if (!sink.Whole())
        __builtin_trap();
    const QImage whole = orv14::testing::DecodeJpeg(jpeg);
    if (whole.isNull()) {
        if (mustBeRead)
            __builtin_trap();
        return; // libjpeg warns: not a picture to compare
    }
    if (sink.image() != whole.copy(r.x, r.y, r.width, r.height))
        __builtin_trap();
}

// A region of a picture of `size` from four values.
Rect Place(Size size, unsigned x, unsigned y, unsigned w, unsigned h)
{
    Rect r;
    r.x = int(x % unsigned(size.width));
    r.y = int(y % unsigned(size.height));
    r.width = 1 + int(w % unsigned(size.width - r.x));
    r.height = 1 + int(h % unsigned(size.height - r.y));
    return r;
}

void CheckFile(const std::uint8_t* data, std::size_t size)
{
    // The size from the first progressive frame header found; the reader reads libjpeg's own.
    int width = 0, height = 0;
    for (std::size_t i = 0; i + 9 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC2) {
            height = data[i + 5] << 8 | data[i + 6];
            width = data[i + 7] << 8 | data[i + 8];
            break;
        }
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > 4'000'000)
        return;
    const std::string jpeg(reinterpret_cast<const char*>(data), size);
    const Rect corner{0, 0, std::min(width, main_form::kPanelWidth),
                      std::min(height, main_form::kPanelHeight)};
    Check(jpeg, {width, height}, corner, false);
    const std::uint8_t* end = data + size - 8;
    Check(jpeg, {width, height},
          Place({width, height}, end[0] << 8 | end[1], end[2] << 8 | end[3], end[4] << 8 | end[5],
                end[6] << 8 | end[7]),
          false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 10 && data[0] == 0xFF && data[1] == 0xD8) {
        CheckFile(data, size);
        return 0;
    }
    FuzzedDataProvider p(data, size);
    const unsigned place[4] = {
        p.ConsumeIntegral<std::uint16_t>(), p.ConsumeIntegral<std::uint16_t>(),
        p.ConsumeIntegral<std::uint16_t>(), p.ConsumeIntegral<std::uint16_t>()};
    const orv14::picture_fuzz::MadeProgressive made = orv14::picture_fuzz::MakeProgressive(p);
    Check(made.jpeg, made.size, Place(made.size, place[0], place[1], place[2], place[3]),
          made.everyAc);
    return 0;
}
