/*
 * Makes repeatable test pictures, encodes them as JPEG through libjpeg or as Windows bitmaps byte
 * by byte, and gives reference pictures to compare a decoder with. Encoded files travel as
 * std::string values, so the With... functions can take one, change or insert bytes and hand back
 * a new file. Those JPEG edits find their place by walking the marker segments, while the
 * DecodeJpeg... functions share one libjpeg wrapper that turns its errors into a null picture. For
 * bitmaps, the rounding that packs a colour into its mask is used again to work out the expected
 * picture. The functions keep no state from one call to the next.
 */
#include "testsupport/test_pictures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace orv14::testing {

// The picture depends on the arguments alone: the seed shifts the phase of the waves across and
// starts the noise, and no clock or random device is involved.
QImage SyntheticPhoto(int width, int height, unsigned seed)
{
    // Smooth shapes over several octaves with falling strength, like the spectrum of a photo,
    // plus a little sensor noise. The terms are separable, so rows and columns are computed once.
    const int kOctaves = 5;
    const double s = seed * 0.7;
    // Octave k occupies the entries from k * width (or k * height) on. A pixel then costs five
    // multiplications instead of ten sines and cosines.
    std::vector<double> colOct(std::size_t(kOctaves) * width),
        rowOct(std::size_t(kOctaves) * height);
    std::vector<double> colDetail(static_cast<std::size_t>(width)),
        rowDetail(static_cast<std::size_t>(height));
    for (int k = 0; k < kOctaves; ++k) {
        // The frequencies are 3, 6, 12, 24 and 48, with strengths 1, 1/2, 1/4, 1/8 and 1/16. The
        // division is in the column factor alone; in both factors the strength would fall by four
        // per octave.
        const double f = 3.0 * (1 << k);
        for (int x = 0; x < width; ++x)
            colOct[std::size_t(k) * width + x] =
                std::sin(f * double(x) / width * 1.3 + s + k) / (1 << k);
        for (int y = 0; y < height; ++y)
            rowOct[std::size_t(k) * height + y] = std::cos(f * double(y) / height + 0.5 * k);
    }
    for (int x = 0; x < width; ++x)
        colDetail[std::size_t(x)] = 4 * std::sin(x * 0.21 + s);
    for (int y = 0; y < height; ++y)
        rowDetail[std::size_t(y)] = std::cos(y * 0.17);
    QImage img(width, height, QImage::Format_RGB32);
    // This xorshift generator cannot leave zero, so the starting value must not be zero; small
    // seeds keep it clear of that.
    std::uint32_t noise = 2463534242u + seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double v = double(y) / height;
        const double cos4v = std::cos(4.0 * v);
        for (int x = 0; x < width; ++x) {
            // The state runs on from pixel to pixel and row to row, so a change in the order of
            // the loops would change the picture.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Gives -2 to 2, added alike to red, green and blue, so the noise changes brightness
            // more than hue.
            const double n = double(noise % 5) - 2.0;
            const double u = double(x) / width;
            double octaves = 0;
            for (int k = 0; k < kOctaves; ++k)
                octaves += colOct[std::size_t(k) * width + x] * rowOct[std::size_t(k) * height + y];
            const double detail = colDetail[std::size_t(x)] * rowDetail[std::size_t(y)];
            const double r = 128 + 50 * octaves + 40 * cos4v * u + detail + n;
            const double g = 120 + 45 * octaves * (1.0 - u) + 30 * v + 0.5 * detail + n;
            const double b = 110 + 60 * (u - 0.5) * (v - 0.3) * 4 - 20 * octaves - detail + n;
            // The octaves can add up to 1.9375, which puts the bound for red at 128 + 97 + 40 + 4
            // + 2, about 271. Without the clamp qRgb would keep the low eight bits and a bright
            // spot would turn dark.
            const auto c = [](double t) { return int(std::clamp(t, 0.0, 255.0)); };
            line[x] = qRgb(c(r), c(g), c(b));
        }
    }
    return img;
}

// Needs 1 to 256 colours: zero would divide by zero below, and an index above 255 does not fit the
// byte that holds it.
QImage PalettePicture(int width, int height, int colours, unsigned seed)
{
    QImage img(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (int i = 0; i < colours; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        table.push_back(
            qRgb(int(state & 0xFF), int((state >> 8) & 0xFF), int((state >> 16) & 0xFF)));
    }
    img.setColorTable(table);
    // Bands across and down give runs for RLE; a sprinkle of dots gives literal stretches.
    for (int y = 0; y < height; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // For example x = 10, y = 7 gives 1 + 1 * 3 = 4 with 16 colours. Along a row the index
            // changes every 7 pixels, long enough for an RLE run.
            int index = ((x / 7) + (y / 5) * 3) % colours;
            // In a row one column in 23 is a dot. With seed 2 and 16 colours, x = 17 in row 0
            // gives 527 + 2 = 529 = 23 * 23, so index 1 breaks the band of 2s from x = 14 to 20.
            if ((x * 31 + y * 17 + int(seed)) % 23 == 0)
                index = (x + y) % colours;
            line[x] = uchar(index);
        }
    }
    return img;
}

// --- JPEG ----------------------------------------------------------------------------------------

namespace {

std::string ExifOrientationSegment(int orientation)
{
    // "Exif\0\0", a little-endian TIFF header, IFD0 at 8 with one entry: Orientation (0x0112),
    // SHORT, count 1, the value; no next IFD.
    const unsigned char body[] = {'E', 'x',  'i',  'f', 0,
                                  0,   'I',  'I',  42,  0,
                                  8,   0,    0,    0,   1,
                                  0,   0x12, 0x01, 3,   0,
                                  1,   0,    0,    0,   static_cast<unsigned char>(orientation),
                                  0,   0,    0,    0,   0,
                                  0,   0};
    // The explicit size keeps the zero bytes, at which a plain C string would end. These 32 bytes
    // leave out the marker and length: libjpeg adds them in EncodeJpeg, WithExifOrientation writes
    // them itself.
    return std::string(reinterpret_cast<const char*>(body), sizeof body);
}

void ToCmykInverted(const QImage& src, std::vector<unsigned char>& out)
{
    out.resize(std::size_t(src.width()) * src.height() * 4);
    std::size_t at = 0;
    for (int y = 0; y < src.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const double r = qRed(line[x]) / 255.0, g = qGreen(line[x]) / 255.0,
                         b = qBlue(line[x]) / 255.0;
            const double k = 1.0 - std::max({r, g, b});
            // Pure black has k = 1, which would make the divisor zero. It is stored as no colour
            // ink and full black: 255, 255, 255, 0.
            const double c = k >= 1.0 ? 0.0 : (1.0 - r - k) / (1.0 - k);
            const double m = k >= 1.0 ? 0.0 : (1.0 - g - k) / (1.0 - k);
            const double yy = k >= 1.0 ? 0.0 : (1.0 - b - k) / (1.0 - k);
            // Photoshop stores the ink inverted: 255 is none.
            for (const double ink : {c, m, yy, k})
                out[at++] = static_cast<unsigned char>(std::lround(255.0 * (1.0 - ink)));
        }
    }
}

} // namespace

// Brings the picture to four bytes a pixel, then lets EncodeJpegRows fetch its rows. RGB32 rows
// and the CMYK buffer have the same row length, so one copy serves both.
std::string EncodeJpeg(const QImage& image, const JpegOptions& o)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const bool four = o.colour == JpegColour::AdobeCmyk || o.colour == JpegColour::AdobeYcck;
    std::vector<unsigned char> cmyk;
    if (four)
        ToCmykInverted(src, cmyk);
    const std::size_t rowBytes = std::size_t(src.width()) * 4;
    return EncodeJpegRows(src.width(), src.height(), o, [&](int y, unsigned char* row) {
        std::memcpy(row, four ? cmyk.data() + std::size_t(y) * rowBytes : src.constScanLine(y),
                    rowBytes);
    });
}

// Calls `rowOf` once for each row, from the top down, so a large picture need not be in memory
// whole. It must fill width * 4 bytes: blue, green, red and an unused byte, or inverted C, M, Y, K
// for the two Adobe kinds.
std::string EncodeJpegRows(int width, int height, const JpegOptions& o,
                           const std::function<void(int y, unsigned char* row)>& rowOf)
{
    const bool four = o.colour == JpegColour::AdobeCmyk || o.colour == JpegColour::AdobeYcck;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard handler prints a message and ends the process on an error, so settings that
    // libjpeg refuses do not come back as an empty string.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null buffer of size 0 makes libjpeg allocate and grow its own with malloc. Both variables
    // must live until compression is finished, when the final address and size are stored in them.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    if (four) {
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
    } else {
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRX;
    }
    // Reads the input colour space set above and overwrites the other parameters, so each setting
    // below has to come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, o.baselineTables ? TRUE : FALSE);
    switch (o.colour) {
    case JpegColour::YCbCr: break;
    case JpegColour::Grayscale: jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE); break;
    case JpegColour::AdobeCmyk: jpeg_set_colorspace(&cinfo, JCS_CMYK); break; // Adobe, transform 0
    case JpegColour::AdobeYcck: jpeg_set_colorspace(&cinfo, JCS_YCCK); break; // Adobe, transform 2
    }
    // jpeg_set_colorspace writes its own sampling factors, so these must follow it. Grayscale and
    // Adobe CMYK keep the 1 by 1 it gives them.
    if (o.colour != JpegColour::Grayscale && o.colour != JpegColour::AdobeCmyk) {
        // Luma (component 0) carries the sampling; the rest stay at one.
        const int h = o.sampling == Sampling::S411                         ? 4
            : o.sampling == Sampling::S444 || o.sampling == Sampling::S440 ? 1
                                                                           : 2;
        // Together h by v is 4 by 1 for S411, 2 by 2 for S420, 2 by 1 for S422, 1 by 2 for S440
        // and 1 by 1 for S444.
        const int v = o.sampling == Sampling::S420 || o.sampling == Sampling::S440 ? 2 : 1;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
        if (four) {
            cinfo.comp_info[3].h_samp_factor = h; // K, like luma
            cinfo.comp_info[3].v_samp_factor = v;
        }
    }
    // Explicit factors override the sampling chosen above, for any colour kind. Pairs beyond the
    // number of components are ignored, and components without a pair keep what they have.
    for (std::size_t i = 0; i < o.factors.size() && int(i) < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = o.factors[i].first;
        cinfo.comp_info[i].v_samp_factor = o.factors[i].second;
    }
    // When both are set the rows win: libjpeg works out the interval from them at the start of
    // each scan.
    cinfo.restart_in_rows = o.restartRows;
    cinfo.restart_interval = JDIMENSION(o.restartInterval);
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    // The script names components 0 to 2, so it suits pictures with three components.
    static jpeg_scan_info acFirst[] = {
        {1, {0}, 0, 0, 0, 0}, // DC of luma alone
        {1, {0}, 1, 63, 0, 0}, // then its AC, before any chroma
        {2, {1, 2}, 0, 0, 0, 0}, {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0},
    };
    // libjpeg keeps a pointer to the script, not a copy. The vector is therefore declared outside
    // the branches, to outlive compression, and must not grow once its data() has been handed
    // over.
    std::vector<jpeg_scan_info> many;
    if (o.scans == Scans::ManyScans) {
        // One DC scan of all components together, then one scan for each of the 63 AC coefficients
        // of each component: 1 + 3 * 63 = 190 scans with three components.
        many.push_back({cinfo.num_components, {0, 1, 2, 3}, 0, 0, 0, 0});
        for (int c = 0; c < cinfo.num_components; ++c)
            for (int k = 1; k < 64; ++k)
                many.push_back({1, {c}, k, k, 0, 0});
        cinfo.scan_info = many.data();
        cinfo.num_scans = int(many.size());
    } else if (o.scans == Scans::Progressive) {
        // Builds the script from the number of components and the colour space, so both must be
        // settled by now.
        jpeg_simple_progression(&cinfo);
    } else if (o.scans == Scans::Script) {
        for (const ScanSpec& scan : o.script) {
            jpeg_scan_info info{
                int(scan.components.size()), {0}, scan.ss, scan.se, scan.ah, scan.al};
            // component_index has room for four entries, so a scan in the script may name at most
            // four components.
            std::copy(scan.components.begin(), scan.components.end(), info.component_index);
            many.push_back(info);
        }
        cinfo.scan_info = many.data();
        cinfo.num_scans = int(many.size());
    } else if (o.scans == Scans::ProgressiveAcFirst) {
        cinfo.scan_info = acFirst;
        cinfo.num_scans = int(std::size(acFirst));
    }
    // Extra markers are accepted between this call and the first row, so the profile and the Exif
    // segment are written here.
    jpeg_start_compress(&cinfo, TRUE);
    if (!o.icc.empty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(o.icc.data()),
                               static_cast<unsigned int>(o.icc.size()));
    if (o.orientation != 0) {
        const std::string exif = ExifOrientationSegment(o.orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned int>(exif.size()));
    }
    std::vector<unsigned char> line(std::size_t(width) * 4);
    // jpeg_write_scanlines advances next_scanline. The memory destination does not suspend, so
    // each call takes its row and the loop moves on.
    while (cinfo.next_scanline < cinfo.image_height) {
        rowOf(int(cinfo.next_scanline), line.data());
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer holds the whole file after jpeg_finish_compress. It is copied with its size,
    // since it contains zero bytes, and freed here because destroying the compressor does not free
    // it.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

namespace {

// Where char is signed, 0xFF reads as -1 and would not equal 0xFF in a comparison; the cast gives
// 0 to 255.
unsigned Byte(const std::string& s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]);
}

// Calls `visit(position, code)` for each marker segment after SOI, in file order, skipping the
// entropy-coded data after each SOS (and the restart markers inside it), until `visit` returns
// false or EOI has been visited. Returns where the first scan's entropy-coded data starts (npos
// when there is none).
template <typename Visit> std::size_t WalkSegments(const std::string& jpeg, Visit visit)
{
    std::size_t firstScanData = std::string::npos;
    // Steps over the two bytes of SOI without checking them.
    std::size_t at = 2;
    while (at + 2 <= jpeg.size()) {
        // Bytes that do not start a marker end the walk, so segments behind stray bytes are not
        // visited.
        if (Byte(jpeg, at) != 0xFF)
            return firstScanData;
        const unsigned code = Byte(jpeg, at + 1);
        if (!visit(at, code) || code == 0xD9 || at + 4 > jpeg.size())
            return firstScanData;
        // The length counts its own two bytes but not the marker. An Exif segment with a 32-byte
        // body has length 34, and the walk moves on by 36.
        const std::size_t length = Byte(jpeg, at + 2) << 8 | Byte(jpeg, at + 3);
        at += 2 + length;
        if (code != 0xDA)
            continue;
        if (firstScanData == std::string::npos)
            firstScanData = at;
        // In scan data FF 00 stands for a data byte FF, and FF D0 to FF D7 are restart markers;
        // both are passed over. With no further marker the loop stops at the last byte, which also
        // ends the outer loop.
        while (at + 1 < jpeg.size()
               && !(Byte(jpeg, at) == 0xFF && Byte(jpeg, at + 1) != 0x00
                    && (Byte(jpeg, at + 1) < 0xD0 || Byte(jpeg, at + 1) > 0xD7)))
            ++at;
    }
    return firstScanData;
}

} // namespace

// Gives the position of the marker's 0xFF byte, or npos. Counting starts at 0, so n = 1 finds the
// second marker with this code. Restart markers are not visited by the walk and need
// FindRestartMarker.
std::size_t FindJpegMarker(const std::string& jpeg, unsigned char code, int n)
{
    std::size_t found = std::string::npos;
    int seen = 0;
    WalkSegments(jpeg, [&](std::size_t at, unsigned c) {
        if (c == code && seen++ == n) {
            found = at;
            return false;
        }
        return true;
    });
    return found;
}

std::size_t FindRestartMarker(const std::string& jpeg, int n)
{
    // The visitor lets the walk run on, as just its return value, the start of the first scan's
    // data, is wanted.
    const std::size_t start = WalkSegments(jpeg, [](std::size_t, unsigned) { return true; });
    if (start == std::string::npos)
        return start;
    // Counts from 0 and does not start again at a later scan.
    int seen = 0;
    for (std::size_t i = start; i + 1 < jpeg.size(); ++i)
        if (Byte(jpeg, i) == 0xFF && Byte(jpeg, i + 1) >= 0xD0 && Byte(jpeg, i + 1) <= 0xD7
            && seen++ == n)
            return i;
    return std::string::npos;
}

namespace {

// Finds the first marker from C0 to CF that is a frame header; C4, C8 and CC in that range are
// not. Throwing when there is none keeps callers from writing at a meaningless offset.
std::size_t FrameHeader(const std::string& jpeg)
{
    std::size_t sof = std::string::npos;
    WalkSegments(jpeg, [&](std::size_t at, unsigned c) {
        const bool isSof = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
        if (isSof)
            sof = at;
        return !isSof;
    });
    if (sof == std::string::npos)
        throw std::runtime_error("no frame header");
    return sof;
}

} // namespace

std::string WithJpegSize(std::string jpeg, int width, int height)
{
    // From the marker's 0xFF the layout is marker, length, one byte of precision at 4, height at 5
    // and width at 7, high byte first. 65500 is stored as FF DC. The scan data is left as it was.
    const std::size_t sof = FrameHeader(jpeg);
    jpeg[sof + 5] = char((height >> 8) & 0xFF);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char((width >> 8) & 0xFF);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

std::string WithJpegPrecision(std::string jpeg, int bits)
{
    // Only the declared sample precision changes; the coded samples stay as they were.
    jpeg[FrameHeader(jpeg) + 4] = char(bits);
    return jpeg;
}

// Segments are counted from 0 after SOI, so n = 0 inserts directly behind SOI. The bytes go in as
// given and need not form a segment.
std::string WithBytesBeforeSegment(const std::string& jpeg, int n, const std::string& bytes)
{
    std::size_t where = std::string::npos;
    int seen = 0;
    WalkSegments(jpeg, [&](std::size_t at, unsigned) {
        if (seen++ == n) {
            where = at;
            return false;
        }
        return true;
    });
    if (where == std::string::npos)
        throw std::runtime_error("no such segment");
    return jpeg.substr(0, where) + bytes + jpeg.substr(where);
}

std::string WithRestartRenumbered(std::string jpeg, int n, int by)
{
    const std::size_t at = FindRestartMarker(jpeg, n);
    if (at == std::string::npos)
        throw std::runtime_error("no such restart marker");
    // The number wraps within 0 to 7: RST6 moved by 3 becomes RST1. The sum is unsigned, and 2 to
    // the 32nd is a multiple of 8, so a negative `by` works too: RST0 moved by -1 becomes RST7.
    const int number = (Byte(jpeg, at + 1) - 0xD0 + by) % 8;
    jpeg[at + 1] = char(0xD0 + number);
    return jpeg;
}

// Changes up to `count` bytes in the second half of the first scan and keeps the length and the
// markers. Fewer change when the scan ends first.
std::string WithScanBitsFlipped(std::string jpeg, int count)
{
    const std::size_t start = WalkSegments(jpeg, [](std::size_t, unsigned) { return true; });
    if (start == std::string::npos)
        throw std::runtime_error("no scan");
    std::size_t end = start;
    while (end + 1 < jpeg.size()
           && !(Byte(jpeg, end) == 0xFF && Byte(jpeg, end + 1) != 0x00
                && (Byte(jpeg, end + 1) < 0xD0 || Byte(jpeg, end + 1) > 0xD7)))
        ++end;
    // Starting in the middle leaves the first half of the data as it was.
    std::size_t at = start + (end - start) / 2;
    for (int flipped = 0; flipped < count && at < end; ++at) {
        if (Byte(jpeg, at) == 0xFF) {
            ++at; // and the byte after it
            continue;
        }
        // Matters when the middle falls on the second byte of an FF pair; pairs met later are
        // skipped whole above.
        if (at > 0 && Byte(jpeg, at - 1) == 0xFF)
            continue;
        // 0x5A flips four of the eight bits. Only A5 would turn into FF, and the next line passes
        // over that one.
        const char flippedByte = char(Byte(jpeg, at) ^ 0x5A);
        if (static_cast<unsigned char>(flippedByte) == 0xFF)
            continue; // would start a marker
        jpeg[at] = flippedByte;
        ++flipped;
    }
    return jpeg;
}

std::string WithIccChunksReversed(const std::string& jpeg, const std::string& icc, int chunks,
                                  int count)
{
    // Rounds up so the chunks hold the whole profile: 1000 bytes in 3 chunks give 334, 334 and
    // 332. `chunks` must be at least 1.
    const std::size_t per = (icc.size() + std::size_t(chunks) - 1) / std::size_t(chunks);
    std::string segments;
    for (int n = chunks; n >= 1; --n) {
        const std::size_t from = per * std::size_t(n - 1);
        // With more chunks than the bytes can fill, the last ones are written empty instead of
        // reading past the end.
        const std::string part = from < icc.size() ? icc.substr(from, per) : std::string();
        // Two bytes for the length itself and 14 for the signature, chunk number and total. The
        // sum has to fit in 16 bits, so a chunk can carry at most 65519 bytes.
        const std::size_t length = 2 + 14 + part.size();
        segments += std::string("\xFF\xE2") + char(length >> 8) + char(length & 0xFF);
        // The size 12 keeps the zero that ends the signature. A non-zero `count` is declared in
        // place of the real number of chunks, which makes a profile whose total does not match.
        segments += std::string("ICC_PROFILE\0", 12) + char(n) + char(count ? count : chunks);
        segments += part;
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// Puts the segment right after SOI, ahead of those already there, including an Exif segment the
// file may have. The body's 32 bytes give a length of 34.
std::string WithExifOrientation(const std::string& jpeg, int orientation)
{
    const std::string body = ExifOrientationSegment(orientation);
    const std::size_t length = body.size() + 2;
    const std::string segment =
        std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

namespace {

// Keeps the decompressor, its error manager and the jump target together, so the error callback
// can reach the target through client_data.
struct JpegReader {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    std::jmp_buf jump;
};

// libjpeg requires that its error handler not return, so this one jumps back to the setjmp in
// ReadJpeg.
[[noreturn]] void JumpOnError(j_common_ptr c)
{
    std::longjmp(static_cast<JpegReader*>(c->client_data)->jump, 1);
}
void Quiet(j_common_ptr, int) { }

// Opens `jpeg`, reads its header and hands the decompressor to `read`; false when libjpeg fails or
// warns. `read` must keep no object with a destructor across a libjpeg call (an error jumps out).
template <typename Read> bool ReadJpeg(const std::string& jpeg, Read read)
{
    JpegReader r;
    // The error manager has to be in place before jpeg_create_decompress, which can itself fail;
    // that call keeps both it and client_data.
    r.d.err = jpeg_std_error(&r.err);
    r.err.error_exit = JumpOnError;
    r.err.emit_message = Quiet;
    r.d.client_data = &r;
    // Set after the last call that can jump, so after an error it still holds false.
    bool clean = false;
    if (setjmp(r.jump) == 0) {
        jpeg_create_decompress(&r.d);
        jpeg_mem_src(&r.d, reinterpret_cast<const unsigned char*>(jpeg.data()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&r.d, TRUE);
        // jpeg_read_header chooses a default output colour space, so this comes after it, and
        // before `read`, which may choose another.
        r.d.out_color_space = JCS_EXT_BGRA;
        read(r.d);
        clean = r.err.num_warnings == 0;
    }
    // Reached after an error as well. The decompressor starts zeroed, so this works even if
    // creating it failed.
    jpeg_destroy_decompress(&r.d);
    return clean;
}

// The rows libjpeg gives from here on into a new picture of its output size.
void ReadRows(jpeg_decompress_struct& d, QImage& image)
{
    // The output size is known once jpeg_start_decompress has run. The picture belongs to the
    // outermost caller, so a jump out of the loop skips no destructor.
    image = QImage(int(d.output_width), int(d.output_height), QImage::Format_RGB32);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = image.scanLine(int(d.output_scanline));
        jpeg_read_scanlines(&d, &row, 1);
    }
}

} // namespace

// Gives a null picture on a libjpeg error, even when some rows had been read. libjpeg does not
// convert CMYK or YCCK to BGRA, so files of those kinds need DecodeJpegCmyk.
QImage DecodeJpeg(const std::string& jpeg)
{
    QImage image;
    const bool clean = ReadJpeg(jpeg, [&](jpeg_decompress_struct& d) {
        jpeg_start_decompress(&d);
        ReadRows(d, image);
    });
    return clean ? image : QImage();
}

QImage DecodeJpegCmyk(const std::string& jpeg)
{
    QImage image;
    const bool clean = ReadJpeg(jpeg, [&](jpeg_decompress_struct& d) {
        // Each pixel's four bytes are then C, M, Y, K as stored, not a colour: the picture is just
        // a container for them. libjpeg refuses this output for files that are not CMYK or YCCK.
        d.out_color_space = JCS_CMYK;
        jpeg_start_decompress(&d);
        ReadRows(d, image);
    });
    return clean ? image : QImage();
}

bool EnlargedInTheIdct(const std::vector<std::pair<int, int>>& factors)
{
    int maxH = 1, maxV = 1;
    for (const auto& [h, v] : factors)
        maxH = std::max(maxH, h), maxV = std::max(maxV, v);
    // True when a component is smaller than the largest by an even factor both across and down.
    // Factors 2 by 2 with 1 by 1 qualify; 2 by 1 with 1 by 1 do not, since nothing is halved down.
    // In a reduced decode libjpeg enlarges such a component in its inverse DCT.
    for (const auto& [h, v] : factors)
        if (maxH % (2 * h) == 0 && maxV % (2 * v) == 0)
            return true;
    return false;
}

QImage DecodeJpegEighth(const std::string& jpeg, bool blockSmoothing)
{
    QImage image;
    const bool clean = ReadJpeg(jpeg, [&](jpeg_decompress_struct& d) {
        // Scaling must be set between the header and the start. Sizes round up, so 67 by 45
        // becomes 9 by 6. For progressive files, block smoothing estimates missing low
        // coefficients from neighbouring DC values.
        d.scale_num = 1;
        d.scale_denom = 8;
        d.do_block_smoothing = blockSmoothing ? TRUE : FALSE;
        jpeg_start_decompress(&d);
        ReadRows(d, image);
    });
    return clean ? image : QImage();
}

QImage DecodeJpegDcImage(const std::string& jpeg)
{
    QImage image;
    // At one eighth, components enlarged in the inverse DCT would still use AC coefficients, so
    // the AC scans are taken out first. Smoothing is off, or libjpeg could put estimates in their
    // place.
    const bool clean = ReadJpeg(WithoutAcScans(jpeg), [&](jpeg_decompress_struct& d) {
        d.scale_num = 1;
        d.scale_denom = 8;
        d.do_block_smoothing = FALSE;
        jpeg_start_decompress(&d);
        ReadRows(d, image);
    });
    return clean ? image : QImage();
}

// Copies the file but leaves out each scan whose first coefficient is not 0, along with its data.
// Tables are segments of their own and stay. A baseline scan starts at coefficient 0, so it is
// kept, AC values included.
std::string WithoutAcScans(const std::string& jpeg)
{
    // Segments as libjpeg finds them: a marker is 0xFF (after any number of 0xFF) and a code other
    // than 0 or a restart; a segment with a length is passed over whole before the next marker is
    // looked for, so a scan's data, or bytes libjpeg would pass over, run up to the next marker.
    const auto isMarker = [&](std::size_t i) {
        const unsigned code = Byte(jpeg, i + 1);
        return Byte(jpeg, i) == 0xFF && code != 0xFF && code != 0 && (code & 0xF8) != 0xD0;
    };
    // Where the next marker, with the 0xFF bytes before it, starts; the file's size if none.
    const auto nextMarker = [&](std::size_t from) {
        std::size_t i = from;
        while (i + 1 < jpeg.size() && !isMarker(i))
            ++i;
        if (i + 1 >= jpeg.size())
            return jpeg.size();
        // Goes back over fill bytes, so they stay with the segment they precede and are not
        // dropped with the scan before them.
        while (i > from && Byte(jpeg, i - 1) == 0xFF)
            --i;
        return i;
    };
    if (jpeg.size() < 2)
        return jpeg;
    std::string out = jpeg.substr(0, 2);
    std::size_t at = 2;
    while (at < jpeg.size()) {
        std::size_t marker = nextMarker(at);
        while (marker < jpeg.size() && !isMarker(marker))
            ++marker; // past the fill bytes
        // There is no room for a length, so the walk ends and the rest is copied below as it
        // stands.
        if (marker + 4 > jpeg.size())
            break;
        const unsigned code = Byte(jpeg, marker + 1);
        if (code == 0xD9 || code == 0xD8)
            break;
        if (code == 0x01) {
            // TEM has no length, and libjpeg reads on past it.
            const std::size_t next = nextMarker(marker + 2);
            out += jpeg.substr(at, next - at);
            at = next;
            continue;
        }
        // A length that runs past the end is cut to the file's size. From there nextMarker passes
        // over a scan's data, restart markers included.
        const std::size_t end = std::min(
            jpeg.size(), marker + 2 + (Byte(jpeg, marker + 2) << 8 | Byte(jpeg, marker + 3)));
        const std::size_t next = nextMarker(end);
        // After the marker and length come the number of components, two bytes for each, then the
        // first coefficient: at marker + 7 for one component. If the file ends before it, the
        // segment is kept.
        const std::size_t ss = marker + 5 + 2 * std::size_t(Byte(jpeg, marker + 4));
        if (code != 0xDA || ss >= jpeg.size() || Byte(jpeg, ss) == 0)
            out += jpeg.substr(at, next - at);
        at = next;
    }
    // Copies what follows a break, such as the end marker; after a full walk nothing is left to
    // add.
    out += jpeg.substr(std::min(at, jpeg.size()));
    return out;
}

// --- Windows bitmap ------------------------------------------------------------------------------

namespace {

// Overwrites n bytes that must already exist, low byte first; Append writes the same order at the
// end.
void Put(std::string& b, std::size_t at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

void Append(std::string& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(char((v >> (8 * i)) & 0xFF));
}

std::uint32_t Narrow(int value, std::uint32_t mask)
{
    // A zero mask has no lowest set bit: the shift would be 32, which is undefined for a 32-bit
    // value.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    // Rounds to the nearest level the mask can hold. Value 128 in mask F800 has 31 as its maximum,
    // so 15.56 becomes 16, stored as 8000. The bits of a mask must be adjacent.
    return std::uint32_t(std::lround(value * double(max) / 255.0)) << shift;
}

int Widen(std::uint32_t v, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    // The way back from Narrow: 8000 in mask F800 is level 16, and 16 * 255 / 31 gives 132, not
    // the 128 that went in.
    return int(std::lround(double((v & mask) >> shift) * 255.0 / max));
}

void DefaultMasks(int bits, BmpCoding coding, std::uint32_t& r, std::uint32_t& g, std::uint32_t& b)
{
    // One mask given is enough to leave all three alone, so a channel left at zero then stays
    // without bits.
    if (r | g | b)
        return;
    if (bits == 16 && coding == BmpCoding::BitFields) {
        r = 0xF800, g = 0x07E0, b = 0x001F;
    } else if (bits == 16) {
        r = 0x7C00, g = 0x03E0, b = 0x001F;
    } else {
        r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    }
}

// One row of indices as RLE8 or RLE4 codes, ending with the end-of-line code.
void EncodeRleRow(const uchar* idx, int width, bool four, std::string& out)
{
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 255 && idx[x + run] == idx[x])
            ++run;
        // Counts 0 to 2 after a zero byte are commands, so a literal stretch needs at least three
        // pixels. The last one or two are therefore written as short runs: 5 5 5 5 1 2 becomes 04
        // 05, 01 01, 01 02 in RLE8.
        if (run >= 3 || width - x < 3) {
            out.push_back(char(run));
            out.push_back(char(four ? (idx[x] << 4 | idx[x]) : idx[x]));
            x += run;
            continue;
        }
        // A literal stretch: until the next run of three, at least three long.
        int n = 0;
        // At least three pixels remain here, so n reaches 3 before either exit. The limit of 254
        // keeps the count within one byte.
        while (x + n < width && n < 254) {
            if (x + n + 2 < width && idx[x + n] == idx[x + n + 1] && idx[x + n] == idx[x + n + 2]
                && n >= 3)
                break;
            ++n;
        }
        out.push_back(0);
        out.push_back(char(n));
        std::size_t bytes = 0;
        // Two pixels share a byte, the first in the high half: 1 2 3 4 5 becomes 00 05 12 34 50
        // and a padding byte 00.
        if (four) {
            for (int i = 0; i < n; i += 2, ++bytes)
                out.push_back(char(idx[x + i] << 4 | (i + 1 < n ? idx[x + i + 1] : 0)));
        } else {
            for (int i = 0; i < n; ++i, ++bytes)
                out.push_back(char(idx[x + i]));
        }
        if (bytes % 2)
            out.push_back(0); // absolute runs end on a 16-bit boundary
        x += n;
    }
    out.push_back(0);
    out.push_back(0);
}

} // namespace

// Builds the pixel data first, since the header records its size, then the header and palette, and
// joins them. The declared width and height change just the header fields, so they can contradict
// the pixels. Indices must fit the chosen depth.
std::string EncodeBmp(const QImage& image, const BmpOptions& o)
{
    const int w = image.width(), h = image.height();
    const bool indexed = o.bits <= 8;
    if (indexed && image.format() != QImage::Format_Indexed8)
        throw std::runtime_error("a paletted bitmap needs an indexed picture");
    const QImage rgb = indexed ? QImage() : image.convertToFormat(QImage::Format_RGB32);
    std::uint32_t rm = o.redMask, gm = o.greenMask, bm = o.blueMask;
    DefaultMasks(o.bits, o.coding, rm, gm, bm);

    // The 12-byte header has 16-bit sizes and three-byte palette entries, and no field for
    // compression or masks.
    const bool core = o.headerSize == 12;
    const int paletteEntries = indexed ? int(image.colorCount()) : 0;
    const int entrySize = core ? 3 : 4;
    const bool masksAfterHeader = o.coding == BmpCoding::BitFields && o.headerSize == 40;
    // For 256 colours and a 40-byte header this is 14 + 40 + 1024 = 1078. Larger headers hold the
    // masks themselves; a 40-byte one has them as 12 extra bytes behind it.
    const std::size_t dataOffset = 14 + std::size_t(o.headerSize) + (masksAfterHeader ? 12 : 0)
        + std::size_t(paletteEntries) * entrySize;

    // Pixel data, rows in file order.
    std::string pixels;
    // Rows are padded to a multiple of four bytes: 31 pixels at 24 bits are 744 bits, giving 96
    // bytes for 93 used.
    const std::size_t stride = (std::size_t(w) * o.bits + 31) / 32 * 4;
    for (int fileRow = 0; fileRow < h; ++fileRow) {
        // Bitmaps run from the bottom row up unless marked as top-down, so file row 0 is the
        // picture's last row.
        const int y = o.topDown ? fileRow : h - 1 - fileRow;
        if (o.coding == BmpCoding::Rle8 || o.coding == BmpCoding::Rle4) {
            EncodeRleRow(image.constScanLine(y), w, o.coding == BmpCoding::Rle4, pixels);
            continue;
        }
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            if (indexed) {
                const int index = image.constScanLine(y)[x];
                const int bit = x * o.bits;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0; at 1 bit, x = 10 goes to byte 1 shifted by 5.
                row[std::size_t(bit / 8)] =
                    char(static_cast<unsigned char>(row[std::size_t(bit / 8)])
                         | index << (8 - o.bits - bit % 8));
                continue;
            }
            const QRgb p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y))[x];
            if (o.bits == 24) {
                // QRgb has blue in its lowest byte, so writing the low byte first gives the file's
                // order of blue, green, red.
                Put(row, std::size_t(x) * 3, std::uint32_t(p & 0xFFFFFF), 3);
            } else {
                const std::uint32_t v =
                    Narrow(qRed(p), rm) | Narrow(qGreen(p), gm) | Narrow(qBlue(p), bm);
                Put(row, std::size_t(x) * (o.bits / 8), v, o.bits / 8);
            }
        }
        pixels += row;
    }
    if (o.coding == BmpCoding::Rle8 || o.coding == BmpCoding::Rle4) {
        pixels.push_back(0);
        pixels.push_back(1); // end of bitmap
    }

    std::string b;
    b += "BM";
    Append(b, std::uint32_t(dataOffset + pixels.size()), 4);
    Append(b, 0, 4);
    Append(b, std::uint32_t(dataOffset), 4);
    Append(b, std::uint32_t(o.headerSize), 4);
    const std::int32_t width = o.declaredWidth.value_or(w);
    // A negative height marks rows stored from the top down, and it applies to a declared height
    // as well.
    const std::int32_t height = o.declaredHeight.value_or(h) * (o.topDown ? -1 : 1);
    if (core) {
        Append(b, std::uint32_t(width), 2);
        Append(b, std::uint32_t(height), 2);
        Append(b, 1, 2);
        Append(b, std::uint32_t(o.bits), 2);
    } else {
        Append(b, std::uint32_t(width), 4);
        Append(b, std::uint32_t(height), 4);
        Append(b, 1, 2);
        Append(b, std::uint32_t(o.bits), 2);
        const std::uint32_t compression = o.coding == BmpCoding::Rle8 ? 1
            : o.coding == BmpCoding::Rle4                             ? 2
            : o.coding == BmpCoding::BitFields                        ? 3
                                                                      : 0;
        Append(b, compression, 4);
        Append(b, std::uint32_t(pixels.size()), 4);
        Append(b, 2835, 4);
        Append(b, 2835, 4);
        Append(b, std::uint32_t(paletteEntries), 4);
        Append(b, 0, 4);
        if (o.headerSize > 40) {
            // V4 and V5: the masks (used with bit fields), alpha none, then colour space and the
            // rest.
            const bool fields = o.coding == BmpCoding::BitFields;
            Append(b, fields ? rm : 0, 4);
            Append(b, fields ? gm : 0, 4);
            Append(b, fields ? bm : 0, 4);
            Append(b, 0, 4);
            const bool embedded = !o.icc.empty() && o.headerSize == 124;
            const bool linked = !o.linkedProfile.empty() && o.headerSize == 124;
            // 'MBED', 'LINK', 'sRGB'
            Append(b, embedded ? 0x4D424544 : linked ? 0x4C494E4B : 0x73524742, 4);
            // Fills up to the fields at the end: 108 - 60 for V4 and 124 - 60 - 16 for V5 both
            // leave 48 zero bytes.
            b.append(std::size_t(o.headerSize) - 40 - 20 - (o.headerSize == 124 ? 16 : 0), '\0');
            if (o.headerSize == 124) {
                // The profile's place counts from the header's start: after the pixels, or the
                // linked file's name there.
                const std::string& after = embedded ? o.icc : o.linkedProfile;
                Append(b, 0, 4); // intent
                // The 14 bytes of the file header do not count. For a 31 by 17 picture at 24 bits
                // this is 138 - 14 + 1632 = 1756.
                Append(b, after.empty() ? 0 : std::uint32_t(dataOffset - 14 + pixels.size()), 4);
                Append(b, std::uint32_t(after.size()), 4);
                Append(b, 0, 4);
            }
        }
        if (masksAfterHeader) {
            Append(b, rm, 4);
            Append(b, gm, 4);
            Append(b, bm, 4);
        }
    }
    for (int i = 0; i < paletteEntries; ++i) {
        const QRgb c = image.color(i);
        b.push_back(char(qBlue(c)));
        b.push_back(char(qGreen(c)));
        b.push_back(char(qRed(c)));
        if (!core)
            b.push_back(0);
    }
    // Checks the offset worked out beforehand against the bytes written. A header size of 16, for
    // instance, would still write 40 bytes and be refused here.
    if (b.size() != dataOffset)
        throw std::runtime_error("bitmap header of the wrong length");
    // An embedded profile wins over a linked name, the same choice as in the header, so the
    // recorded size matches what is appended.
    if (o.headerSize == 124)
        return b + pixels + (o.icc.empty() ? o.linkedProfile : o.icc);
    return b + pixels;
}

// Gives the picture a decoder should produce after the loss of packing: each channel goes through
// Narrow and back through Widen. With a 5-bit mask 128 comes out as 132, and a zero mask makes its
// channel 0. The caller's picture is unchanged.
QImage ExpectedFromMasks(const QImage& image, std::uint32_t redMask, std::uint32_t greenMask,
                         std::uint32_t blueMask)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(Widen(Narrow(qRed(p), redMask), redMask),
                           Widen(Narrow(qGreen(p), greenMask), greenMask),
                           Widen(Narrow(qBlue(p), blueMask), blueMask));
        }
    }
    return out;
}

} // namespace orv14::testing
