// The first-scan reader on its own: rows stay inside the picture, and a picture it reads whole is
// the one libjpeg gives after that scan.
#include "picture/internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace orv14;
using namespace orv14::picture_internal;

class CheckedSink final : public RowSink {
public:
    CheckedSink(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height)) {}
    bool WantsRow(int) const noexcept override { return true; }
    void Row(int y, int x0, int count, const std::uint32_t* pixels) noexcept override
    {
        if (y < 0 || y >= height_ || x0 != 0 || count != width_ || seen_[std::size_t(y)])
            __builtin_trap();
        seen_[std::size_t(y)] = 1;
        std::memcpy(&pixels_[std::size_t(y) * std::size_t(width_)], pixels, std::size_t(count) * 4);
    }
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    std::vector<char> seen_ = std::vector<char>(std::size_t(height_));
};

struct ErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); }
void Quiet(j_common_ptr, int) {}

// libjpeg after the first scan at 1/8 without smoothing; false when it fails or warns (the reader
// only claims pictures libjpeg reads without a warning).
bool LibjpegFirstScan(const std::uint8_t* data, std::size_t size, std::vector<std::uint32_t>* out)
{
    jpeg_decompress_struct d{};
    ErrorJump err{};
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnError;
    err.mgr.emit_message = Quiet;
    bool ok = false;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
        jpeg_read_header(&d, TRUE);
        d.scale_num = 1;
        d.scale_denom = 8;
        d.buffered_image = TRUE;
        d.do_block_smoothing = FALSE;
        d.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&d);
        int r;
        while ((r = jpeg_consume_input(&d)) != JPEG_SCAN_COMPLETED && r != JPEG_REACHED_EOI && r != JPEG_SUSPENDED) {
        }
        jpeg_start_output(&d, 1);
        out->assign(std::size_t(d.output_width) * d.output_height, 0);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(&(*out)[std::size_t(d.output_scanline) * d.output_width]);
            jpeg_read_scanlines(&d, &row, 1);
        }
        ok = err.mgr.num_warnings == 0;
    }
    jpeg_destroy_decompress(&d);
    return ok;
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
    std::vector<std::uint32_t> expected;
    if (LibjpegFirstScan(data, size, &expected) && expected != sink.pixels_)
        __builtin_trap();
    return 0;
}
