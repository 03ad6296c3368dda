// The bytes of a JPEG after libjpeg's header pass, and the segments that pass kept.

#include "picture/jpeg_internal.h"

#include <algorithm>
#include <cstring>

namespace orv14::picture_internal {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

} // namespace

JpegBytes::JpegBytes(const jpeg_decompress_struct& header, std::FILE* file)
    : file_(file),
      size_(std::max(kBufferSize, header.src->bytes_in_buffer)),
      end_(header.src->bytes_in_buffer)
{
    buffer_.reset(new std::uint8_t[size_]);
    if (end_ > 0)
        std::memcpy(buffer_.get(), header.src->next_input_byte, end_);
    const long here = std::ftell(file);
    base_ = here < 0 ? -1 : here - long(end_);
}

bool JpegBytes::Refill()
{
    if (eof_)
        return false;
    if (base_ >= 0)
        base_ += long(end_);
    at_ = 0;
    end_ = std::fread(buffer_.get(), 1, size_, file_);
    if (end_ == 0)
        eof_ = true;
    return end_ > 0;
}

bool JpegBytes::Skip(long n)
{
    if (n < 0)
        return false;
    const long here = long(end_ - at_);
    if (n <= here) {
        at_ += std::size_t(n);
        return true;
    }
    if (base_ >= 0)
        base_ += long(end_) + (n - here);
    at_ = end_ = 0;
    return std::fseek(file_, n - here, SEEK_CUR) == 0;
}

int JpegBytes::NextMarker()
{
    for (;;) {
        // Most of the data holds no 0xFF at all.
        while (at_ < end_ || Refill()) {
            const void* ff = std::memchr(buffer_.get() + at_, 0xFF, end_ - at_);
            if (ff) {
                at_ = std::size_t(static_cast<const std::uint8_t*>(ff) - buffer_.get()) + 1;
                break;
            }
            at_ = end_;
        }
        if (eof_)
            return EOF;
        int c = Byte();
        while (c == 0xFF)
            c = Byte();
        if (c != 0)
            return c; // EOF too
    }
}

int JpegBytes::MarkerHere()
{
    int m = Byte();
    if (m == EOF)
        return EOF;
    if (m != 0xFF)
        return 0;
    while (m == 0xFF)
        m = Byte();
    return eof_ ? 0 : m;
}

void KeepSegments(j_decompress_ptr c)
{
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
}

std::vector<const jpeg_marker_struct*> SavedSegments(const jpeg_decompress_struct& c, int marker,
                                                     std::string_view tag)
{
    std::vector<const jpeg_marker_struct*> found;
    for (const jpeg_marker_struct* m = c.marker_list; m != nullptr; m = m->next)
        if (m->marker == marker && m->data_length >= tag.size()
            && std::memcmp(m->data, tag.data(), tag.size()) == 0)
            found.push_back(m);
    return found;
}

int SavedOrientation(const jpeg_decompress_struct& c)
{
    const std::vector<const jpeg_marker_struct*> exif = SavedSegments(c, JPEG_APP0 + 1, "Exif");
    return exif.empty() ? 1 : ExifOrientation(exif.front()->data, exif.front()->data_length);
}

} // namespace orv14::picture_internal
