// Windows (and OS/2) bitmaps, read row by row so that the whole picture is never built: a fitted
// picture streams through the area filter, a natural-size one reads only its visible rows (RLE
// data is decoded throughout, but only visible rows are converted).
//
// Missing pixel data in a row that is needed is reported as damage, as for JPEG. An RLE picture
// that ends early with its end-of-bitmap code leaves the remaining pixels at palette colour 0.

#include "picture/colour.h"
#include "picture/internal.h"
#include "picture/memory_budget.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv14::picture_internal {
namespace {

// Rgb also covers palette indices; Fields means that the colour masks were read from the file.
enum class Coding { Rgb, Rle8, Rle4, Fields };

// Where one colour sits in a 16- or 32-bit pixel. max is the mask moved down to bit 0, the largest
// value the channel can hold; 0 marks an absent channel, which Extract reads as 0.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
};

Channel MakeChannel(std::uint32_t mask)
{
    Channel c;
    // countr_zero gives 32 for a zero mask, and shifting a 32-bit value by 32 is undefined. For
    // 0x7C00 the shift is 10 and max is 31.
    if (mask == 0)
        return c;
    c.mask = mask;
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
    return c;
}

inline std::uint32_t Extract(std::uint32_t v, const Channel& c)
{
    if (c.max == 0)
        return 0;
    const std::uint32_t x = (v & c.mask) >> c.shift;
    // Scales 0..max to 0..255, rounded to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The
    // product is 64-bit because a wide mask times 255 would overflow 32 bits.
    return std::uint32_t((std::uint64_t{x} * 255 + c.max / 2) / c.max);
}

// Assembled byte by byte, so the little-endian fields of the file read the same on any host and at
// any alignment.
std::uint32_t U16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t U32(const std::uint8_t* p)
{
    return U16(p) | U16(p + 2) << 16;
}

// What the parsing steps leave for the pixel readers. The palette has no initial value:
// ReadPalette must run before any lookup.
struct BmpHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    int bpp = 0;
    Coding coding = Coding::Rgb;
    Channel red, green, blue, alpha;
    bool hasAlpha = false;
    // A 32-bit pixel whose low three bytes are blue, green and red and whose fourth carries no
    // alpha; it allows the quick paths in RowUnpacker and ChannelByteReducer.
    bool defaultMasks32 = false;
    std::uint32_t palette[256];
    std::int64_t start = 0; // the stream position of the file's first byte
    // Counted from start, not from the beginning of the stream.
    std::int64_t dataOffset = 0;
    std::int64_t fileSize = 0;
    // Bytes from one stored row to the next, padding included.
    std::int64_t stride = 0;
    // A version 5 header's embedded colour profile: where it starts in the stream, and its size
    // (0: none). A linked one names a file, which is never opened.
    std::int64_t profileAt = 0;
    std::int64_t profileSize = 0;
};

std::string Damaged(const std::string& what)
{
    return "the bitmap is damaged (" + what + ")";
}
std::string Unsupported(const std::string& what)
{
    return "it is a kind of bitmap that cannot be shown (" + what + ")";
}

// The position is absolute in the stream. A short read counts as failure, though part of the
// buffer may have been written.
bool ReadAt(std::FILE* f, std::int64_t at, void* into, std::size_t n)
{
    return fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(into, 1, n, f) == n;
}

// What the header says beyond BmpHeader, for the steps that read it.
struct HeaderFields {
    // Room for the file header, the longest info header accepted, and 16 bytes more. It begins as
    // zeros, so fields beyond a short file read as 0.
    std::uint8_t bytes[14 + 124 + 16] = {};
    std::uint32_t headerSize = 0;
    bool core = false; // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    bool os2v2 = false;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::int64_t paletteStart = 0;
};

// The file's size and its header's bytes and kind.
std::string ReadHeaderBytes(std::FILE* f, BmpHeader* h, HeaderFields* k)
{
    // The bitmap may begin part-way into the stream, so later seeks add this position.
    h->start = ftello(f);
    if (h->start < 0 || fseeko(f, 0, SEEK_END) != 0)
        return "the file cannot be read";
    h->fileSize = ftello(f) - h->start;
    const std::uint8_t* b = k->bytes;
    const std::size_t have = std::size_t(std::min<std::int64_t>(h->fileSize, sizeof k->bytes));
    if (!ReadAt(f, h->start, k->bytes, have))
        return "the file cannot be read";
    // 18 bytes are the least that hold the header size, which is read from offset 14 next.
    if (have < 18 || b[0] != 'B' || b[1] != 'M')
        return Damaged("its header is cut off");
    k->headerSize = U32(b + 14);
    k->core = k->headerSize == 12;
    const bool windows = k->headerSize == 40 || k->headerSize == 52 || k->headerSize == 56
        || k->headerSize == 108 || k->headerSize == 124;
    // A size from 16 to 64 that is not a Windows size is taken as the second OS/2 form; 40, 52 and
    // 56 therefore count as Windows.
    k->os2v2 = !windows && k->headerSize >= 16 && k->headerSize <= 64;
    if (!k->core && !windows && !k->os2v2)
        return Damaged("header size " + std::to_string(k->headerSize));
    // Once this holds, the fields inside the declared header can be read from the buffer: a
    // 40-byte header needs 54 bytes.
    if (have < 14 + k->headerSize)
        return Damaged("its header is cut off");
    k->paletteStart = 14 + std::int64_t{k->headerSize};
    return {};
}

// The size, the pixel depth and the compression code.
std::string ReadDimensions(std::int64_t maxPixels, BmpHeader* h, HeaderFields* k)
{
    const std::uint8_t* b = k->bytes;
    std::uint32_t planes = 0;
    if (k->core) {
        // This short header has unsigned 16-bit sizes and no compression or colour count, so those
        // two stay 0 and the height cannot be negative.
        h->width = U16(b + 18);
        h->height = U16(b + 20);
        planes = U16(b + 22);
        h->bpp = int(U16(b + 24));
    } else {
        // Read as signed, since a negative height is how a file says that its rows run from the
        // top down.
        h->width = std::int32_t(U32(b + 18));
        h->height = std::int32_t(U32(b + 22));
        planes = U16(b + 26);
        h->bpp = int(U16(b + 28));
        // Each field is read only if the header is long enough to hold it: compression ends at
        // byte 20 of the info header, the colour count at byte 36. A 16-byte OS/2 header gets 0
        // for both.
        k->compression = k->headerSize >= 20 ? U32(b + 30) : 0;
        k->colorsUsed = k->headerSize >= 36 ? U32(b + 46) : 0;
    }
    if (planes != 1)
        return Damaged("it has " + std::to_string(planes) + " planes, not 1");
    if (h->width < 0)
        return Damaged("negative width");
    if (h->height < 0) {
        h->topDown = true;
        // The height is 64-bit, so negating even the lowest 32-bit value does not overflow.
        h->height = -h->height;
    }
    // This comes before anything is allocated by picture size or the sizes are narrowed to int.
    if (std::string why = CheckPictureSize(h->width, h->height, maxPixels); !why.empty())
        return why;
    // Tested before the bit depth, because such files may give a depth of 0, which would otherwise
    // be reported as damage. In the second OS/2 form code 4 means something else and is left to
    // ReadCoding.
    if (!k->os2v2 && (k->compression == 4 || k->compression == 5))
        return Unsupported(k->compression == 4 ? "JPEG inside a bitmap" : "PNG inside a bitmap");
    switch (h->bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return {};
    case 64: return Unsupported("64 bits per pixel");
    default: return Damaged(std::to_string(h->bpp) + " bits per pixel");
    }
}

// The colour masks of a bit-field bitmap: after a 40-byte header, or its continuation in later
// versions.
std::string ReadMasks(std::FILE* f, BmpHeader* h, HeaderFields* k)
{
    if (h->bpp != 16 && h->bpp != 32)
        return Damaged("bit fields with " + std::to_string(h->bpp) + " bits per pixel");
    h->coding = Coding::Fields;
    // The fourth mask exists with compression 6 or in a header of at least 56 bytes.
    const bool withAlpha = k->compression == 6 || k->headerSize >= 56;
    const std::int64_t maskBytes = withAlpha ? 16 : 12;
    // After a 40-byte header the masks stand between header and palette, so 12 bytes of masks move
    // the palette from 54 to 66. Longer headers contain the masks and need no shift.
    if (k->headerSize == 40)
        k->paletteStart += maskBytes;
    std::uint8_t m[16] = {};
    // Offset 54 is right for both layouts: just after a 40-byte header, or the same place inside a
    // longer one.
    if (14 + 40 + maskBytes > h->fileSize || !ReadAt(f, h->start + 54, m, std::size_t(maskBytes)))
        return Damaged("its colour masks are cut off");
    h->red = MakeChannel(U32(m));
    h->green = MakeChannel(U32(m + 4));
    h->blue = MakeChannel(U32(m + 8));
    // An alpha mask of zero means no alpha, and the picture is treated as opaque.
    if (withAlpha && U32(m + 12) != 0) {
        h->alpha = MakeChannel(U32(m + 12));
        h->hasAlpha = true;
    }
    return {};
}

// How the pixels are coded, and the masks that go with it.
std::string ReadCoding(std::FILE* f, BmpHeader* h, HeaderFields* k)
{
    // The second OS/2 form gives codes 3 and 4 other meanings, so they must be caught before the
    // common switch reads them as masks or JPEG.
    if (k->os2v2 && k->compression == 3)
        return Unsupported("OS/2 Huffman compression");
    if (k->os2v2 && k->compression == 4)
        return Unsupported("24-bit RLE compression");
    switch (k->compression) {
    case 0: h->coding = Coding::Rgb; break;
    case 1:
    case 2:
        // Code 1 goes with 8 bits and code 2 with 4; the decoder relies on that match when it
        // splits bytes into indices.
        if (h->bpp != (k->compression == 1 ? 8 : 4))
            return Damaged("RLE compression with " + std::to_string(h->bpp) + " bits per pixel");
        h->coding = k->compression == 1 ? Coding::Rle8 : Coding::Rle4;
        break;
    case 3:
    case 6:
        if (std::string why = ReadMasks(f, h, k); !why.empty())
            return why;
        break;
    case 4: return Unsupported("JPEG inside a bitmap");
    case 5: return Unsupported("PNG inside a bitmap");
    default: return Unsupported("compression " + std::to_string(k->compression));
    }
    // Without masks in the file, 16-bit pixels have five bits a channel, and the top bit is
    // ignored.
    if (h->coding == Coding::Rgb && h->bpp == 16) {
        h->red = MakeChannel(0x7C00);
        h->green = MakeChannel(0x03E0);
        h->blue = MakeChannel(0x001F);
    }
    // Set last, since it needs the masks and hasAlpha settled. Bit-field files qualify too when
    // their masks describe the plain byte order.
    h->defaultMasks32 = h->bpp == 32 && !h->hasAlpha
        && (h->coding == Coding::Rgb
            || (h->red.mask == 0xFF0000 && h->green.mask == 0xFF00 && h->blue.mask == 0xFF));
    return {};
}

// The palette of a bitmap of up to 8 bits a pixel; opaque black where it has fewer entries.
std::string ReadPalette(std::FILE* f, std::uint32_t offBits, BmpHeader* h, const HeaderFields& k)
{
    // All 256 entries are filled, so a byte index beyond the stored palette still finds a defined
    // colour.
    std::fill(std::begin(h->palette), std::end(h->palette), 0xFF000000u);
    if (h->bpp > 8)
        return {};
    const int entrySize = k.core ? 3 : 4;
    std::int64_t count = 1 << h->bpp;
    // A colour count of 0, or one above what the depth allows, leaves the full size: 16 entries
    // for 4 bits.
    if (k.colorsUsed > 0 && k.colorsUsed < count)
        count = k.colorsUsed;
    // A palette never runs into the pixel data (some writers store a short one).
    if (offBits > k.paletteStart)
        count = std::min<std::int64_t>(count, (offBits - k.paletteStart) / entrySize);
    // The palette start is already known to lie within the file, from ReadHeaderBytes and, where
    // masks moved it, ReadMasks. The upper bound is therefore not negative, as clamp requires.
    count = std::clamp<std::int64_t>(count, 0, (h->fileSize - k.paletteStart) / entrySize);
    std::vector<std::uint8_t> p(std::size_t(std::max<std::int64_t>(count, 0) * entrySize));
    if (!p.empty() && !ReadAt(f, h->start + k.paletteStart, p.data(), p.size()))
        return Damaged("its palette is cut off");
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p.data() + i * entrySize;
        // Entries are stored blue, green, red. The fourth byte of a 4-byte entry is ignored and
        // the colour made opaque.
        h->palette[i] = 0xFF000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
    }
    return {};
}

// The steps run in a fixed order: ReadCoding needs the bit depth from ReadDimensions, and may move
// the palette start that ReadPalette uses. An empty string means success; the first failure skips
// the later steps.
std::string ParseHeader(std::FILE* f, std::int64_t maxPixels, BmpHeader* h)
{
    HeaderFields k;
    std::string why = ReadHeaderBytes(f, h, &k);
    if (why.empty())
        why = ReadDimensions(maxPixels, h, &k);
    if (why.empty())
        why = ReadCoding(f, h, &k);
    // Harmless to read even after a failed step, as the header buffer starts zeroed.
    const std::uint32_t offBits = U32(k.bytes + 10);
    if (why.empty())
        why = ReadPalette(f, offBits, h, k);
    if (!why.empty())
        return why;
    h->dataOffset = offBits;
    if (h->dataOffset < 14 || h->dataOffset >= h->fileSize)
        return Damaged("its pixel data lies outside the file");
    // Rounds the bits of a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120
    // + 31) / 32 * 4 = 16 bytes, one of them padding.
    h->stride = (h->width * h->bpp + 31) / 32 * 4;
    constexpr std::uint32_t kEmbedded = 0x4D424544; // 'MBED'
    if (k.headerSize == 124 && U32(k.bytes + 14 + 56) == kEmbedded) {
        // The profile's offset is counted from the info header, hence the 14 on top of start.
        h->profileAt = h->start + 14 + std::int64_t{U32(k.bytes + 14 + 112)};
        h->profileSize = U32(k.bytes + 14 + 116);
    }
    return {};
}

// The embedded profile's bytes; none when it is too large or lies outside the file, which leaves
// the picture untagged.
std::vector<std::uint8_t> ReadProfile(std::FILE* f, const BmpHeader& h)
{
    std::vector<std::uint8_t> icc;
    if (h.profileSize <= 0 || h.profileSize > std::int64_t(kMaxProfileBytes)
        || h.profileAt + h.profileSize > h.start + h.fileSize)
        return icc;
    // Running out of memory here only costs the profile; the picture itself can still be decoded.
    try {
        icc.resize(std::size_t(h.profileSize));
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!ReadAt(f, h.profileAt, icc.data(), icc.size()))
        icc.clear();
    return icc;
}

// Turns one stored row into 32-bit pixels, alpha in the top byte, then red, green and blue. It
// keeps a reference to the header, which must outlive it.
class RowUnpacker {
public:
    explicit RowUnpacker(const BmpHeader& h) : h_(h) { }

    void Unpack(const std::uint8_t* raw, std::uint32_t* out) const
    {
        const int w = int(h_.width);
        switch (h_.bpp) {
        case 1:
        case 2:
        case 4: {
            const int bits = h_.bpp;
            const unsigned mask = (1u << bits) - 1;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is in the highest bits of a byte. With 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0, both from byte 0.
                const int bit = x * bits;
                out[x] = h_.palette[(raw[bit >> 3] >> (8 - bits - (bit & 7))) & mask];
            }
            break;
        }
        case 8:
            for (int x = 0; x < w; ++x)
                out[x] = h_.palette[raw[x]];
            break;
        case 16:
            for (int x = 0; x < w; ++x)
                out[x] = Pixel(U16(raw + 2 * x));
            break;
        case 24: Unpack24(raw, out); break;
        case 32:
            // The stored value already has red, green and blue in place, so only the top byte has
            // to be set.
            if (h_.defaultMasks32) {
                for (int x = 0; x < w; ++x)
                    out[x] = 0xFF000000u | (U32(raw + 4 * x) & 0xFFFFFFu);
            } else {
                for (int x = 0; x < w; ++x)
                    out[x] = Pixel(U32(raw + 4 * x));
            }
            break;
        default: break;
        }
    }

    void FromIndices(const std::uint8_t* idx, std::uint32_t* out) const
    {
        for (std::int64_t x = 0; x < h_.width; ++x)
            out[x] = h_.palette[idx[x]];
    }

private:
    void Unpack24(const std::uint8_t* raw, std::uint32_t* out) const
    {
        const int w = int(h_.width);
        if constexpr (std::endian::native == std::endian::little) {
            // One 4-byte load a pixel (the row buffer has slack for the last one).
            for (int x = 0; x < w; ++x) {
                std::uint32_t v;
                // memcpy allows any alignment. The fourth byte loaded belongs to the next pixel,
                // or to the slack, and is masked off.
                std::memcpy(&v, raw + 3 * x, 4);
                out[x] = 0xFF000000u | (v & 0xFFFFFFu);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = raw + 3 * x;
                out[x] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
        }
    }

    std::uint32_t Pixel(std::uint32_t v) const
    {
        std::uint32_t r = Extract(v, h_.red), g = Extract(v, h_.green), b = Extract(v, h_.blue);
        if (!h_.hasAlpha)
            return 0xFF000000u | r << 16 | g << 8 | b;
        const std::uint32_t a = Extract(v, h_.alpha);
        // Colours are multiplied by alpha with rounding, so the output is premultiplied: 200 at
        // alpha 128 gives (25600 + 127) / 255 = 100.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
        return a << 24 | r << 16 | g << 8 | b;
    }

    const BmpHeader& h_;
};

// Uncompressed rows, in file order, only those the sink wants.
std::string ReadRows(std::FILE* f, const BmpHeader& h, RowSink& sink)
{
    const int height = int(h.height);
    // In a bottom-up file of 100 rows, file row 0 is image row 99. The mapping is its own inverse.
    const auto imageRow = [&](int fileRow) { return h.topDown ? fileRow : height - 1 - fileRow; };
    // A first pass finds the stretch of file rows to read, so the seek skips what comes before and
    // the loop stops at the last wanted row.
    int first = -1, last = -1;
    for (int fr = 0; fr < height; ++fr) {
        if (sink.WantsRow(imageRow(fr))) {
            if (first < 0)
                first = fr;
            last = fr;
        }
    }
    if (first < 0)
        return {};
    // Pixel bytes without padding. A row is accepted once it has these, so a last row stored
    // without its padding still passes.
    const std::int64_t rowBytes = (h.width * h.bpp + 7) / 8;
    std::vector<std::uint8_t> raw(std::size_t(h.stride) + 4);
    std::vector<std::uint32_t> px(std::size_t(h.width));
    const RowUnpacker unpack(h);
    if (fseeko(f, off_t(h.start + h.dataOffset + first * h.stride), SEEK_SET) != 0)
        return Damaged("its pixel data ends early");
    for (int fr = first; fr <= last; ++fr) {
        const std::size_t got = std::fread(raw.data(), 1, std::size_t(h.stride), f);
        if (std::int64_t(got) < rowBytes)
            return Damaged("its pixel data ends early");
        const int y = imageRow(fr);
        // An unwanted row between wanted ones is still read, which keeps the stream in step, but
        // it is not converted.
        if (!sink.WantsRow(y))
            continue;
        unpack.Unpack(raw.data(), px.data());
        sink.Row(y, 0, int(h.width), px.data());
    }
    return {};
}

// Fitting a picture of whole bytes a channel (24 bits, or 32 with the default masks and no alpha)
// without unpacking a pixel: the rows that lie wholly inside an output row are summed byte by
// byte in 16-bit lanes, and only those sums, plus the rows cut by an output row's edge, are
// reduced across. The result is the same exact area average as AreaReduceSink's.
class ChannelByteReducer {
public:
    ChannelByteReducer(Size stored, Size out, int bytesPerPixel, std::int64_t stride)
        : stored_(stored),
          out_(out),
          bpp_(bytesPerPixel),
          stride_(std::size_t(stride))
    {
        columns_ = Spans(stored.width, out.width);
        rows_ = Spans(stored.height, out.height);
        // Per stored row: the output row it lies wholly inside, and the (at most two) it is cut by.
        wholeIn_.assign(std::size_t(stored.height), -1);
        cutIn_.assign(std::size_t(stored.height), {});
        for (int i = 0; i < out.height; ++i) {
            const Span& r = rows_[std::size_t(i)];
            for (int y = r.from; y < r.to; ++y)
                wholeIn_[std::size_t(y)] = i;
            if (r.left >= 0)
                AddCut(r.left, i, r.leftPart);
            if (r.right >= 0)
                AddCut(r.right, i, r.rightPart);
        }
        // One 16-bit lane for each byte of a stored row.
        sums_.assign(stride_, 0);
        across_.assign(std::size_t(out.width) * 3, 0.0f);
        acc_.assign(std::size_t(out.width) * out.height * 3, 0.0f);
    }

    // Rows in any order, each once.
    void Row(int y, const std::uint8_t* raw)
    {
        const int whole = wholeIn_[std::size_t(y)];
        if (whole >= 0) {
            // Sums belong to one output row, so they are flushed when it changes. They are also
            // flushed after 257 rows: 257 * 255 = 65535, the most a lane holds, and one more row
            // could wrap it.
            if (whole != summing_ || summed_ == kMaxSummed)
                FlushSums();
            summing_ = whole;
            AddToSums(raw);
            ++summed_;
        }
        const Cut& cut = cutIn_[std::size_t(y)];
        if (cut.count > 0) {
            Across(raw, across_.data());
            for (int k = 0; k < cut.count; ++k)
                AddAcross(cut.out[k], cut.weight[k]);
        }
    }

    QImage Take()
    {
        // The last group of whole rows is still waiting in the sums and would be missing from the
        // picture without this.
        FlushSums();
        QImage image(out_.width, out_.height, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        // Each total covers the stored area behind one output pixel. From 1000 x 800 to 250 x 200
        // that is 16 stored pixels, so the scale is 1/16.
        const float scale =
            float(double(out_.width) * out_.height / (double(stored_.width) * stored_.height));
        const auto channel = [scale](float v) {
            return std::uint32_t(std::clamp(int(v * scale + 0.5f), 0, 255));
        };
        for (int y = 0; y < out_.height; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            const float* a = acc_.data() + std::size_t(y) * out_.width * 3;
            for (int x = 0; x < out_.width; ++x, a += 3)
                line[x] = 0xFF000000u | channel(a[2]) << 16 | channel(a[1]) << 8 | channel(a[0]);
        }
        return image;
    }

private:
    // In stored pixels.
    using Span = CoverSpan;
    // The output rows that share one stored row, with the fraction of it each receives.
    struct Cut {
        int count = 0;
        int out[2] = {0, 0};
        float weight[2] = {0, 0};
    };
    // 16-bit lanes hold 257 rows of 255.
    static constexpr int kMaxSummed = 257;

    // Divides the stored length evenly into output spans: whole pixels from..to, plus a part of a
    // pixel at either end. For 5 into 2 the step is 2.5: the first span takes pixels 0 and 1 and
    // half of 2, the second takes the other half of 2 and pixels 3 and 4.
    static std::vector<Span> Spans(int stored, int out)
    {
        std::vector<Span> spans(static_cast<std::size_t>(out));
        const double step = double(stored) / out;
        for (int j = 0; j < out; ++j) {
            const double a = j * step, b = std::min((j + 1) * step, double(stored));
            Span& s = spans[std::size_t(j)];
            // The limits to stored and to from keep rounding from giving an index past the end or
            // a reversed range.
            s.from = std::min(int(std::ceil(a)), stored);
            s.to = std::max(s.from, int(std::floor(b)));
            if (double(s.from) > a) {
                s.left = s.from - 1;
                // The lesser of from and b matters when the span ends inside the same pixel: from
                // 0.4 to 0.8 the part is 0.4, not 0.6.
                s.leftPart = float(std::min(double(s.from), b) - a);
            }
            if (double(s.to) < b && s.to < stored && s.to >= s.from) {
                s.right = s.to;
                s.rightPart = float(b - s.to);
            }
            if (s.left >= 0 && double(s.from) >= b)
                s.right = -1; // the whole span lies inside one stored pixel
        }
        return spans;
    }

    void AddCut(int y, int out, float weight)
    {
        Cut& c = cutIn_[std::size_t(y)];
        // When reducing, a stored row is no taller than an output row, so it can meet at most two
        // of them and both slots suffice.
        if (c.count < 2) {
            c.out[c.count] = out;
            c.weight[c.count] = weight;
            ++c.count;
        }
    }

    void AddToSums(const std::uint8_t* raw)
    {
        std::uint16_t* sums = sums_.data();
        // Padding is left out of the sums.
        const std::size_t n = std::size_t(stored_.width) * std::size_t(bpp_);
        std::size_t k = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        // Sixteen bytes at a time, widened to 16 bits by interleaving with zeros: the low eight go
        // to the first vector of sums, the high eight to the next. The loop below takes the rest,
        // such as 5 of 21 bytes.
        for (; k + 16 <= n; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + k));
            auto* s = reinterpret_cast<__m128i*>(sums + k);
            _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(v, zero)));
            _mm_storeu_si128(s + 1,
                             _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(v, zero)));
        }
#endif
        for (; k < n; ++k)
            sums[k] = std::uint16_t(sums[k] + raw[k]);
    }

    void FlushSums()
    {
        // With nothing summed there is no output row to add to, so repeated calls do no harm.
        // Whole rows carry weight 1, which lets them be reduced across once as a group.
        if (summed_ > 0) {
            Across(sums_.data(), across_.data());
            AddAcross(summing_, 1.0f);
            std::fill(sums_.begin(), sums_.end(), std::uint16_t{0});
        }
        summed_ = 0;
    }

    // One row (of bytes, or of column sums) reduced across into out_.width B, G, R triples.
    template <class T> void Across(const T* row, float* o) const
    {
        const int b = bpp_;
        for (const Span& s : columns_) {
            // Whole pixels are totalled in integers, with floats needed only for the cut ends. 32
            // bits hold 65537 columns of the largest 16-bit sum.
            std::uint32_t c0 = 0, c1 = 0, c2 = 0;
            const T* p = row + std::size_t(s.from) * b;
            for (int x = s.from; x < s.to; ++x, p += b) {
                c0 += p[0];
                c1 += p[1];
                c2 += p[2];
            }
            float f0 = float(c0), f1 = float(c1), f2 = float(c2);
            if (s.left >= 0) {
                const T* q = row + std::size_t(s.left) * b;
                f0 += s.leftPart * float(q[0]);
                f1 += s.leftPart * float(q[1]);
                f2 += s.leftPart * float(q[2]);
            }
            if (s.right >= 0) {
                const T* q = row + std::size_t(s.right) * b;
                f0 += s.rightPart * float(q[0]);
                f1 += s.rightPart * float(q[1]);
                f2 += s.rightPart * float(q[2]);
            }
            o[0] = f0;
            o[1] = f1;
            o[2] = f2;
            o += 3;
        }
    }

    // Adds the row last left in across_ to an output row, so Across must have run just before.
    void AddAcross(int outRow, float weight)
    {
        float* a = acc_.data() + std::size_t(outRow) * out_.width * 3;
        const float* o = across_.data();
        for (std::size_t k = 0, n = across_.size(); k < n; ++k)
            a[k] += weight * o[k];
    }

    Size stored_;
    Size out_;
    int bpp_;
    std::size_t stride_;
    std::vector<Span> columns_;
    std::vector<Span> rows_;
    std::vector<int> wholeIn_;
    std::vector<Cut> cutIn_;
    std::vector<std::uint16_t> sums_;
    // The output row that sums_ belongs to; it matters only while summed_ is above 0.
    int summing_ = -1;
    int summed_ = 0;
    std::vector<float> across_;
    // Weighted totals, three floats per output pixel in the order blue, green, red, not divided by
    // area until Take.
    std::vector<float> acc_;
};

// Pictures with alpha are excluded, since their colours must be multiplied by alpha before
// averaging and the byte sums cannot do that.
bool BytesPerChannel(const BmpHeader& h)
{
    return (h.coding == Coding::Rgb && h.bpp == 24)
        || ((h.coding == Coding::Rgb || h.coding == Coding::Fields) && h.bpp == 32
            && h.defaultMasks32);
}

// Reads every row in file order, several at a time (few system calls, each batch still in the
// cache while it is reduced).
std::string ReduceBytes(std::FILE* f, const BmpHeader& h, ChannelByteReducer& reducer)
{
    const int height = int(h.height);
    const std::size_t stride = std::size_t(h.stride);
    const std::size_t rowBytes = std::size_t((h.width * h.bpp + 7) / 8);
    // About 256 KB at a time, but at least one row and no more than the picture has: a stride of
    // 6000 gives 43 rows.
    const int batch = int(std::clamp<std::size_t>((256 * 1024) / stride, 1, std::size_t(height)));
    std::vector<std::uint8_t> buffer(stride * std::size_t(batch));
    if (fseeko(f, off_t(h.start + h.dataOffset), SEEK_SET) != 0)
        return Damaged("its pixel data ends early");
    for (int fr = 0; fr < height; fr += batch) {
        const int n = std::min(batch, height - fr);
        const std::size_t got = std::fread(buffer.data(), 1, stride * std::size_t(n), f);
        // The last row stored may lack its padding.
        if (got < stride * std::size_t(n - 1) + rowBytes)
            return Damaged("its pixel data ends early");
        for (int k = 0; k < n; ++k) {
            const int fileRow = fr + k;
            // Bottom-up files deliver image rows in descending order. Neighbours still follow each
            // other, so the rows of one output row are summed together.
            reducer.Row(h.topDown ? fileRow : height - 1 - fileRow,
                        buffer.data() + std::size_t(k) * stride);
        }
    }
    return {};
}

// Buffered single bytes for the RLE decoder. Get returns -1 at the end of the data or on a read
// error, so its result must be tested before use as a value.
class ByteReader {
public:
    explicit ByteReader(std::FILE* f) : f_(f) { }
    int Get()
    {
        if (pos_ == end_) {
            end_ = std::fread(buffer_, 1, sizeof buffer_, f_);
            pos_ = 0;
            if (end_ == 0)
                return -1;
        }
        return buffer_[pos_++];
    }

private:
    std::FILE* f_;
    std::uint8_t buffer_[65536];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// RLE-coded rows, decoded throughout; the rows the sink wants are converted and handed on.
class RleDecoder {
public:
    // The members are initialised in the order they are declared, so width_ must stay declared
    // ahead of the two row buffers sized from it.
    RleDecoder(const BmpHeader& h, RowSink& sink)
        : h_(h),
          sink_(sink),
          unpack_(h),
          four_(h.coding == Coding::Rle4),
          width_(int(h.width)),
          height_(int(h.height)),
          idx_(std::size_t(width_), 0),
          px_(std::size_t(width_))
    { }

    std::string Run(ByteReader& in)
    {
        while (row_ < height_) {
            // Codes come in pairs: a count and a value, or 0 and an escape. As separate
            // declarators the two reads happen in this order.
            const int count = in.Get(), value = in.Get();
            if (count < 0 || value < 0)
                return EndsEarly();
            if (count > 0) {
                // With 4 bits the two halves of the value alternate: count 5 and value 0x12 give
                // 1, 2, 1, 2, 1. Pixels past the right edge are dropped.
                for (int k = 0; k < count && x_ < width_; ++k)
                    Put(four_ ? ((k & 1) ? value & 15 : value >> 4) : value);
            } else if (value == 0) { // end of line
                EmitRow();
                x_ = 0;
            } else if (value == 1) { // end of bitmap
                // Finishes the current row as it stands and emits the rest blank, which also ends
                // the outer loop.
                while (row_ < height_)
                    EmitRow();
            } else if (!(value == 2 ? Move(in) : Literal(in, value))) {
                return EndsEarly();
            }
        }
        return {};
    }

private:
    static std::string EndsEarly() { return Damaged("its pixel data ends early"); }

    void Put(int value)
    {
        // A pixel past the edge is not stored, but x_ still advances; Literal brings it back to
        // the width afterwards.
        if (x_ < width_) {
            idx_[std::size_t(x_)] = std::uint8_t(value);
            touched_ = true;
        }
        ++x_;
    }

    // Right and up by the next two bytes.
    bool Move(ByteReader& in)
    {
        const int dx = in.Get(), dy = in.Get();
        if (dx < 0 || dy < 0)
            return false;
        x_ = std::min(x_ + dx, width_);
        // The rows passed over are emitted on the way, while x_ keeps its column for the row where
        // decoding resumes.
        for (int k = 0; k < dy && row_ < height_; ++k)
            EmitRow();
        return true;
    }

    // `n` pixels as they are, padded to a whole number of 16-bit words.
    bool Literal(ByteReader& in, int n)
    {
        // Five 4-bit pixels take 3 bytes, and as 3 is odd one padding byte follows. The low half
        // of the third byte is not a pixel.
        const int bytes = four_ ? (n + 1) / 2 : n;
        for (int k = 0; k < bytes; ++k) {
            const int v = in.Get();
            if (v < 0)
                return false;
            if (four_) {
                Put(v >> 4);
                if (2 * k + 1 < n)
                    Put(v & 15);
            } else {
                Put(v);
            }
        }
        if (bytes & 1 && in.Get() < 0)
            return false;
        x_ = std::min(x_, width_);
        return true;
    }

    void EmitRow()
    {
        // row_ counts stored rows, so a bottom-up picture is turned over here.
        const int y = h_.topDown ? row_ : height_ - 1 - row_;
        if (sink_.WantsRow(y)) {
            if (touched_) {
                unpack_.FromIndices(idx_.data(), px_.data());
                sink_.Row(y, 0, width_, px_.data());
            } else {
                // A row no code wrote to, converted once.
                if (blank_.empty())
                    blank_.assign(std::size_t(width_), h_.palette[0]);
                sink_.Row(y, 0, width_, blank_.data());
            }
        }
        // The indices must be zero again for the next row, so that pixels no code writes show
        // palette colour 0. An untouched row is zero already.
        if (touched_)
            std::fill(idx_.begin(), idx_.end(), 0);
        touched_ = false;
        ++row_;
    }

    const BmpHeader& h_;
    RowSink& sink_;
    const RowUnpacker unpack_;
    const bool four_;
    const int width_;
    const int height_;
    std::vector<std::uint8_t> idx_;
    std::vector<std::uint32_t> px_;
    std::vector<std::uint32_t> blank_;
    int row_ = 0; // counted from the first row stored
    int x_ = 0;
    bool touched_ = false;
};

std::string ReadRle(std::FILE* f, const BmpHeader& h, RowSink& sink)
{
    if (fseeko(f, off_t(h.start + h.dataOffset), SEEK_SET) != 0)
        return Damaged("its pixel data ends early");
    // The reader holds a 64 KB buffer, so it is put on the heap rather than the stack.
    auto reader = std::make_unique<ByteReader>(f);
    return RleDecoder(h, sink).Run(*reader);
}

// A fitted picture of whole bytes a channel, reduced without unpacking its pixels.
DisplayPicture ReduceWhole(std::FILE* file, const BmpHeader& h, const Plan& plan)
{
    QImage reduced;
    // Covers the reducer's tables as well as the batch buffer in ReduceBytes, all of which grow
    // with the picture.
    try {
        ChannelByteReducer bytes(plan.source, plan.reduceTo, h.bpp / 8, h.stride);
        if (std::string why = ReduceBytes(file, h, bytes); !why.empty())
            return Failure(why);
        reduced = bytes.Take();
    } catch (const std::bad_alloc&) {
        return Failure(NoMemoryReason());
    }
    return Finish(plan, std::move(reduced));
}

} // namespace

// Parses the header, plans the output and reserves memory before any pixel is read. A reduction of
// plain byte channels then takes the quick path; everything else goes through a sink fed by
// ReadRle or ReadRows.
DisplayPicture LoadBmp(std::FILE* file, const DisplayRequest& request)
{
    BmpHeader h;
    if (std::string why = ParseHeader(file, request.maxPixels, &h); !why.empty())
        return Failure(why);
    const Size stored{int(h.width), int(h.height)};
    std::string why;
    const std::optional<Plan> plan = MakePlan(stored, 1, request, &why);
    if (!plan)
        return Failure(why);
    // The sink and the rows in flight: a batch of raw rows, a row unpacked, and the tables kept
    // per stored row when reducing.
    const std::int64_t need =
        PlanBytes(*plan, stored) + 3 * h.stride + 9 * h.width + 24 * h.height + 320 * 1024;
    MemoryBudget& budget = request.budget ? *request.budget : ProgramMemoryBudget();
    // The reservation is kept in a local, so it lasts until the function returns.
    const std::optional<MemoryBudget::Hold> hold = budget.Take(need, request.urgent);
    if (!hold)
        return Failure(OverBudgetReason(need, budget.Bytes()));
    // Reading the profile moves the stream, which does no harm because each pixel reader seeks to
    // the data first.
    const ColourPlan colours = PlanColours(ReadProfile(file, h), PixelKind::Rgb, request.output);
    if (plan->kind == Plan::Kind::Reduce && BytesPerChannel(h))
        return InColour(ReduceWhole(file, h, *plan), colours.shown);
    const bool opaque = !h.hasAlpha;
    // One of the two is built in place and sink points into it, so both are declared at this level
    // to outlive the decoding.
    std::optional<AreaReduceSink> reduce;
    std::optional<RegionSink> region;
    RowSink* sink = nullptr;
    if (plan->kind == Plan::Kind::Reduce) {
        reduce.emplace(stored, 1, stored, plan->reduceTo, opaque);
        if (!reduce->ok())
            return Failure(NoMemoryReason());
        sink = &*reduce;
    } else {
        region.emplace(plan->region, opaque);
        if (!region->ok())
            return Failure(NoMemoryReason());
        sink = &*region;
    }
    why = (h.coding == Coding::Rle8 || h.coding == Coding::Rle4) ? ReadRle(file, h, *sink)
                                                                 : ReadRows(file, h, *sink);
    if (!why.empty())
        return Failure(why);
    return InColour(Finish(*plan, reduce ? reduce->Take() : region->Take()), colours.shown);
}

} // namespace orv14::picture_internal
