#pragma once
// Pictures the tests make for themselves, so that no test needs files from outside the project:
// JPEGs through libjpeg's own compressor (every sampling, progressive, restart markers, grayscale,
// Adobe CMYK and YCCK, Exif orientations), Windows bitmaps through the writer here (every bit
// depth, RLE, bit fields, top-down), and the damage a picture can come with, done byte by byte.

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv14::testing {

// A smooth, photo-like picture with some fine detail, the same for the same seed.
QImage SyntheticPhoto(int width, int height, unsigned seed);

// A picture of `colours` palette entries (at most 256) in bands and dots, as Format_Indexed8.
QImage PalettePicture(int width, int height, int colours, unsigned seed);

// --- JPEG ----------------------------------------------------------------------------------------

// ManyScans: every AC coefficient of every component in a scan of its own (190 scans). Script:
// progressive, with the scans of JpegOptions::script.
enum class Scans { Baseline, Progressive, ProgressiveAcFirst, ManyScans, Script };
// Luma's factors, chroma at one: 2x2, 2x1, 1x1, 1x2 (as a turned 4:2:2 photo has), 4x1.
enum class Sampling { S420, S422, S444, S440, S411 };

// One scan of a progressive script as libjpeg's compressor takes it (it ends the program on a
// script that breaks its rules): components by index, rising.
struct ScanSpec {
    std::vector<int> components = {};
    int ss = 0; // spectral selection, 0..0 for DC
    int se = 0;
    int ah = 0; // successive approximation: the bit sent before (0 for a first scan), and now
    int al = 0;
};
// AdobeCmyk and AdobeYcck: four components behind an Adobe APP14 marker, stored inverted as
// Photoshop writes them (255 is no ink).
enum class JpegColour { YCbCr, Grayscale, AdobeCmyk, AdobeYcck };

struct JpegOptions {
    int quality = 90;
    Scans scans = Scans::Baseline; // Progressive: jpeg_simple_progression
    Sampling sampling = Sampling::S420;
    JpegColour colour = JpegColour::YCbCr;
    int restartRows = 0; // a restart marker every this many MCU rows (0: none)
    int restartInterval = 0; // or every this many MCUs (0: none)
    bool baselineTables = true; // false: a low quality may need 16-bit quantisation
    bool arithmetic = false;
    int orientation = 0; // 1 to 8: an Exif APP1 with this orientation (0: none)
    std::vector<ScanSpec> script = {}; // for Scans::Script
    // Each component's (h, v) sampling factors, in place of `sampling` when given.
    std::vector<std::pair<int, int>> factors = {};
    std::string icc = {}; // an embedded colour profile, as libjpeg writes it (empty: none)
};

std::string EncodeJpeg(const QImage& image, const JpegOptions& options = {});
// The same for a picture made row by row, never held whole: `rowOf` fills row y with 4 bytes a
// pixel (B, G, R, unused; C, M, Y, K for the Adobe colours).
std::string EncodeJpegRows(int width, int height, const JpegOptions& options,
                           const std::function<void(int y, unsigned char* row)>& rowOf);

// Byte positions of markers: the n-th (from 0) 0xFF `code` outside entropy-coded data is found
// by walking the segments; restart markers are searched for inside the scans. npos when absent.
std::size_t FindJpegMarker(const std::string& jpeg, unsigned char code, int n = 0);
std::size_t FindRestartMarker(const std::string& jpeg, int n);

// The frame header's (first SOFn) height and width, or its sample precision, overwritten.
std::string WithJpegSize(std::string jpeg, int width, int height);
std::string WithJpegPrecision(std::string jpeg, int bits);
// `bytes` put in front of the n-th marker segment after SOI (0: the first).
std::string WithBytesBeforeSegment(const std::string& jpeg, int n, const std::string& bytes);
// The n-th restart marker renumbered by `by` (mod 8).
std::string WithRestartRenumbered(std::string jpeg, int n, int by);
// `count` bytes in the middle of the first scan's entropy-coded data XOR 0x5A, leaving every
// 0xFF byte and the byte after it alone, so no marker is made or broken.
std::string WithScanBitsFlipped(std::string jpeg, int count);
// An Exif segment holding only this orientation (1 to 8) put right after SOI.
std::string WithExifOrientation(const std::string& jpeg, int orientation);
// `icc` put right after SOI as `chunks` APP2 "ICC_PROFILE" segments, numbered as libjpeg numbers
// them but written last first. `count` overrides the count each declares (0: `chunks`).
std::string WithIccChunksReversed(const std::string& jpeg, const std::string& icc, int chunks,
                                  int count = 0);

// Reference decodes by libjpeg itself, as Format_RGB32; a null image when libjpeg fails or warns.
// The whole picture as stored (no Exif turn), with libjpeg's defaults.
QImage DecodeJpeg(const std::string& jpeg);
// The whole picture as stored in its own components for a CMYK or YCCK file: each pixel's C, M, Y,
// K bytes in that order in memory (as stored: Adobe's inverted), in a Format_RGB32 image.
QImage DecodeJpegCmyk(const std::string& jpeg);
// The whole picture at 1/8 (scale_num 1, scale_denom 8), libjpeg's defaults otherwise. Its block
// smoothing, on by default, makes up detail for a component none of whose lowest AC terms came,
// and since libjpeg-turbo 2.1 moves such a block's DC too.
QImage DecodeJpegEighth(const std::string& jpeg, bool blockSmoothing = true);
// The picture at 1/8 from its DC alone: the file without its AC scans, without block smoothing
// (which would make up AC terms from the neighbours).
QImage DecodeJpegDcImage(const std::string& jpeg);
// A progressive file with its AC scans (spectral selection from 1 up) left out, the rest as it is.
std::string WithoutAcScans(const std::string& jpeg);
// libjpeg enlarges a component in its scaled inverse DCT, instead of upsampling it, when its
// factors divide the largest ones by an even number both ways; its whole-file decode then also
// uses that component's lowest AC terms, which a DC image leaves out.
bool EnlargedInTheIdct(const std::vector<std::pair<int, int>>& factors);

// --- Windows bitmap ------------------------------------------------------------------------------

enum class BmpCoding { Rgb, Rle8, Rle4, BitFields };

struct BmpOptions {
    int bits = 24; // 1, 4, 8 (the picture indexed), 16, 24, 32
    BmpCoding coding = BmpCoding::Rgb; // Rle8 needs 8 bits, Rle4 4 bits, BitFields 16 or 32
    bool topDown = false; // a negative height: rows from the top
    // Bit fields: red, green, blue masks (zero: 5-6-5 for 16 bits, 8-8-8 for 32).
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    int headerSize = 40; // 40, 108 or 124 (Windows), 12 (OS/2 core)
    // The size the header declares, when not the picture's.
    std::optional<std::int32_t> declaredWidth = {}, declaredHeight = {};
    // A version 5 header's embedded colour profile, after the pixels (empty: the header says
    // sRGB). `linkedProfile`: the header names this file instead.
    std::string icc = {};
    std::string linkedProfile = {};
};

// For 1, 4 and 8 bits the picture must be Format_Indexed8 with no more colours than the depth
// holds. 16 and 32 bits store each channel in its mask's width (16 bits default to 5-5-5
// uncompressed and 5-6-5 with bit fields).
std::string EncodeBmp(const QImage& image, const BmpOptions& options = {});

// The colours a reader should show for a 16- or 32-bit bitmap of `image` with these masks: each
// channel cut to its mask's width, then spread over 0 to 255 to the nearest level.
QImage ExpectedFromMasks(const QImage& image, std::uint32_t redMask, std::uint32_t greenMask,
                         std::uint32_t blueMask);

} // namespace orv14::testing
