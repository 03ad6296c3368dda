// The DC image of a progressive JPEG, read without libjpeg. At 1/8 scale a pixel is its block's DC
// coefficient, so the DC scans alone give the fitted picture: the first DC scans and their
// refinement bits are read into one DC value a block (1/64 of the samples), and the AC scans are
// passed over by looking for their end, instead of being decoded into libjpeg's whole-picture
// coefficient buffer (3 to 6 bytes a pixel). The pixels are the ones libjpeg gives at 1/8 from
// the DC coefficients alone: the same DC arithmetic and range limiting, its upsampling at that
// scale (each chroma block's sample repeated over the pixels it covers) and its colour conversion.
// Where libjpeg enlarges a subsampled component in its scaled inverse DCT (4:2:0 and other even
// ratios both ways) its own decode of the whole file also brings in that component's lowest AC
// terms; here the component stays flat over its block, as libjpeg gives it from the DC scans.
// Anything this reader does not cover exactly (arithmetic coding, RGB or CMYK data, scan orders
// libjpeg only warns about, damaged entropy data that libjpeg would resynchronise past) is left
// to libjpeg.

#include "picture/internal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orv14::picture_internal {
namespace {

constexpr int kMaxComponents = 3;
constexpr int kMaxBlocksInMcu = 10; // libjpeg's limit for an interleaved scan

bool IsRestart(int marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

struct HuffmanTable {
    bool defined = false;
    // Canonical decoding: for each code length, the largest code (or -1) and where its values
    // start.
    std::array<std::int32_t, 18> maxCode{};
    std::array<std::int32_t, 17> valOffset{};
    std::array<std::uint8_t, 256> values{};
    // Codes of up to 8 bits decoded at once: (length << 8) | value, 0 when longer.
    std::array<std::uint16_t, 256> fast{};
};

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantTable = 0;
    int dcTable = 0;
    bool latched = false; // its quantisation taken, at its first scan, as libjpeg does
    std::uint16_t dcQuant = 0;
    int dcBit = -1; // the lowest DC bit sent so far; -1 before its first DC scan
    int blocksWide = 0; // blocks that hold picture
    int blocksHigh = 0;
    int stride = 0; // blocks a row in `dc`: whole MCUs, as an interleaved scan codes them
    bool enlarged = false; // libjpeg's scaled inverse DCT enlarges it (2x2 or 4x4 from a block)
    int lastDc = 0;
    std::unique_ptr<std::int16_t[]> dc;
    std::int16_t* Block(int bx, int by) const { return &dc[std::size_t(by) * stride + bx]; }
};

class Reader {
public:
    explicit Reader(std::FILE* file) : file_(file), buffer_(new std::uint8_t[kBufferSize]) { }

    int Byte()
    {
        if (at_ == end_ && !Refill())
            return EOF;
        return buffer_[at_++];
    }
    int Word()
    {
        const int hi = Byte(), lo = Byte();
        return eof_ ? -1 : (hi << 8 | lo);
    }
    bool Skip(long n)
    {
        if (n < 0)
            return false;
        const long here = long(end_ - at_);
        if (n <= here) {
            at_ += std::size_t(n);
            return true;
        }
        at_ = end_;
        return std::fseek(file_, n - here, SEEK_CUR) == 0;
    }
    bool eof() const { return eof_; }

    // Entropy-coded data: bits from the most significant end, 0xFF 0x00 read as 0xFF; at a
    // marker, zero bits are supplied as libjpeg does, and counted, for libjpeg's warning.
    void Fill()
    {
        while (bits_ <= 56) {
            int c = 0;
            if (!marker_) {
                c = Byte();
                if (c == 0xFF) {
                    int next = Byte();
                    while (next == 0xFF)
                        next = Byte();
                    if (next == 0) {
                        c = 0xFF;
                    } else {
                        marker_ = next == EOF ? 0xD9 : next;
                        c = 0;
                    }
                } else if (c == EOF) {
                    marker_ = 0xD9; // libjpeg inserts an end marker at the end of the file
                    c = 0;
                }
            }
            if (marker_) {
                padded_ += 8;
                c = 0;
            }
            acc_ |= std::uint64_t(std::uint8_t(c)) << (56 - bits_);
            bits_ += 8;
        }
    }
    std::uint32_t Peek16()
    {
        if (bits_ < 16)
            Fill();
        return std::uint32_t(acc_ >> 48);
    }
    void Drop(int n)
    {
        acc_ <<= n;
        bits_ -= n;
        if (bits_ < padded_)
            usedPadding_ = true;
    }
    std::uint32_t Bits(int n)
    {
        if (n == 0)
            return 0;
        if (bits_ < n)
            Fill();
        const std::uint32_t v = std::uint32_t(acc_ >> (64 - n));
        Drop(n);
        return v;
    }
    // Whole bytes of real data left in the bit buffer.
    int SpareRealBytes() const { return (bits_ - padded_) / 8; }
    // The marker that ends this stretch of entropy data (read now when not met yet).
    int Marker()
    {
        if (!marker_ && SpareRealBytes() == 0) {
            int c = Byte();
            if (c == 0xFF) {
                do
                    c = Byte();
                while (c == 0xFF);
                marker_ = c == EOF ? 0xD9 : c;
            }
        }
        return marker_;
    }
    void RestartBits()
    {
        acc_ = 0;
        bits_ = 0;
        padded_ = 0;
        marker_ = 0;
    }
    // After a scan, or to pass over one: the next marker that is not a restart, its 0xFF and
    // code read; -1 when the file ends first. What is left of the scan's data is passed over, as
    // libjpeg does with bytes before a marker.
    int MarkerAfterData()
    {
        const int met = marker_;
        RestartBits();
        if (eof_)
            return -1;
        if (met && !IsRestart(met))
            return met;
        for (;;) {
            while (at_ < end_ || Refill()) {
                const void* ff = std::memchr(buffer_.get() + at_, 0xFF, end_ - at_);
                if (ff) {
                    at_ = std::size_t(static_cast<const std::uint8_t*>(ff) - buffer_.get()) + 1;
                    break;
                }
                at_ = end_;
            }
            if (eof_)
                return -1;
            int c = Byte();
            while (c == 0xFF)
                c = Byte();
            if (c == EOF)
                return -1;
            if (c != 0 && !IsRestart(c))
                return c;
        }
    }
    bool usedPadding() const { return usedPadding_; }
    bool sawFileEnd() const { return eof_; }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    bool Refill()
    {
        if (eof_)
            return false;
        at_ = 0;
        end_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
        if (end_ == 0)
            eof_ = true;
        return end_ > 0;
    }

    std::FILE* file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
    int padded_ = 0;
    int marker_ = 0;
    bool usedPadding_ = false;
};

bool BuildTable(HuffmanTable& t, const std::array<std::uint8_t, 17>& counts,
                const std::uint8_t* values, int total)
{
    t = HuffmanTable{};
    std::int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        t.valOffset[length] = k - code;
        if (counts[length]) {
            for (int i = 0; i < counts[length]; ++i, ++k, ++code) {
                // More codes than the length holds: a damaged table (libjpeg rejects it too).
                if (code >= (1 << length))
                    return false;
                if (length <= 8) {
                    const int shift = 8 - length;
                    for (int fill = 0; fill < (1 << shift); ++fill)
                        t.fast[(code << shift) | fill] = std::uint16_t(length << 8 | values[k]);
                }
            }
            t.maxCode[length] = code - 1;
        } else {
            t.maxCode[length] = -1;
        }
        code <<= 1;
    }
    t.maxCode[17] = INT32_MAX;
    std::memcpy(t.values.data(), values, std::size_t(total));
    for (int i = 0; i < total; ++i)
        if (values[i] > 15)
            return false; // a DC difference has at most 15 bits
    t.defined = true;
    return true;
}

// The DC difference's bit count from the next Huffman code; -1 for a code the table lacks.
int DecodeSymbol(Reader& in, const HuffmanTable& t)
{
    const std::uint32_t peek = in.Peek16();
    const std::uint16_t quick = t.fast[peek >> 8];
    if (quick) {
        in.Drop(quick >> 8);
        return quick & 0xFF;
    }
    for (int length = 9; length <= 16; ++length) {
        const std::int32_t code = std::int32_t(peek >> (16 - length));
        if (code <= t.maxCode[length]) {
            in.Drop(length);
            return t.values[std::size_t(code + t.valOffset[length])];
        }
    }
    return -1;
}

// The 1/8-scale sample of a block from its DC coefficient, as libjpeg's scaled inverse DCTs give it
// when every AC coefficient is zero: (DC x quantisation + 4) / 8, through libjpeg's post-IDCT range
// table, which clamps near the sample range and wraps far outside it. That is its plain 1x1 code;
// far outside the range the 2x2 and 4x4 ones that enlarge a component disagree among themselves
// (its SIMD code saturates, its 16-bit products overflow), so there such a block, which no photo
// has, is -1: the picture is then left to libjpeg.
int DcSample(std::int16_t coefficient, std::uint16_t quant, bool enlarged)
{
    const int product = int(coefficient) * int(std::int16_t(quant));
    if (enlarged && (product < -3000 || product > 3000))
        return -1;
    const int v = ((product + 4) >> 3) & 1023;
    return v < 128 ? v + 128 : v < 512 ? 255 : v < 896 ? 0 : v - 896;
}

struct ColourTables {
    std::array<int, 256> crR{}, cbB{};
    std::array<std::int32_t, 256> crG{}, cbG{};
    ColourTables()
    {
        constexpr int kScaleBits = 16;
        constexpr std::int32_t kHalf = 1 << (kScaleBits - 1);
        const auto fix = [](double x) { return std::int32_t(x * (1 << kScaleBits) + 0.5); };
        for (int i = 0, x = -128; i < 256; ++i, ++x) {
            crR[i] = (fix(1.40200) * x + kHalf) >> kScaleBits;
            cbB[i] = (fix(1.77200) * x + kHalf) >> kScaleBits;
            crG[i] = -fix(0.71414) * x;
            cbG[i] = -fix(0.34414) * x + kHalf;
        }
    }
};

std::uint8_t Clamp255(int v)
{
    return std::uint8_t(std::clamp(v, 0, 255));
}

struct Frame {
    int width = 0;
    int height = 0;
    int count = 0;
    std::array<Component, kMaxComponents> comps;
    int maxH = 1;
    int maxV = 1;
    int mcuWide = 0;
    int mcuHigh = 0;
    bool jfif = false;
    bool adobe = false;
    int adobeTransform = -1;
};

struct Tables {
    std::array<HuffmanTable, 4> dc;
    std::array<bool, 4> acDefined{};
    std::array<std::uint16_t, 4> quantDc{};
    std::array<bool, 4> quantDefined{};
    int restartInterval = 0;
};

enum class Step { Go, Stop, Damaged };

// A DHT, DQT or DRI segment of `left` bytes, before or between scans.
bool ReadTableSegment(Reader& in, int marker, int left, Tables& t)
{
    if (marker == 0xC4) {
        while (left > 0) {
            const int tc = in.Byte();
            std::array<std::uint8_t, 17> counts{};
            int total = 0;
            for (int i = 1; i <= 16; ++i)
                total += counts[std::size_t(i)] = std::uint8_t(in.Byte());
            left -= 17;
            if (in.eof() || total > 256 || total > left || (tc & 15) > 3 || (tc >> 4) > 1)
                return false;
            std::array<std::uint8_t, 256> values{};
            for (int i = 0; i < total; ++i)
                values[std::size_t(i)] = std::uint8_t(in.Byte());
            left -= total;
            if ((tc >> 4) == 0) {
                if (!BuildTable(t.dc[std::size_t(tc & 15)], counts, values.data(), total))
                    return false;
            } else {
                t.acDefined[std::size_t(tc & 15)] = true;
            }
        }
        return left == 0 && !in.eof();
    }
    if (marker == 0xDB) {
        while (left > 0) {
            const int pq = in.Byte();
            const int precision = pq >> 4, id = pq & 15;
            const int size = precision ? 128 : 64;
            if (id > 3 || precision > 1 || left < 1 + size)
                return false;
            const int first = precision ? in.Word() : in.Byte();
            if (!in.Skip(size - (precision ? 2 : 1)))
                return false;
            t.quantDc[std::size_t(id)] = std::uint16_t(first);
            t.quantDefined[std::size_t(id)] = true;
            left -= 1 + size;
        }
        return !in.eof();
    }
    // DRI
    if (left != 2)
        return false;
    t.restartInterval = in.Word();
    return !in.eof();
}

// The frame's layout once its components are known: factors libjpeg can upsample at 1/8, and a DC
// buffer of whole MCUs per component. False when it is not this reader's to decode.
bool SetUpFrame(Frame& f)
{
    for (int i = 0; i < f.count; ++i) {
        f.maxH = std::max(f.maxH, f.comps[std::size_t(i)].h);
        f.maxV = std::max(f.maxV, f.comps[std::size_t(i)].v);
    }
    f.mcuWide = (f.width + 8 * f.maxH - 1) / (8 * f.maxH);
    f.mcuHigh = (f.height + 8 * f.maxV - 1) / (8 * f.maxV);
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        // libjpeg upsamples by whole factors only, and refuses others.
        if (f.maxH % c.h != 0 || f.maxV % c.v != 0)
            return false;
        const std::int64_t samplesWide = (std::int64_t{f.width} * c.h + f.maxH - 1) / f.maxH;
        const std::int64_t samplesHigh = (std::int64_t{f.height} * c.v + f.maxV - 1) / f.maxV;
        c.enlarged = f.maxH % (2 * c.h) == 0 && f.maxV % (2 * c.v) == 0;
        c.blocksWide = int((samplesWide + 7) / 8);
        c.blocksHigh = int((samplesHigh + 7) / 8);
        c.stride = f.mcuWide * c.h;
        const std::size_t blocks = std::size_t(c.stride) * std::size_t(f.mcuHigh * c.v);
        c.dc.reset(new (std::nothrow) std::int16_t[blocks]());
        if (!c.dc)
            return false; // libjpeg, with its own limits, decides
    }
    return true;
}

// The blocks of one DC scan in their order, with restarts: `decode(component, block)` reads one.
template <typename Decode>
Step ForEachBlock(Reader& in, Frame& f, const Tables& t, const std::array<int, 4>& order, int count,
                  Decode decode)
{
    const bool interleaved = count > 1;
    const int wide = interleaved ? f.mcuWide : f.comps[std::size_t(order[0])].blocksWide;
    const int high = interleaved ? f.mcuHigh : f.comps[std::size_t(order[0])].blocksHigh;
    for (int i = 0; i < count; ++i)
        f.comps[std::size_t(order[std::size_t(i)])].lastDc = 0;
    int restartsLeft = t.restartInterval;
    int nextRestart = 0;
    const auto fail = [&] { return in.usedPadding() ? Step::Damaged : Step::Stop; };
    for (int my = 0; my < high; ++my) {
        for (int mx = 0; mx < wide; ++mx) {
            if (t.restartInterval) {
                if (restartsLeft == 0) {
                    // The interval's end: its restart marker, in sequence, and nothing before it.
                    if (in.SpareRealBytes() > 0 || in.Marker() != 0xD0 + nextRestart)
                        return fail();
                    in.RestartBits();
                    nextRestart = (nextRestart + 1) & 7;
                    restartsLeft = t.restartInterval;
                    for (int i = 0; i < count; ++i)
                        f.comps[std::size_t(order[std::size_t(i)])].lastDc = 0;
                }
                --restartsLeft;
            }
            if (!interleaved) {
                Component& c = f.comps[std::size_t(order[0])];
                if (!decode(c, c.Block(mx, my)))
                    return fail();
                continue;
            }
            for (int s = 0; s < count; ++s) {
                Component& c = f.comps[std::size_t(order[std::size_t(s)])];
                for (int by = 0; by < c.v; ++by) {
                    std::int16_t* block = c.Block(mx * c.h, my * c.v + by);
                    for (int bx = 0; bx < c.h; ++bx)
                        if (!decode(c, block + bx))
                            return fail();
                }
            }
        }
    }
    // Data that stopped short: libjpeg would fill the rest with zero bits, which is not shown.
    return in.usedPadding() ? Step::Damaged : Step::Go;
}

// One scan's entropy-coded data, DC first (ah == 0) or a DC refinement, into the DC buffers.
Step DecodeDcScan(Reader& in, Frame& f, const Tables& t, const std::array<int, 4>& order, int count,
                  int ah, int al)
{
    if (ah != 0) {
        const std::int16_t bit = std::int16_t(1u << al);
        return ForEachBlock(in, f, t, order, count, [&](Component&, std::int16_t* block) {
            if (in.Bits(1))
                *block = std::int16_t(*block | bit);
            return true;
        });
    }
    return ForEachBlock(in, f, t, order, count, [&](Component& c, std::int16_t* block) {
        const int size = DecodeSymbol(in, t.dc[std::size_t(c.dcTable)]);
        if (size < 0) // libjpeg warns and goes on
            return false;
        int diff = int(in.Bits(size));
        if (size && diff < (1 << (size - 1)))
            diff += int((~0u << size) + 1u);
        if ((c.lastDc >= 0 && diff > INT_MAX - c.lastDc)
            || (c.lastDc < 0 && diff < INT_MIN - c.lastDc))
            return false;
        c.lastDc += diff;
        *block = std::int16_t(std::uint32_t(c.lastDc) << al);
        return true;
    });
}

// The pixels from the DC buffers, each row as libjpeg gives it at 1/8: a component's sample
// repeated over the pixels its block covers, then the colour conversion. False when a block
// shown is one this reader does not give exactly.
bool Emit(Frame& f, RowSink& sink)
{
    const int outWidth = (f.width + 7) / 8;
    const int outHeight = (f.height + 7) / 8;
    // Samples in place of the DC values, over the blocks shown.
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        for (int by = 0; by < c.blocksHigh; ++by) {
            std::int16_t* row = c.Block(0, by);
            for (int bx = 0; bx < c.blocksWide; ++bx) {
                const int sample = DcSample(row[bx], c.dcQuant, c.enlarged);
                if (sample < 0)
                    return false;
                row[bx] = std::int16_t(sample);
            }
        }
    }
    static const ColourTables colour;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(outWidth));
    // Per component, the block each column of pixels takes its sample from.
    std::array<std::vector<int>, kMaxComponents> column;
    for (int i = 0; i < f.count; ++i) {
        const int across = f.maxH / f.comps[std::size_t(i)].h;
        column[std::size_t(i)].resize(std::size_t(outWidth));
        for (int x = 0; x < outWidth; ++x)
            column[std::size_t(i)][std::size_t(x)] = x / across;
    }
    const auto rowOf = [&](int i, int y) {
        const Component& c = f.comps[std::size_t(i)];
        return c.Block(0, y / (f.maxV / c.v));
    };
    for (int y = 0; y < outHeight; ++y) {
        if (!sink.WantsRow(y))
            continue;
        if (f.count == 1) {
            const std::int16_t* g = rowOf(0, y);
            const int* at = column[0].data();
            for (int x = 0; x < outWidth; ++x) {
                const unsigned v = unsigned(g[at[x]]);
                pixels[std::size_t(x)] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        } else {
            const std::int16_t *yy = rowOf(0, y), *cb = rowOf(1, y), *cr = rowOf(2, y);
            const int *atY = column[0].data(), *atCb = column[1].data(), *atCr = column[2].data();
            for (int x = 0; x < outWidth; ++x) {
                const int Y = yy[atY[x]], Cb = cb[atCb[x]], Cr = cr[atCr[x]];
                const unsigned R = Clamp255(Y + colour.crR[std::size_t(Cr)]);
                const unsigned G = Clamp255(
                    Y + ((colour.cbG[std::size_t(Cb)] + colour.crG[std::size_t(Cr)]) >> 16));
                const unsigned B = Clamp255(Y + colour.cbB[std::size_t(Cb)]);
                pixels[std::size_t(x)] = 0xFF000000u | R << 16 | G << 8 | B;
            }
        }
        sink.Row(y, 0, outWidth, pixels.data());
    }
    return true;
}

} // namespace

DcScanResult DecodeDcImage(std::FILE* file, Size stored, RowSink& sink, std::string* reason)
{
    Reader in(file);
    const auto damaged = [&] {
        *reason = in.sawFileEnd()
            ? "the file is damaged (Premature end of JPEG file)"
            : "the file is damaged (Corrupt JPEG data: premature end of data segment)";
        return DcScanResult::Damaged;
    };
    if (in.Byte() != 0xFF || in.Byte() != 0xD8)
        return DcScanResult::NotApplicable;

    Tables tables;
    Frame f;
    bool haveFrame = false;
    int scans = 0;
    int m = -1; // a marker met at the end of a scan, not yet handled

    for (;;) {
        if (m < 0) {
            m = in.Byte();
            if (m == EOF && scans > 0)
                break; // the file ends after a scan without its end marker: what came is shown
            if (m != 0xFF)
                return DcScanResult::NotApplicable;
            while (m == 0xFF)
                m = in.Byte();
            if (in.eof())
                return DcScanResult::NotApplicable;
        }
        const int marker = m;
        m = -1;
        if (marker == 0xD9) {
            if (scans == 0)
                return DcScanResult::NotApplicable;
            break;
        }
        if (marker == 0xD8 || marker == 0x01 || IsRestart(marker))
            return DcScanResult::NotApplicable;
        const int length = in.Word();
        if (length < 2)
            return DcScanResult::NotApplicable;
        int left = length - 2;
        if (marker == 0xC2) {
            if (haveFrame || scans > 0 || left < 6 || in.Byte() != 8)
                return DcScanResult::NotApplicable;
            f.height = in.Word();
            f.width = in.Word();
            f.count = in.Byte();
            left -= 6;
            if (f.width != stored.width || f.height != stored.height
                || (f.count != 1 && f.count != 3) || left != 3 * f.count)
                return DcScanResult::NotApplicable;
            for (int i = 0; i < f.count; ++i) {
                Component& c = f.comps[std::size_t(i)];
                c.id = in.Byte();
                const int hv = in.Byte();
                c.h = hv >> 4;
                c.v = hv & 15;
                c.quantTable = in.Byte();
                if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
                    return DcScanResult::NotApplicable;
                for (int k = 0; k < i; ++k)
                    if (f.comps[std::size_t(k)].id == c.id)
                        return DcScanResult::NotApplicable;
            }
            left = 0;
            haveFrame = true;
        } else if (marker == 0xC4 || marker == 0xDB || marker == 0xDD) {
            if (!ReadTableSegment(in, marker, left, tables))
                return DcScanResult::NotApplicable;
            left = 0;
        } else if (marker == 0xE0 && scans == 0 && left >= 14) {
            char tag[5];
            for (char& ch : tag)
                ch = char(in.Byte());
            left -= 5;
            f.jfif = f.jfif || std::memcmp(tag, "JFIF\0", 5) == 0;
        } else if (marker == 0xEE && scans == 0 && left >= 12) {
            char tag[5];
            for (char& ch : tag)
                ch = char(in.Byte());
            left -= 5;
            if (std::memcmp(tag, "Adobe", 5) == 0) {
                for (int i = 0; i < 6; ++i)
                    in.Byte();
                f.adobeTransform = in.Byte();
                f.adobe = true;
                left -= 7;
            }
        } else if (marker == 0xDA) {
            if (!haveFrame)
                return DcScanResult::NotApplicable;
            if (scans == 0) {
                // Colour: YCbCr as libjpeg decides it, or gray.
                if (f.count == 3) {
                    const bool rgbIds =
                        f.comps[0].id == 'R' && f.comps[1].id == 'G' && f.comps[2].id == 'B';
                    const bool rgb = f.jfif ? false : f.adobe ? f.adobeTransform == 0 : rgbIds;
                    if (rgb || (f.adobe && f.adobeTransform != 1 && !f.jfif))
                        return DcScanResult::NotApplicable;
                }
                if (!SetUpFrame(f))
                    return DcScanResult::NotApplicable;
            }
            if (++scans > kMaxProgressiveScans)
                return DcScanResult::NotApplicable; // libjpeg gives the reason
            const int count = in.Byte();
            if (count < 1 || count > f.count || left != 4 + 2 * count)
                return DcScanResult::NotApplicable;
            std::array<int, 4> order{};
            int blocksInMcu = 0;
            int acTable = 0; // read for a one-component scan only
            for (int i = 0; i < count; ++i) {
                const int id = in.Byte();
                const int tableIds = in.Byte();
                int found = -1;
                for (int k = 0; k < f.count; ++k)
                    if (f.comps[std::size_t(k)].id == id)
                        found = k;
                if (found < 0)
                    return DcScanResult::NotApplicable;
                for (int j = 0; j < i; ++j)
                    if (order[std::size_t(j)] == found)
                        return DcScanResult::NotApplicable;
                order[std::size_t(i)] = found;
                Component& c = f.comps[std::size_t(found)];
                blocksInMcu += c.h * c.v;
                const int dcTable = tableIds >> 4, acTableId = tableIds & 15;
                if (dcTable > 3 || acTableId > 3)
                    return DcScanResult::NotApplicable;
                c.dcTable = dcTable;
                acTable = acTableId;
                if (!c.latched) {
                    if (!tables.quantDefined[std::size_t(c.quantTable)])
                        return DcScanResult::NotApplicable;
                    c.dcQuant = tables.quantDc[std::size_t(c.quantTable)];
                    c.latched = true;
                }
            }
            const int ss = in.Byte(), se = in.Byte(), a = in.Byte();
            const int ah = a >> 4, al = a & 15;
            if (in.eof())
                return DcScanResult::NotApplicable;
            // What libjpeg refuses outright, and scan orders it only warns about.
            if (al > 13 || (ah != 0 && al != ah - 1)
                || (count > 1 && blocksInMcu > kMaxBlocksInMcu))
                return DcScanResult::NotApplicable;
            if (ss == 0) {
                if (se != 0)
                    return DcScanResult::NotApplicable;
                for (int i = 0; i < count; ++i) {
                    const Component& c = f.comps[std::size_t(order[std::size_t(i)])];
                    if (ah == 0 ? c.dcBit >= 0 : c.dcBit != ah)
                        return DcScanResult::NotApplicable;
                    if (ah == 0 && !tables.dc[std::size_t(c.dcTable)].defined)
                        return DcScanResult::NotApplicable;
                }
                switch (DecodeDcScan(in, f, tables, order, count, ah, al)) {
                case Step::Go: break;
                case Step::Stop: return DcScanResult::NotApplicable;
                case Step::Damaged: return damaged();
                }
                for (int i = 0; i < count; ++i)
                    f.comps[std::size_t(order[std::size_t(i)])].dcBit = al;
            } else {
                // An AC scan: one component, after its DC; not needed at 1/8, so passed over.
                if (count != 1 || ss > se || se > 63 || f.comps[std::size_t(order[0])].dcBit < 0
                    || !tables.acDefined[std::size_t(acTable)])
                    return DcScanResult::NotApplicable;
            }
            m = in.MarkerAfterData();
            if (m < 0)
                break; // the file ends in or after this scan: what came is shown
            continue;
        } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            // Other application segments and comments: passed over.
        } else if (scans > 0) {
            return DcScanResult::NotApplicable; // between scans libjpeg would refuse it
        } else if (marker >= 0xC0 && marker <= 0xCF) {
            return DcScanResult::NotApplicable; // another kind of JPEG: libjpeg decides
        }
        if (left < 0 || (left > 0 && !in.Skip(left)) || in.eof())
            return DcScanResult::NotApplicable;
    }
    if (!haveFrame || scans == 0)
        return DcScanResult::NotApplicable;
    for (int i = 0; i < f.count; ++i)
        if (f.comps[std::size_t(i)].dcBit < 0)
            return DcScanResult::NotApplicable; // a component without its DC: libjpeg decides
    return Emit(f, sink) ? DcScanResult::Done : DcScanResult::NotApplicable;
}

} // namespace orv14::picture_internal
