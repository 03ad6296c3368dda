// The bytes of a JPEG after libjpeg's header pass, and the segments that pass kept.

#include "picture/jpeg_internal.h"

#include <algorithm>
#include <cstring>

namespace orv14::picture_internal {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// An ICC chunk's tag; its number and the count of chunks follow.
constexpr std::string_view kIccTag("ICC_PROFILE\0", 12);
constexpr unsigned kIccHead = 14;

} // namespace

// Takes over the bytes libjpeg has buffered but not consumed, so reading goes on where the header
// pass stopped. The buffer grows beyond 64 KiB if those bytes need it.
JpegBytes::JpegBytes(const jpeg_decompress_struct& header, std::FILE* file)
    : file_(file),
      size_(std::max(kBufferSize, header.src->bytes_in_buffer)),
      end_(header.src->bytes_in_buffer)
{
    buffer_.reset(new std::uint8_t[size_]);
    if (end_ > 0)
        std::memcpy(buffer_.get(), header.src->next_input_byte, end_);
    // The file position is already past the buffered bytes: at 4096 with 3000 unread, the buffer
    // starts at offset 1096. -1 marks a stream that cannot tell its position.
    const long here = std::ftell(file);
    base_ = here < 0 ? -1 : here - long(end_);
}

bool JpegBytes::Refill()
{
    if (eof_)
        return false;
    // Must come before end_ is overwritten: the old length carries the base to the next block.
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
    // With 300 bytes left and n = 1000, the file seeks only 700 further, and the emptied buffer
    // makes the next read refill.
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

// Returns the next marker's code, passing over entropy-coded data: FF 00 is a data byte and the
// search goes on, while FF FF DA gives DA because repeated FFs are fill.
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

// Expects a marker at the current position instead of searching: EOF when no byte is left, 0 when
// something else stands there or the file ends inside the marker.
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

namespace {

// A byte from libjpeg's source; -1 when the source has nothing more to give.
int SourceByte(j_decompress_ptr c)
{
    jpeg_source_mgr* src = c->src;
    // A false return from the source means it has no data for now, so nothing may be taken from
    // the buffer.
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(c))
        return -1;
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

// The rest of a segment whose first `got` bytes are read, kept in libjpeg's list after the others
// (in its image pool, freed with the decode).
boolean KeepRest(j_decompress_ptr c, int marker, const std::uint8_t* head, unsigned got,
                 unsigned body)
{
    auto* kept = static_cast<jpeg_marker_struct*>((*c->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, sizeof(jpeg_marker_struct) + body));
    kept->next = nullptr;
    kept->marker = std::uint8_t(marker);
    kept->original_length = body;
    kept->data_length = body;
    kept->data = reinterpret_cast<JOCTET*>(kept + 1);
    std::memcpy(kept->data, head, got);
    // A buffer at a time: a profile runs to kilobytes.
    jpeg_source_mgr* src = c->src;
    for (unsigned i = got; i < body;) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(c))
            return FALSE;
        const unsigned n = unsigned(std::min<std::size_t>(body - i, src->bytes_in_buffer));
        std::memcpy(kept->data + i, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        i += n;
    }
    jpeg_saved_marker_ptr* end = &c->marker_list;
    while (*end)
        end = &(*end)->next;
    *end = kept;
    return TRUE;
}

// Reads a segment's length and up to `size` bytes of its body into `head`; false when the source
// ends.
bool ReadHead(j_decompress_ptr c, std::uint8_t* head, unsigned size, unsigned* got, unsigned* body)
{
    const int hi = SourceByte(c), lo = SourceByte(c);
    if (hi < 0 || lo < 0)
        return false;
    const unsigned length = unsigned(hi << 8 | lo);
    *body = length < 2 ? 0 : length - 2;
    for (*got = 0; *got < *body && *got < size; ++*got) {
        const int b = SourceByte(c);
        if (b < 0)
            return false;
        head[*got] = std::uint8_t(b);
    }
    return true;
}

boolean SkipRest(j_decompress_ptr c, unsigned got, unsigned body)
{
    if (body > got)
        (*c->src->skip_input_data)(c, long(body - got));
    return TRUE;
}

// Only the first Exif block is kept: a photo may carry many other APP1 segments (extended XMP
// runs to megabytes), and libjpeg's own saving would hold all of them, outside the memory budget.
boolean KeepFirstExif(j_decompress_ptr c)
{
    static constexpr char kTag[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::uint8_t tag[sizeof kTag];
    unsigned got = 0, body = 0;
    if (!ReadHead(c, tag, sizeof tag, &got, &body))
        return FALSE;
    const bool first = got == sizeof tag && std::memcmp(tag, kTag, sizeof tag) == 0
        && SavedSegments(*c, JPEG_APP0 + 1, "Exif").empty();
    if (!first)
        return SkipRest(c, got, body);
    return KeepRest(c, JPEG_APP0 + 1, tag, got, body);
}

// The colour profile's chunks, for jpeg_read_icc_profile to put together, while they add up to no
// more than a profile may be: beyond that the profile is incomplete and so ignored.
boolean KeepIccChunk(j_decompress_ptr c)
{
    std::uint8_t head[kIccHead];
    unsigned got = 0, body = 0;
    if (!ReadHead(c, head, kIccHead, &got, &body))
        return FALSE;
    if (got != kIccHead || std::memcmp(head, kIccTag.data(), kIccTag.size()) != 0)
        return SkipRest(c, got, body);
    std::size_t kept = 0;
    for (const jpeg_marker_struct* m : SavedSegments(*c, JPEG_APP0 + 2, kIccTag))
        kept += m->data_length - kIccHead;
    if (kept + (body - got) > kMaxProfileBytes)
        return SkipRest(c, got, body);
    return KeepRest(c, JPEG_APP0 + 2, head, got, body);
}

} // namespace

void KeepSegments(j_decompress_ptr c)
{
    jpeg_set_marker_processor(c, JPEG_APP0 + 1, KeepFirstExif);
    jpeg_set_marker_processor(c, JPEG_APP0 + 2, KeepIccChunk);
}

std::vector<const jpeg_marker_struct*> SavedSegments(const jpeg_decompress_struct& c, int marker,
                                                     std::string_view tag)
{
    std::vector<const jpeg_marker_struct*> found;
    // The length is tested first so that memcmp stays inside short segments. The pointers found
    // are borrowed and last only as long as the image pool.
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
