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
// to libjpeg. The header is not read here: the reader starts from what libjpeg's header pass
// knows, and reads the scans' data and the segments between them from where that pass stopped.
//
// The same reader gives a progressive picture's region at its own size. Every scan is read then,
// the AC scans too, but whole coefficients are kept only for the blocks the region needs; for the
// others a refinement scan needs only to know which coefficients are already non-zero, one bit
// each (8 bytes a block instead of 128). Where the file has restart markers, an interval without
// the region's blocks is passed over by looking for its marker, in the scans after which nothing
// more is needed of those blocks. The kept coefficients go to libjpeg (jpeg_region.cpp), whose
// own inverse DCT, upsampling and colour conversion make the pixels.

#include "picture/jpeg_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orv14::picture_internal {
namespace {

constexpr int kMaxComponents = 3;
constexpr int kMaxBlocksInMcu = 10; // libjpeg's limit for an interleaved scan
// A photo's AC codes are often longer than 8 bits; most are no longer than this.
constexpr int kFastBits = 10;

// Zig-zag position to natural (row-major) position.
constexpr std::array<std::uint8_t, 64> kNatural = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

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
    // Codes of up to kFastBits decoded at once: (length << 8) | value, 0 when longer.
    std::array<std::uint16_t, 1 << kFastBits> fast{};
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

    // Reading a region: each AC coefficient's last bit sent (-1: none yet), as libjpeg counts
    // them; per block, which coefficients are not zero (bit k: zig-zag position k), all that a
    // refinement scan needs of a block; and the whole coefficients of the blocks in
    // [keepX0, keepX1) x [keepY0, keepY1), in natural order.
    std::array<std::int8_t, 64> acBit{};
    std::array<std::uint16_t, 64> quant{};
    int acTable = 0;
    std::unique_ptr<std::uint64_t[]> nonzero;
    int keepX0 = 0, keepX1 = 0, keepY0 = 0, keepY1 = 0;
    std::unique_ptr<std::int16_t[]> kept;
    std::int16_t* Kept(int bx, int by) const
    {
        if (!kept || bx < keepX0 || bx >= keepX1 || by < keepY0 || by >= keepY1)
            return nullptr;
        return &kept[(std::size_t(by - keepY0) * std::size_t(keepX1 - keepX0)
                      + std::size_t(bx - keepX0))
                     * 64];
    }
};

// Entropy-coded data from the bytes after the header: bits from the most significant end, 0xFF
// 0x00 read as 0xFF; at a marker, zero bits are supplied as libjpeg does, and counted, for
// libjpeg's warning. Between scans, the segments are read from `bytes` directly.
class Reader {
public:
    explicit Reader(JpegBytes& bytes) : bytes(bytes) { }

    void Fill()
    {
        while (bits_ <= 56) {
            int c = 0;
            if (!marker_) {
                c = bytes.Byte();
                if (c == 0xFF) {
                    int next = bytes.Byte();
                    while (next == 0xFF)
                        next = bytes.Byte();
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
    // n bits passed over, any number.
    void SkipBits(int n)
    {
        for (; n > 0; n -= 48) {
            const int take = std::min(n, 48);
            if (bits_ < take)
                Fill();
            Drop(take);
        }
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
            int c = bytes.Byte();
            if (c == 0xFF) {
                do
                    c = bytes.Byte();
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
    // code read; EOF when the file ends first. What is left of the scan's data is passed over, as
    // libjpeg does with bytes before a marker.
    int MarkerAfterData()
    {
        const int met = marker_;
        RestartBits();
        if (bytes.eof())
            return EOF;
        if (met && !IsRestart(met))
            return met;
        int m;
        do
            m = bytes.NextMarker();
        while (IsRestart(m));
        return m;
    }
    bool usedPadding() const { return usedPadding_; }
    // At the start of a restart interval, nothing buffered: its data passed over to the marker
    // that ends it. False when the file ends first.
    bool PassToMarker()
    {
        const int m = bytes.NextMarker();
        if (m == EOF)
            return false;
        marker_ = m;
        return true;
    }

    JpegBytes& bytes;

private:
    std::uint64_t acc_ = 0;
    int bits_ = 0;
    int padded_ = 0;
    int marker_ = 0;
    bool usedPadding_ = false;
};

bool BuildTable(HuffmanTable& t, const std::array<std::uint8_t, 17>& counts,
                const std::uint8_t* values, int total, bool dc)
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
                if (length <= kFastBits) {
                    const int shift = kFastBits - length;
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
    for (int i = 0; dc && i < total; ++i)
        if (values[i] > 15)
            return false; // a DC difference has at most 15 bits
    t.defined = true;
    return true;
}

// The value of the next Huffman code (a DC difference's bit count, or an AC run and size); -1 for
// a code the table lacks.
inline int DecodeSymbol(Reader& in, const HuffmanTable& t)
{
    const std::uint32_t peek = in.Peek16();
    const std::uint16_t quick = t.fast[peek >> (16 - kFastBits)];
    if (quick) [[likely]] {
        in.Drop(quick >> 8);
        return quick & 0xFF;
    }
    for (int length = kFastBits + 1; length <= 16; ++length) {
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
    bool region = false; // every scan read for a region's coefficients, not the DC image
    int eobRun = 0; // blocks left in an AC scan's run of empty bands
    int keepMcuX0 = 0, keepMcuX1 = 0, keepMcuY0 = 0, keepMcuY1 = 0; // the region's MCUs
};

struct Tables {
    std::array<HuffmanTable, 4> dc;
    std::array<HuffmanTable, 4> ac; // built only when a region is read
    std::array<bool, 4> acDefined{};
    std::array<std::array<std::uint16_t, 64>, 4> quant{}; // natural order
    std::array<bool, 4> quantDefined{};
    int restartInterval = 0;
};

// A scan's header: its components (indices into the frame's) and their tables, its band of
// coefficients and its bits.
struct Scan {
    int count = 0;
    std::array<int, 4> order{};
    std::array<int, 4> dcTable{};
    std::array<int, 4> acTable{};
    int ss = 0;
    int se = 0;
    int ah = 0;
    int al = 0;
};

enum class Step { Go, Stop, Damaged };

// A DHT, DQT or DRI segment of `left` bytes between scans.
bool ReadTableSegment(JpegBytes& in, int marker, int left, Tables& t, bool region)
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
                if (!BuildTable(t.dc[std::size_t(tc & 15)], counts, values.data(), total, true))
                    return false;
            } else {
                t.acDefined[std::size_t(tc & 15)] = true;
                if (region
                    && !BuildTable(t.ac[std::size_t(tc & 15)], counts, values.data(), total, false))
                    return false;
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
            std::array<std::uint16_t, 64>& q = t.quant[std::size_t(id)];
            for (int k = 0; k < 64; ++k)
                q[std::size_t(kNatural[k])] = std::uint16_t(precision ? in.Word() : in.Byte());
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
bool SetUpFrame(Frame& f, bool allocate)
{
    const bool dcImage = !f.region;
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
        c.acBit.fill(-1);
        if (!allocate)
            continue;
        if (dcImage) {
            const std::size_t blocks = std::size_t(c.stride) * std::size_t(f.mcuHigh * c.v);
            c.dc.reset(new (std::nothrow) std::int16_t[blocks]());
        } else {
            c.nonzero.reset(
                new (std::nothrow)
                    std::uint64_t[std::size_t(c.blocksWide) * std::size_t(c.blocksHigh)]());
        }
        if (dcImage ? !c.dc : !c.nonzero)
            return false; // libjpeg, with its own limits, decides
    }
    return true;
}

// The blocks of one scan in their order, with restarts: `decode(component, bx, by)` reads one.
// `passOver(first, count)` says whether the restart interval of those units (MCUs, or one
// component's blocks) is not needed; its data is then passed over to the next marker.
template <typename Decode, typename PassOver>
Step ForEachBlock(Reader& in, Frame& f, const Tables& t, const std::array<int, 4>& order, int count,
                  Decode decode, PassOver passOver)
{
    const bool interleaved = count > 1;
    const int wide = interleaved ? f.mcuWide : f.comps[std::size_t(order[0])].blocksWide;
    const int high = interleaved ? f.mcuHigh : f.comps[std::size_t(order[0])].blocksHigh;
    const std::int64_t units = std::int64_t{wide} * high;
    for (int i = 0; i < count; ++i)
        f.comps[std::size_t(order[std::size_t(i)])].lastDc = 0;
    f.eobRun = 0;
    int restartsLeft = t.restartInterval;
    int nextRestart = 0;
    bool intervalStarts = true, passing = false;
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
                    f.eobRun = 0;
                    intervalStarts = true;
                }
                if (intervalStarts) {
                    const std::int64_t first = std::int64_t{my} * wide + mx;
                    passing =
                        passOver(first, std::min<std::int64_t>(t.restartInterval, units - first));
                    if (passing && !in.PassToMarker())
                        return Step::Stop;
                    intervalStarts = false;
                }
                --restartsLeft;
                if (passing)
                    continue;
            }
            if (!interleaved) {
                Component& c = f.comps[std::size_t(order[0])];
                if (!decode(c, mx, my))
                    return fail();
                continue;
            }
            for (int s = 0; s < count; ++s) {
                Component& c = f.comps[std::size_t(order[std::size_t(s)])];
                for (int by = 0; by < c.v; ++by)
                    for (int bx = 0; bx < c.h; ++bx)
                        if (!decode(c, mx * c.h + bx, my * c.v + by))
                            return fail();
            }
        }
    }
    // Data that stopped short: libjpeg would fill the rest with zero bits, which is not shown.
    return in.usedPadding() ? Step::Damaged : Step::Go;
}

// One scan's entropy-coded data, DC first (ah == 0) or a DC refinement, into the DC buffers.
template <typename PassOver>
Step DecodeDcScan(Reader& in, Frame& f, const Tables& t, const std::array<int, 4>& order, int count,
                  int ah, int al, PassOver passOver)
{
    // The DC image keeps one value a block; a region only its own blocks' first coefficient.
    const auto at = [&f](Component& c, int bx, int by) {
        return f.region ? c.Kept(bx, by) : c.Block(bx, by);
    };
    if (ah != 0) {
        const std::int16_t bit = std::int16_t(1u << al);
        return ForEachBlock(
            in, f, t, order, count,
            [&](Component& c, int bx, int by) {
                std::int16_t* block = at(c, bx, by);
                if (in.Bits(1) && block)
                    *block = std::int16_t(*block | bit);
                return true;
            },
            passOver);
    }
    return ForEachBlock(
        in, f, t, order, count,
        [&](Component& c, int bx, int by) {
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
            if (std::int16_t* block = at(c, bx, by))
                *block = std::int16_t(std::uint32_t(c.lastDc) << al);
            return true;
        },
        passOver);
}

// Samples in place of the DC values, over the blocks shown. False when a block is one this
// reader does not give exactly.
bool ToSamples(Frame& f)
{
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
    return true;
}

// The pixels from the DC buffers, each row as libjpeg gives it at 1/8: a component's sample
// repeated over the pixels its block covers, then the colour conversion. False when a block
// shown is one this reader does not give exactly.
bool Emit(Frame& f, RowSink& sink)
{
    const int outWidth = (f.width + 7) / 8;
    const int outHeight = (f.height + 7) / 8;
    if (!ToSamples(f))
        return false;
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

// Colour as libjpeg decides it from the header: YCbCr or gray are this reader's; RGB, CMYK and an
// Adobe transform that libjpeg only warns about are not.
bool PlainColour(const jpeg_decompress_struct& c)
{
    if (c.num_components == 1)
        return true;
    if (c.num_components != 3)
        return false;
    const jpeg_component_info* comp = c.comp_info;
    const bool rgbIds =
        comp[0].component_id == 'R' && comp[1].component_id == 'G' && comp[2].component_id == 'B';
    const bool jfif = c.saw_JFIF_marker, adobe = c.saw_Adobe_marker;
    const bool rgb = jfif ? false : adobe ? c.Adobe_transform == 0 : rgbIds;
    return !rgb && !(adobe && c.Adobe_transform != 1 && !jfif);
}

// The frame from libjpeg's header pass. False when the picture is not this reader's: another
// kind of JPEG, or other colours.
bool FrameFromHeader(const jpeg_decompress_struct& c, Frame& f, bool allocate = true)
{
    if (!c.progressive_mode || c.arith_code || c.data_precision != 8 || !PlainColour(c))
        return false;
    f.width = int(c.image_width);
    f.height = int(c.image_height);
    f.count = c.num_components;
    for (int i = 0; i < f.count; ++i) {
        const jpeg_component_info& from = c.comp_info[i];
        Component& to = f.comps[std::size_t(i)];
        to.id = from.component_id;
        to.h = from.h_samp_factor;
        to.v = from.v_samp_factor;
        to.quantTable = from.quant_tbl_no;
        if (to.h < 1 || to.h > 4 || to.v < 1 || to.v > 4 || to.quantTable < 0 || to.quantTable > 3)
            return false;
        for (int k = 0; k < i; ++k)
            if (f.comps[std::size_t(k)].id == to.id)
                return false;
    }
    return SetUpFrame(f, allocate);
}

// The tables defined before the first scan, as libjpeg's header pass holds them.
bool TablesFromHeader(const jpeg_decompress_struct& c, Tables& t, bool region)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (const JQUANT_TBL* q = c.quant_tbl_ptrs[i]) {
            std::copy(std::begin(q->quantval), std::end(q->quantval), t.quant[i].begin());
            t.quantDefined[i] = true;
        }
        const auto build = [](const JHUFF_TBL* h, HuffmanTable& to, bool dc) {
            std::array<std::uint8_t, 17> counts{};
            int total = 0;
            for (std::size_t length = 1; length <= 16; ++length)
                total += counts[length] = h->bits[length];
            return total <= 256 && BuildTable(to, counts, h->huffval, total, dc);
        };
        if (const JHUFF_TBL* h = c.dc_huff_tbl_ptrs[i]; h && !build(h, t.dc[i], true))
            return false;
        t.acDefined[i] = c.ac_huff_tbl_ptrs[i] != nullptr;
        if (region && t.acDefined[i] && !build(c.ac_huff_tbl_ptrs[i], t.ac[i], false))
            return false;
    }
    t.restartInterval = int(c.restart_interval);
    return true;
}

Scan FirstScan(const jpeg_decompress_struct& c)
{
    Scan s;
    s.count = std::clamp(c.comps_in_scan, 0, 4);
    for (std::size_t i = 0; i < std::size_t(s.count); ++i) {
        s.order[i] = c.cur_comp_info[i]->component_index;
        s.dcTable[i] = c.cur_comp_info[i]->dc_tbl_no;
        s.acTable[i] = c.cur_comp_info[i]->ac_tbl_no;
    }
    s.ss = c.Ss;
    s.se = c.Se;
    s.ah = c.Ah;
    s.al = c.Al;
    return s;
}

// A scan header between scans, `left` bytes after its length.
bool ReadScanHeader(JpegBytes& in, const Frame& f, int left, Scan& s)
{
    s.count = in.Byte();
    if (s.count < 1 || s.count > f.count || left != 4 + 2 * s.count)
        return false;
    for (std::size_t i = 0; i < std::size_t(s.count); ++i) {
        const int id = in.Byte();
        const int tables = in.Byte();
        int found = -1;
        for (int k = 0; k < f.count; ++k)
            if (f.comps[std::size_t(k)].id == id)
                found = k;
        if (found < 0)
            return false;
        s.order[i] = found;
        s.dcTable[i] = tables >> 4;
        s.acTable[i] = tables & 15;
    }
    s.ss = in.Byte();
    s.se = in.Byte();
    const int a = in.Byte();
    s.ah = a >> 4;
    s.al = a & 15;
    return !in.eof();
}

// The scan's components made ready (their tables chosen, their quantisation taken at their first
// scan, as libjpeg does). False for what libjpeg refuses outright, scan orders it only warns
// about, and a scan that is not a DC scan or an AC scan of one component after its DC.
bool BeginScan(Frame& f, const Tables& t, const Scan& s)
{
    int blocksInMcu = 0;
    for (std::size_t i = 0; i < std::size_t(s.count); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (s.order[j] == s.order[i])
                return false;
        Component& c = f.comps[std::size_t(s.order[i])];
        blocksInMcu += c.h * c.v;
        if (s.dcTable[i] < 0 || s.dcTable[i] > 3 || s.acTable[i] < 0 || s.acTable[i] > 3)
            return false;
        c.dcTable = s.dcTable[i];
        if (!c.latched) {
            if (!t.quantDefined[std::size_t(c.quantTable)])
                return false;
            c.quant = t.quant[std::size_t(c.quantTable)];
            c.dcQuant = c.quant[0];
            c.latched = true;
        }
    }
    if (s.al > 13 || (s.ah != 0 && s.al != s.ah - 1)
        || (s.count > 1 && blocksInMcu > kMaxBlocksInMcu))
        return false;
    if (s.ss != 0) { // AC: not needed at 1/8, so passed over there
        if (s.count != 1 || s.ss > s.se || s.se > 63)
            return false;
        Component& c = f.comps[std::size_t(s.order[0])];
        c.acTable = s.acTable[0];
        if (c.dcBit < 0 || !t.acDefined[std::size_t(c.acTable)])
            return false;
        if (!f.region)
            return true;
        // A region's reader keeps the history of only the coefficients still to come: a first
        // scan must bring new ones, a refinement the next bit of each.
        for (int k = s.ss; k <= s.se; ++k)
            if (c.acBit[std::size_t(k)] != (s.ah == 0 ? -1 : s.ah))
                return false;
        return t.ac[std::size_t(c.acTable)].defined;
    }
    for (std::size_t i = 0; i < std::size_t(s.count); ++i) {
        const Component& c = f.comps[std::size_t(s.order[i])];
        if (s.se != 0 || (s.ah == 0 ? c.dcBit >= 0 : c.dcBit != s.ah))
            return false;
        if (s.ah == 0 && !t.dc[std::size_t(c.dcTable)].defined)
            return false;
    }
    return true;
}

// Whether the units [first, first + count) of a raster `wide` units across meet the window
// [x0, x1) x [y0, y1).
bool Meets(std::int64_t first, std::int64_t count, int wide, int x0, int x1, int y0, int y1)
{
    if (x0 >= x1 || y0 >= y1 || count <= 0)
        return false;
    const std::int64_t last = first + count - 1;
    const std::int64_t r0 = first / wide, r1 = last / wide;
    const auto columns = [&](std::int64_t row, std::int64_t from, std::int64_t to) {
        return row >= y0 && row < y1 && from < x1 && to >= x0;
    };
    if (r0 == r1)
        return columns(r0, first % wide, last % wide);
    if (std::max<std::int64_t>(r0 + 1, y0) <= std::min<std::int64_t>(r1 - 1, y1 - 1))
        return true; // a whole row of the window
    return columns(r0, first % wide, wide - 1) || columns(r1, 0, last % wide);
}

// One block of an AC first scan (libjpeg's decode_mcu_AC_first): the band's new coefficients,
// or one block of a run of empty bands. A coefficient placed past the band (only damaged data
// does it) is left to libjpeg.
bool AcFirstBlock(Reader& in, Frame& f, const HuffmanTable& table, Component& c, int bx, int by,
                  int ss, int se, int al)
{
    if (f.eobRun > 0) {
        --f.eobRun;
        return true;
    }
    std::uint64_t& nonzero =
        c.nonzero[std::size_t(by) * std::size_t(c.blocksWide) + std::size_t(bx)];
    std::int16_t* kept = c.Kept(bx, by);
    for (int k = ss; k <= se; ++k) {
        const int symbol = DecodeSymbol(in, table);
        if (symbol < 0)
            return false;
        const int run = symbol >> 4, size = symbol & 15;
        if (size) {
            k += run;
            if (k > se)
                return false;
            int v = int(in.Bits(size));
            if (v < (1 << (size - 1)))
                v += int((~0u << size) + 1u);
            const std::int16_t value = std::int16_t(std::uint32_t(v) << al);
            const std::uint64_t bit = std::uint64_t{1} << k;
            nonzero = value ? nonzero | bit : nonzero & ~bit;
            if (kept)
                kept[kNatural[std::size_t(k)]] = value;
        } else if (run == 15) {
            k += 15;
        } else {
            f.eobRun = (1 << run) - 1;
            if (run)
                f.eobRun += int(in.Bits(run));
            break;
        }
    }
    return true;
}

// The bits set: a block has few coefficients set, and the portable popcount is a library call.
int Ones(std::uint64_t x)
{
    int n = 0;
    for (; x; x &= x - 1)
        ++n;
    return n;
}

// Zig-zag positions [from, to] as bits; none when the range is empty.
std::uint64_t Band(int from, int to)
{
    if (from > to || from > 63)
        return 0;
    return (~std::uint64_t{0} >> (63 - to)) & (~std::uint64_t{0} << from);
}

// One block of an AC refinement scan (libjpeg's decode_mcu_AC_refine): a correction bit for each
// coefficient already sent, and the coefficients that become non-zero now. Only which are
// non-zero steers the reading, so a block outside the region needs no more than that.
bool AcRefineBlock(Reader& in, Frame& f, const HuffmanTable& table, Component& c, int bx, int by,
                   int ss, int se, int al)
{
    std::uint64_t& nonzero =
        c.nonzero[std::size_t(by) * std::size_t(c.blocksWide) + std::size_t(bx)];
    std::int16_t* kept = c.Kept(bx, by);
    const int p1 = 1 << al, m1 = -p1;
    const auto correct = [&](int k) {
        if (in.Bits(1) && kept) {
            std::int16_t& v = kept[kNatural[std::size_t(k)]];
            if ((v & p1) == 0)
                v = std::int16_t(v >= 0 ? v + p1 : v + m1);
        }
    };
    int k = ss;
    if (f.eobRun == 0) {
        for (; k <= se; ++k) {
            const int symbol = DecodeSymbol(in, table);
            if (symbol < 0)
                return false;
            int run = symbol >> 4;
            const int size = symbol & 15;
            int value = 0;
            if (size) {
                if (size != 1)
                    return false; // libjpeg warns of a bad code
                value = in.Bits(1) ? p1 : m1;
            } else if (run != 15) {
                f.eobRun = 1 << run;
                if (run)
                    f.eobRun += int(in.Bits(run));
                break;
            }
            if (kept) {
                do {
                    if (nonzero >> k & 1)
                        correct(k);
                    else if (--run < 0)
                        break;
                    ++k;
                } while (k <= se);
            } else {
                // The same outside the region, a word at a time: on to the zero coefficient after
                // `run` more, passing a correction bit for each coefficient already sent.
                std::uint64_t zeros = ~nonzero & Band(k, se);
                for (; run > 0 && zeros; --run)
                    zeros &= zeros - 1;
                const int stop = zeros ? std::countr_zero(zeros) : se + 1;
                in.SkipBits(Ones(nonzero & Band(k, stop - 1)));
                k = stop;
            }
            if (value) {
                if (k > se)
                    return false;
                nonzero |= std::uint64_t{1} << k;
                if (kept)
                    kept[kNatural[std::size_t(k)]] = std::int16_t(value);
            }
        }
    }
    if (f.eobRun > 0) {
        // The rest of the band: a correction bit for each coefficient already sent.
        if (kept) {
            for (; k <= se; ++k)
                if (nonzero >> k & 1)
                    correct(k);
        } else {
            in.SkipBits(Ones(nonzero & Band(k, se)));
        }
        --f.eobRun;
    }
    return true;
}

// One scan's data. The DC image reads the DC scans into its buffers and leaves an AC scan for the
// marker after it. A region reads every scan, and passes over the restart intervals that hold
// none of its blocks where the blocks outside need nothing more from them: a DC scan, or an AC
// scan that sends its coefficients' last bit.
Step ReadScan(Reader& in, Frame& f, const Tables& t, const Scan& s)
{
    if (s.ss != 0 && !f.region)
        return Step::Go;
    Component& lone = f.comps[std::size_t(s.order[0])];
    const auto passOver = [&](std::int64_t first, std::int64_t count) {
        if (!f.region || (s.ss != 0 && s.al != 0))
            return false;
        if (s.count > 1)
            return !Meets(first, count, f.mcuWide, f.keepMcuX0, f.keepMcuX1, f.keepMcuY0,
                          f.keepMcuY1);
        return !Meets(first, count, lone.blocksWide, lone.keepX0, lone.keepX1, lone.keepY0,
                      lone.keepY1);
    };
    if (s.ss == 0) {
        const Step step = DecodeDcScan(in, f, t, s.order, s.count, s.ah, s.al, passOver);
        if (step == Step::Go)
            for (int i = 0; i < s.count; ++i)
                f.comps[std::size_t(s.order[std::size_t(i)])].dcBit = s.al;
        return step;
    }
    const HuffmanTable& table = t.ac[std::size_t(lone.acTable)];
    const Step step = s.ah == 0
        ? ForEachBlock(
            in, f, t, s.order, 1,
            [&](Component& c, int bx, int by) {
                return AcFirstBlock(in, f, table, c, bx, by, s.ss, s.se, s.al);
            },
            passOver)
        : ForEachBlock(
            in, f, t, s.order, 1,
            [&](Component& c, int bx, int by) {
                return AcRefineBlock(in, f, table, c, bx, by, s.ss, s.se, s.al);
            },
            passOver);
    if (step == Step::Go)
        for (int k = s.ss; k <= s.se; ++k)
            lone.acBit[std::size_t(k)] = std::int8_t(s.al);
    return step;
}

enum class Next { Scan, End, NotApplicable };

// The segments after a scan: tables read, application segments and comments passed over, up to
// the next scan's header (read into `next`). End at the file's end marker, or where the file ends
// after the scan's data or a whole segment: what came is shown.
Next ToNextScan(Reader& reader, Frame& f, Tables& t, Scan& next)
{
    JpegBytes& in = reader.bytes;
    for (int m = reader.MarkerAfterData();; m = in.MarkerHere()) {
        if (m == EOF || m == 0xD9)
            return Next::End;
        const int length = in.Word();
        if (length < 2)
            return Next::NotApplicable;
        const int left = length - 2;
        if (m == 0xDA)
            return ReadScanHeader(in, f, left, next) ? Next::Scan : Next::NotApplicable;
        if (m == 0xC4 || m == 0xDB || m == 0xDD) {
            if (!ReadTableSegment(in, m, left, t, f.region))
                return Next::NotApplicable;
        } else if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE) || !in.Skip(left)) {
            return Next::NotApplicable; // between scans libjpeg would refuse it
        }
        if (in.eof())
            return Next::NotApplicable;
    }
}

// Every scan from libjpeg's header pass on, read into the frame's buffers.
DcScanResult ReadScans(const jpeg_decompress_struct& header, JpegBytes& data, Frame& f,
                       Tables& tables, std::string* reason)
{
    Scan scan = FirstScan(header);
    Reader in(data);
    for (int scans = 1;; ++scans) {
        if (scans > kMaxProgressiveScans || !BeginScan(f, tables, scan))
            return DcScanResult::NotApplicable; // (libjpeg gives the reason for too many scans)
        switch (ReadScan(in, f, tables, scan)) {
        case Step::Go: break;
        case Step::Stop: return DcScanResult::NotApplicable;
        case Step::Damaged:
            *reason = data.eof()
                ? "the file is damaged (Premature end of JPEG file)"
                : "the file is damaged (Corrupt JPEG data: premature end of data segment)";
            return DcScanResult::Damaged;
        }
        const Next next = ToNextScan(in, f, tables, scan);
        if (next == Next::NotApplicable)
            return DcScanResult::NotApplicable;
        if (next == Next::End)
            break;
    }
    for (int i = 0; i < f.count; ++i)
        if (f.comps[std::size_t(i)].dcBit < 0)
            return DcScanResult::NotApplicable; // a component without its DC: libjpeg decides
    return DcScanResult::Done;
}

// The blocks a region needs: whole MCUs, with at least one pixel more on each side that is not
// a picture edge, since upsampling gives a region's edge pixels from its neighbours' samples.
// Returns the blocks kept.
std::int64_t KeepWindow(Frame& f, Rect r)
{
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || r.x > f.width - r.width
        || r.y > f.height - r.height)
        return -1;
    const auto span = [](int from, int length, int whole, int unit, int* first, int* end) {
        const int x0 = from > 0 ? (from - 1) / unit : 0;
        const int x1 = from + length >= whole ? whole : from + length + 1;
        *first = x0;
        *end = int((std::int64_t{x1} + unit - 1) / unit);
    };
    span(r.x, r.width, f.width, 8 * f.maxH, &f.keepMcuX0, &f.keepMcuX1);
    // libjpeg upsamples a component only 1 or 2 samples wide without its smooth filter: the part
    // is kept at least two MCUs wide, so that it is upsampled as the whole picture is.
    if (f.keepMcuX1 - f.keepMcuX0 < 2 && f.keepMcuX0 > 0)
        --f.keepMcuX0;
    span(r.y, r.height, f.height, 8 * f.maxV, &f.keepMcuY0, &f.keepMcuY1);
    std::int64_t blocks = 0;
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        c.keepX0 = f.keepMcuX0 * c.h;
        c.keepX1 = std::min(f.keepMcuX1 * c.h, c.blocksWide);
        c.keepY0 = f.keepMcuY0 * c.v;
        c.keepY1 = std::min(f.keepMcuY1 * c.v, c.blocksHigh);
        blocks += std::int64_t{c.keepX1 - c.keepX0} * (c.keepY1 - c.keepY0);
    }
    return blocks;
}

// libjpeg smooths the blocks of a picture whose lowest AC coefficients did not all come whole,
// making up detail from the neighbours; such a picture is left to it.
bool Smoothed(const Frame& f)
{
    for (int i = 0; i < f.count; ++i)
        for (std::size_t k = 1; k <= 9; ++k)
            if (f.comps[std::size_t(i)].acBit[k] != 0)
                return true;
    return false;
}

} // namespace

DcScanResult DecodeDcImage(const jpeg_decompress_struct& header, JpegBytes& data, RowSink& sink,
                           std::string* reason)
{
    Frame f;
    Tables tables;
    if (!FrameFromHeader(header, f) || !TablesFromHeader(header, tables, false))
        return DcScanResult::NotApplicable;
    const DcScanResult read = ReadScans(header, data, f, tables, reason);
    if (read != DcScanResult::Done)
        return read;
    return Emit(f, sink) ? DcScanResult::Done : DcScanResult::NotApplicable;
}

std::int64_t RegionReaderBytes(const jpeg_decompress_struct& header, Rect region)
{
    Frame f;
    f.region = true;
    if (!FrameFromHeader(header, f, false))
        return 0;
    const std::int64_t kept = KeepWindow(f, region);
    if (kept < 0)
        return 0;
    std::int64_t all = 0;
    for (int i = 0; i < f.count; ++i)
        all +=
            std::int64_t{f.comps[std::size_t(i)].blocksWide} * f.comps[std::size_t(i)].blocksHigh;
    if (kept * 2 > all)
        return 0; // most of the picture: libjpeg's own buffer costs no more
    // A bit a coefficient of every block; the kept blocks' coefficients here and in the
    // compressor's arrays, the baseline file made of them (Huffman coding spends at most about
    // 200 bytes on a block) and its decode's buffers; the file buffer and libjpeg's own tables.
    const std::int64_t wide = std::int64_t{f.keepMcuX1 - f.keepMcuX0} * 8 * f.maxH;
    return all * 8 + kept * (2 * 128 + 512) + wide * 4 * 2 + wide * 8 * f.maxV * 4 * f.count
        + (512 << 10);
}

DcScanResult ReadRegionCoefficients(const jpeg_decompress_struct& header, JpegBytes& data,
                                    Rect region, RegionCoefficients& out, std::string* reason)
{
    Frame f;
    f.region = true;
    Tables tables;
    if (!FrameFromHeader(header, f) || !TablesFromHeader(header, tables, true))
        return DcScanResult::NotApplicable;
    if (KeepWindow(f, region) < 0)
        return DcScanResult::NotApplicable;
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        const std::size_t blocks =
            std::size_t(c.keepX1 - c.keepX0) * std::size_t(c.keepY1 - c.keepY0);
        c.kept.reset(new (std::nothrow) std::int16_t[blocks * 64]());
        if (!c.kept)
            return DcScanResult::NotApplicable;
    }
    const DcScanResult read = ReadScans(header, data, f, tables, reason);
    if (read != DcScanResult::Done)
        return read;
    if (Smoothed(f))
        return DcScanResult::NotApplicable;
    out.x = f.keepMcuX0 * 8 * f.maxH;
    out.y = f.keepMcuY0 * 8 * f.maxV;
    out.width = std::min(f.width, f.keepMcuX1 * 8 * f.maxH) - out.x;
    out.height = std::min(f.height, f.keepMcuY1 * 8 * f.maxV) - out.y;
    out.count = f.count;
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        RegionCoefficients::Plane& p = out.planes[std::size_t(i)];
        p.h = c.h;
        p.v = c.v;
        p.blocksWide = c.keepX1 - c.keepX0;
        p.blocksHigh = c.keepY1 - c.keepY0;
        p.quant = c.quant;
        const std::size_t values = std::size_t(p.blocksWide) * std::size_t(p.blocksHigh) * 64;
        // Baseline coding holds 11 bits of DC and 10 of AC, all that 8-bit samples give.
        for (std::size_t k = 0; k < values; ++k) {
            const int v = c.kept[k];
            if (k % 64 == 0 ? (v < -1024 || v > 1023) : (v < -1023 || v > 1023))
                return DcScanResult::NotApplicable;
        }
        p.coefficients = std::move(c.kept);
    }
    return DcScanResult::Done;
}

} // namespace orv14::picture_internal
