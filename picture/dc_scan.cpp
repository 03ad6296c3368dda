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

#include "picture/jpeg_internal.h"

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

    JpegBytes& bytes;

private:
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
};

struct Tables {
    std::array<HuffmanTable, 4> dc;
    std::array<bool, 4> acDefined{};
    std::array<std::uint16_t, 4> quantDc{};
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
bool ReadTableSegment(JpegBytes& in, int marker, int left, Tables& t)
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
bool FrameFromHeader(const jpeg_decompress_struct& c, Frame& f)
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
    return SetUpFrame(f);
}

// The tables defined before the first scan, as libjpeg's header pass holds them.
bool TablesFromHeader(const jpeg_decompress_struct& c, Tables& t)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (const JQUANT_TBL* q = c.quant_tbl_ptrs[i]) {
            t.quantDc[i] = q->quantval[0];
            t.quantDefined[i] = true;
        }
        if (const JHUFF_TBL* h = c.dc_huff_tbl_ptrs[i]) {
            std::array<std::uint8_t, 17> counts{};
            int total = 0;
            for (std::size_t length = 1; length <= 16; ++length)
                total += counts[length] = h->bits[length];
            if (total > 256 || !BuildTable(t.dc[i], counts, h->huffval, total))
                return false;
        }
        t.acDefined[i] = c.ac_huff_tbl_ptrs[i] != nullptr;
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
            c.dcQuant = t.quantDc[std::size_t(c.quantTable)];
            c.latched = true;
        }
    }
    if (s.al > 13 || (s.ah != 0 && s.al != s.ah - 1)
        || (s.count > 1 && blocksInMcu > kMaxBlocksInMcu))
        return false;
    if (s.ss != 0) // AC: not needed at 1/8, so passed over
        return s.count == 1 && s.ss <= s.se && s.se <= 63
            && f.comps[std::size_t(s.order[0])].dcBit >= 0
            && t.acDefined[std::size_t(s.acTable[0])];
    for (std::size_t i = 0; i < std::size_t(s.count); ++i) {
        const Component& c = f.comps[std::size_t(s.order[i])];
        if (s.se != 0 || (s.ah == 0 ? c.dcBit >= 0 : c.dcBit != s.ah))
            return false;
        if (s.ah == 0 && !t.dc[std::size_t(c.dcTable)].defined)
            return false;
    }
    return true;
}

// One scan's data: a DC scan read into the DC buffers, an AC scan left for the marker after it.
Step ReadScan(Reader& in, Frame& f, const Tables& t, const Scan& s)
{
    if (s.ss != 0)
        return Step::Go;
    const Step step = DecodeDcScan(in, f, t, s.order, s.count, s.ah, s.al);
    if (step == Step::Go)
        for (int i = 0; i < s.count; ++i)
            f.comps[std::size_t(s.order[std::size_t(i)])].dcBit = s.al;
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
            if (!ReadTableSegment(in, m, left, t))
                return Next::NotApplicable;
        } else if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE) || !in.Skip(left)) {
            return Next::NotApplicable; // between scans libjpeg would refuse it
        }
        if (in.eof())
            return Next::NotApplicable;
    }
}

} // namespace

DcScanResult DecodeDcImage(const jpeg_decompress_struct& header, JpegBytes& data, RowSink& sink,
                           std::string* reason)
{
    Frame f;
    Tables tables;
    Scan scan = FirstScan(header);
    if (!FrameFromHeader(header, f) || !TablesFromHeader(header, tables))
        return DcScanResult::NotApplicable;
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
    return Emit(f, sink) ? DcScanResult::Done : DcScanResult::NotApplicable;
}

} // namespace orv14::picture_internal
