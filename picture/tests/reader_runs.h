#pragma once
// What the tests of the readers that start from libjpeg's header pass share: a picture's bytes as
// a stream, a sink that keeps the rows of a rectangle, and one run of a reader.

#include "picture/jpeg_internal.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <string>

namespace orv14::picture_test {

struct FileOf {
    std::FILE* f;
    explicit FileOf(const std::string& bytes)
        : f(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"))
    { }
    ~FileOf() { std::fclose(f); }
};

// Keeps the pixels of `rect` (in the rows' coordinates) and counts the rows it is given there.
class CaptureSink final : public picture_internal::RowSink {
public:
    explicit CaptureSink(picture_internal::Rect r)
        : rect(r),
          image(r.width, r.height, QImage::Format_RGB32)
    {
        image.fill(0u);
    }
    bool WantsRow(int y) const noexcept override { return y >= rect.y && y < rect.y + rect.height; }
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override
    {
        if (!WantsRow(y))
            return;
        ++rows;
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y - rect.y));
        for (int x = std::max(x0, rect.x); x < std::min(x0 + count, rect.x + rect.width); ++x)
            line[x - rect.x] = pixels[x - x0];
    }
    picture_internal::Rect rect;
    QImage image;
    int rows = 0;
};

struct Read {
    picture_internal::DcScanResult result;
    QImage image; // null unless the reader took the file and gave every row of the rectangle
    std::string why;
};

// `read(file, sink, &why)` on the bytes, into a sink of `rect`.
template <typename Reader>
Read RunReader(const std::string& bytes, picture_internal::Rect rect, Reader read)
{
    CaptureSink sink(rect);
    FileOf file(bytes);
    Read r;
    r.result = read(file.f, sink, &r.why);
    if (r.result == picture_internal::DcScanResult::Done && sink.rows == rect.height)
        r.image = sink.image;
    return r;
}

} // namespace orv14::picture_test
