// The first scan of a progressive JPEG, read without libjpeg. At 1/8 scale a pixel is its block's
// DC coefficient, and the usual progression sends every component's DC first, so that scan alone
// gives the fitted picture: read as it streams in, one row of blocks at a time, instead of into
// libjpeg's whole-picture coefficient buffer (3 to 6 bytes a pixel). The pixels are the ones
// libjpeg gives after that scan without block smoothing: the same DC arithmetic, the same sample
// clamping and the same colour conversion. Anything this reader does not cover exactly (other
// scan orders, subsamplings that libjpeg would upsample, RGB or CMYK data, damaged entropy data
// that libjpeg would resynchronise past) is left to libjpeg.

#include "picture/internal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace orv14::picture_internal {
namespace {

constexpr int kMaxComponents = 3;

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
    int scale = 1; // output pixels a block gives along each side (libjpeg's IDCT scaling)
    int blocksWide = 0; // blocks that hold picture
    int blocksHigh = 0;
    std::uint16_t dcQuant = 0;
    int lastDc = 0;
    std::vector<std::int16_t> row; // DC of one MCU row: v rows of blocks, MCU-rounded width
    int rowStride = 0;
};

class Reader {
public:
    explicit Reader(std::FILE* file) : file_(file) { }

    int Byte()
    {
        const int c = getc_unlocked(file_);
        if (c == EOF)
            eof_ = true;
        return c;
    }
    int Word()
    {
        const int hi = Byte(), lo = Byte();
        return eof_ ? -1 : (hi << 8 | lo);
    }
    bool Skip(long n) { return n >= 0 && std::fseek(file_, n, SEEK_CUR) == 0; }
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
    bool usedPadding() const { return usedPadding_; }
    bool sawFileEnd() const { return eof_; }

private:
    std::FILE* file_;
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
// when every AC coefficient is zero: (DC x quantisation + 4) / 8, clamped to a sample. Far outside
// the sample range libjpeg's own routines disagree (its plain code wraps, its SIMD code
// saturates, its 16-bit products overflow), so such a block, which no photo has, is -1: the
// picture is then left to libjpeg.
int DcSample(std::int16_t coefficient, std::uint16_t quant)
{
    const int product = int(coefficient) * int(std::int16_t(quant));
    if (product < -3000 || product > 3000)
        return -1;
    return std::clamp((product + 4) >> 3, -128, 127) + 128;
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
    bool jfif = false;
    bool adobe = false;
    int adobeTransform = -1;
};

} // namespace

DcScanResult DecodeFirstDcScan(std::FILE* file, Size stored, RowSink& sink, std::string* reason)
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

    std::array<HuffmanTable, 4> tables;
    std::array<std::uint16_t, 4> quantDc{};
    std::array<bool, 4> quantDefined{};
    Frame f;
    bool haveFrame = false;
    int restartInterval = 0;

    // Markers up to the first scan.
    for (;;) {
        int m = in.Byte();
        if (m != 0xFF)
            return DcScanResult::NotApplicable;
        while (m == 0xFF)
            m = in.Byte();
        if (in.eof())
            return DcScanResult::NotApplicable;
        if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7))
            return DcScanResult::NotApplicable;
        const int length = in.Word();
        if (length < 2)
            return DcScanResult::NotApplicable;
        int left = length - 2;
        if (m == 0xC2) {
            if (haveFrame || left < 6 || in.Byte() != 8)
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
            }
            left = 0;
            haveFrame = true;
        } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return DcScanResult::NotApplicable; // another kind of JPEG: libjpeg decides
        } else if (m == 0xC4) {
            while (left > 0) {
                const int tc = in.Byte();
                std::array<std::uint8_t, 17> counts{};
                int total = 0;
                for (int i = 1; i <= 16; ++i)
                    total += counts[std::size_t(i)] = std::uint8_t(in.Byte());
                left -= 17;
                if (in.eof() || total > 256 || total > left)
                    return DcScanResult::NotApplicable;
                std::array<std::uint8_t, 256> values{};
                for (int i = 0; i < total; ++i)
                    values[std::size_t(i)] = std::uint8_t(in.Byte());
                left -= total;
                if ((tc >> 4) == 0) {
                    if ((tc & 15) > 3
                        || !BuildTable(tables[std::size_t(tc & 15)], counts, values.data(), total))
                        return DcScanResult::NotApplicable;
                }
            }
        } else if (m == 0xDB) {
            while (left > 0) {
                const int pq = in.Byte();
                const int precision = pq >> 4, id = pq & 15;
                const int size = precision ? 128 : 64;
                if (id > 3 || precision > 1 || left < 1 + size)
                    return DcScanResult::NotApplicable;
                const int first = precision ? in.Word() : in.Byte();
                if (!in.Skip(size - (precision ? 2 : 1)))
                    return DcScanResult::NotApplicable;
                quantDc[std::size_t(id)] = std::uint16_t(first);
                quantDefined[std::size_t(id)] = true;
                left -= 1 + size;
            }
        } else if (m == 0xDD) {
            if (left != 2)
                return DcScanResult::NotApplicable;
            restartInterval = in.Word();
            left = 0;
        } else if (m == 0xE0 && left >= 14) {
            char tag[5];
            for (char& ch : tag)
                ch = char(in.Byte());
            left -= 5;
            f.jfif = f.jfif || std::memcmp(tag, "JFIF\0", 5) == 0;
        } else if (m == 0xEE && left >= 12) {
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
        } else if (m == 0xDA) {
            break;
        }
        if (left < 0 || (left > 0 && !in.Skip(left)) || in.eof())
            return DcScanResult::NotApplicable;
    }
    if (!haveFrame)
        return DcScanResult::NotApplicable;

    // The scan: every component's DC at once, from the first bit plane it sends.
    const int scanCount = in.Byte();
    if (scanCount != f.count)
        return DcScanResult::NotApplicable;
    std::array<int, kMaxComponents> order{};
    for (int i = 0; i < scanCount; ++i) {
        const int id = in.Byte();
        const int tables2 = in.Byte();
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
        f.comps[std::size_t(found)].dcTable = tables2 >> 4;
    }
    const int ss = in.Byte(), se = in.Byte(), a = in.Byte();
    const int ah = a >> 4, al = a & 15;
    if (in.eof() || ss != 0 || se != 0 || ah != 0 || al > 13)
        return DcScanResult::NotApplicable;

    // Colour: YCbCr as libjpeg decides it, or gray.
    if (f.count == 3) {
        const bool rgbIds = f.comps[0].id == 'R' && f.comps[1].id == 'G' && f.comps[2].id == 'B';
        const bool rgb = f.jfif ? false : f.adobe ? f.adobeTransform == 0 : rgbIds;
        if (rgb || (f.adobe && f.adobeTransform != 1 && !f.jfif))
            return DcScanResult::NotApplicable;
    }
    if (f.count == 1) {
        f.comps[0].h = f.comps[0].v = 1; // one component: its blocks are the picture's
    }
    for (int i = 0; i < f.count; ++i) {
        f.maxH = std::max(f.maxH, f.comps[std::size_t(i)].h);
        f.maxV = std::max(f.maxV, f.comps[std::size_t(i)].v);
    }
    // libjpeg enlarges a subsampled component in its scaled IDCT where the factors allow it; when
    // it would also need its upsampler, the pixels are left to it.
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        int s = 1;
        while (s < 8 && (f.maxH % (c.h * s * 2)) == 0 && (f.maxV % (c.v * s * 2)) == 0)
            s *= 2;
        if (c.h * s != f.maxH || c.v * s != f.maxV)
            return DcScanResult::NotApplicable;
        if (c.dcTable > 3 || !tables[std::size_t(c.dcTable)].defined
            || !quantDefined[std::size_t(c.quantTable)])
            return DcScanResult::NotApplicable;
        c.scale = s;
        c.dcQuant = quantDc[std::size_t(c.quantTable)];
        const std::int64_t samplesWide = (std::int64_t{f.width} * c.h + f.maxH - 1) / f.maxH;
        const std::int64_t samplesHigh = (std::int64_t{f.height} * c.v + f.maxV - 1) / f.maxV;
        c.blocksWide = int((samplesWide + 7) / 8);
        c.blocksHigh = int((samplesHigh + 7) / 8);
    }

    const int mcuWide =
        f.count == 1 ? f.comps[0].blocksWide : (f.width + 8 * f.maxH - 1) / (8 * f.maxH);
    const int mcuHigh =
        f.count == 1 ? f.comps[0].blocksHigh : (f.height + 8 * f.maxV - 1) / (8 * f.maxV);
    const int outWidth = (f.width + 7) / 8;
    const int outHeight = (f.height + 7) / 8;
    for (int i = 0; i < f.count; ++i) {
        Component& c = f.comps[std::size_t(i)];
        c.rowStride = mcuWide * c.h;
        c.row.assign(std::size_t(c.rowStride) * std::size_t(c.v), 0);
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(outWidth));
    static const ColourTables colour;

    int restartsLeft = restartInterval;
    int nextRestart = 0;
    for (int my = 0; my < mcuHigh; ++my) {
        for (int mx = 0; mx < mcuWide; ++mx) {
            if (restartInterval) {
                if (restartsLeft == 0) {
                    // The interval's end: its restart marker, in sequence, and nothing before it.
                    if (in.SpareRealBytes() > 0 || in.Marker() != 0xD0 + nextRestart)
                        return in.usedPadding() ? damaged() : DcScanResult::NotApplicable;
                    in.RestartBits();
                    nextRestart = (nextRestart + 1) & 7;
                    restartsLeft = restartInterval;
                    for (int i = 0; i < f.count; ++i)
                        f.comps[std::size_t(i)].lastDc = 0;
                }
                --restartsLeft;
            }
            for (int s = 0; s < scanCount; ++s) {
                Component& c = f.comps[std::size_t(order[std::size_t(s)])];
                const HuffmanTable& table = tables[std::size_t(c.dcTable)];
                for (int by = 0; by < c.v; ++by) {
                    for (int bx = 0; bx < c.h; ++bx) {
                        const int size = DecodeSymbol(in, table);
                        if (size < 0) // libjpeg warns and goes on
                            return in.usedPadding() ? damaged() : DcScanResult::NotApplicable;
                        int diff = int(in.Bits(size));
                        if (size && diff < (1 << (size - 1)))
                            diff += int((~0u << size) + 1u);
                        if ((c.lastDc >= 0 && diff > INT_MAX - c.lastDc)
                            || (c.lastDc < 0 && diff < INT_MIN - c.lastDc))
                            return in.usedPadding() ? damaged() : DcScanResult::NotApplicable;
                        c.lastDc += diff;
                        c.row[std::size_t(by * c.rowStride + mx * c.h + bx)] =
                            std::int16_t(std::uint32_t(c.lastDc) << al);
                    }
                }
            }
        }
        // The rows of output this row of MCUs gives.
        for (int r = 0; r < f.maxV; ++r) {
            const int y = my * f.maxV + r;
            if (y >= outHeight)
                break;
            if (!sink.WantsRow(y))
                continue;
            if (f.count == 1) {
                const Component& g = f.comps[0];
                for (int x = 0; x < outWidth; ++x) {
                    const int v = DcSample(g.row[std::size_t(x)], g.dcQuant);
                    if (v < 0)
                        return in.usedPadding() ? damaged() : DcScanResult::NotApplicable;
                    pixels[std::size_t(x)] =
                        0xFF000000u | unsigned(v) << 16 | unsigned(v) << 8 | unsigned(v);
                }
            } else {
                const Component& cy = f.comps[0];
                const Component& cb = f.comps[1];
                const Component& cr = f.comps[2];
                const std::int16_t* yRow = &cy.row[std::size_t(r / cy.scale * cy.rowStride)];
                const std::int16_t* bRow = &cb.row[std::size_t(r / cb.scale * cb.rowStride)];
                const std::int16_t* rRow = &cr.row[std::size_t(r / cr.scale * cr.rowStride)];
                for (int x = 0; x < outWidth; ++x) {
                    const int Y = DcSample(yRow[x / cy.scale], cy.dcQuant);
                    const int Cb = DcSample(bRow[x / cb.scale], cb.dcQuant);
                    const int Cr = DcSample(rRow[x / cr.scale], cr.dcQuant);
                    if ((Y | Cb | Cr) < 0)
                        return in.usedPadding() ? damaged() : DcScanResult::NotApplicable;
                    const unsigned R = Clamp255(Y + colour.crR[std::size_t(Cr)]);
                    const unsigned G = Clamp255(
                        Y + ((colour.cbG[std::size_t(Cb)] + colour.crG[std::size_t(Cr)]) >> 16));
                    const unsigned B = Clamp255(Y + colour.cbB[std::size_t(Cb)]);
                    pixels[std::size_t(x)] = 0xFF000000u | R << 16 | G << 8 | B;
                }
            }
            sink.Row(y, 0, outWidth, pixels.data());
        }
    }
    // Data that stopped short: libjpeg would fill the rest with gray, which is not shown.
    if (in.usedPadding())
        return damaged();
    return DcScanResult::Done;
}

} // namespace orv14::picture_internal
