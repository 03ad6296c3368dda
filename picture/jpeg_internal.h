#pragma once
// What the JPEG readers share. libjpeg reads each file's header once; everything after works from
// what that pass knows (its decompress struct, the segments it kept) and from the bytes it had not
// used yet, which `JpegBytes` hands on, followed by the rest of the file.

#include "picture/internal.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

namespace orv14::picture_internal {

// The file from where libjpeg's header pass stopped: the bytes its source had read but not used
// (copied, so that libjpeg's job can still go on from its own), then the rest of the stream. Also
// the one walk over markers, for the restart search and the DC reader alike: past entropy-coded
// data to the next marker, or from one segment to the next.
class JpegBytes {
public:
    JpegBytes(const jpeg_decompress_struct& header, std::FILE* file);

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
    bool Skip(long n);
    bool eof() const { return eof_; }
    // The stream position of the next byte; -1 when the stream cannot tell.
    long Position() const { return base_ < 0 ? -1 : base_ + long(at_); }
    // Entropy-coded data passed over to the next marker (a restart marker too): its code, EOF
    // when the file ends first.
    int NextMarker();
    // The marker that starts the next segment, where the last one ended: its code; EOF when the
    // file ends there, 0 when what comes is not a marker.
    int MarkerHere();

private:
    bool Refill();

    std::FILE* file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    long base_; // the stream position of buffer_[0]
    bool eof_ = false;
};

// The segments libjpeg's header pass keeps for the reading after it: the first Exif block (APP1),
// for the orientation, and the chunks of an embedded colour profile (APP2 tagged "ICC_PROFILE",
// up to kMaxProfileBytes in all), which jpeg_read_icc_profile puts together.
void KeepSegments(j_decompress_ptr c);
// The kept segments of kind `marker` (JPEG_APP0 + n) whose body starts with `tag`, in file order.
std::vector<const jpeg_marker_struct*> SavedSegments(const jpeg_decompress_struct& c, int marker,
                                                     std::string_view tag);
// The orientation from the first Exif block; 1 without one.
int SavedOrientation(const jpeg_decompress_struct& c);

// A progressive JPEG at 1/8 scale from its DC scans alone (refinements applied, AC scans passed
// over), into `sink` with libjpeg's pixels; memory: one DC value a block. It starts from libjpeg's
// header pass (the frame, the tables and the first scan's header) and reads the data that follows
// from `data`. NotApplicable: the file is left to libjpeg, whose own source has not been touched.
// Damaged: `reason` says why.
enum class DcScanResult { Done, NotApplicable, Damaged };
DcScanResult DecodeDcImage(const jpeg_decompress_struct& header, JpegBytes& data, RowSink& sink,
                           std::string* reason);
// The same from a file's first byte, its header read as the loader reads it (for the tests and
// the fuzz target): NotApplicable also when libjpeg refuses the header, or the picture's size is
// not `stored`, the size the sink was made for.
DcScanResult DecodeDcFile(std::FILE* file, Size stored, RowSink& sink, std::string* reason);

// A progressive JPEG's region at full size, without the whole picture's coefficients: every scan
// is read (restart intervals that hold none of the region's blocks passed over where nothing
// outside needs them), keeping the coefficients of the blocks the region needs and, for the
// rest, which coefficients are not zero (one bit each, all that a refinement scan needs of a
// block). The coefficients kept are then written as a baseline JPEG of that part alone, and
// libjpeg decodes it: its inverse DCT, upsampling and colour conversion give the pixels of its
// own decode of the whole file. NotApplicable: anything else (libjpeg smooths the picture, a
// scan order it only warns about, values outside what baseline coding holds) is left to
// libjpeg, whose source has not been touched.
struct RegionCoefficients {
    // The stored pixels they cover: whole MCUs from (x, y), cut at the picture's edges.
    int x = 0, y = 0, width = 0, height = 0;
    int count = 0;
    struct Plane {
        int h = 1, v = 1;
        int blocksWide = 0, blocksHigh = 0;
        std::array<std::uint16_t, 64> quant{}; // natural order, as its first scan found it
        std::unique_ptr<std::int16_t[]> coefficients; // 64 a block, natural order, rows of blocks
    };
    std::array<Plane, 3> planes;
};
// What reading `region` allocates at most; 0 when the reader is not for this picture, or the
// region needs most of it (libjpeg's own buffer then costs no more).
std::int64_t RegionReaderBytes(const jpeg_decompress_struct& header, Rect region);
DcScanResult ReadRegionCoefficients(const jpeg_decompress_struct& header, JpegBytes& data,
                                    Rect region, RegionCoefficients& out, std::string* reason);
// A baseline JPEG of those coefficients, with their quantisation; empty when it cannot be made.
std::string WriteRegionJpeg(const RegionCoefficients& region);
// The region's rows into `sink`, in stored coordinates, as libjpeg decodes the whole file.
DcScanResult DecodeProgressiveRegion(const jpeg_decompress_struct& header, std::FILE* file,
                                     Rect region, RowSink& sink, std::string* reason);
// The same from a file's first byte (for the tests and the fuzz target); NotApplicable also when
// libjpeg refuses the header.
DcScanResult DecodeRegionFile(std::FILE* file, Rect region, RowSink& sink, std::string* reason);

// Starting at a restart marker. Huffman-coded data can only be read from its start, so the rows
// below the visible part of a turned photo (EXIF orientation 3, 4, 6 or 7 keeps the upright top in
// the last stored rows) would cost a pass over nearly the whole file. Where the file has restart
// markers, decoding can begin at the last one before the rows wanted instead: libjpeg's job is
// told that the picture starts there (its height reduced to the rows from there on), and given
// the data after that marker, with the markers renumbered to count from it. The predictors start
// afresh at every marker, so the rows decode exactly as in the whole picture.
struct RestartPoint {
    long dataAt; // the stream position of the data after the marker
    int skippedRows; // stored rows above it
    int markersBefore; // restart markers before it, it included
};
// For `firstRow` of a single-scan Huffman picture, its header read and its source at the data:
// the last marker that begins a row of MCUs starting above that row (the rows above give the
// upsampling of the first row wanted its context). Nothing when there is none or the data is not
// as expected; the stream is then left where it was.
std::optional<RestartPoint> FindRestartStart(const jpeg_decompress_struct& c, std::FILE* file,
                                             int firstRow);

// The source that gives libjpeg the data from a restart point on.
struct RestartSource {
    jpeg_source_mgr pub;
    std::FILE* file;
    int markersBefore;
    bool lastWasFF;
    std::uint8_t buffer[16384];
};
// Before decoding starts: libjpeg's job made to decode from `at` on. False when the stream cannot
// be moved there.
bool StartAtRestart(j_decompress_ptr c, std::FILE* file, const RestartPoint& at,
                    RestartSource& source);

} // namespace orv14::picture_internal
