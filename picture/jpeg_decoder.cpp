// JPEG through libjpeg-turbo, with its error manager returning here instead of ending the program.
//
// Damaged files: libjpeg goes on through corrupt data and only warns. A file missing its end
// marker, or with stray bytes between segments, decodes whole and is shown as it is. When the
// compressed data stops short ("premature end of data segment") while rows that are shown are
// being decoded, libjpeg would fill the rest with flat gray; for a quiz that is a misleading
// question, so such a picture is reported as damaged instead. Rows that are never shown (below a
// natural-size picture's visible part) are not decoded, so a cut there goes unnoticed and the
// picture shows; so does a cut in the scans a fitted progressive picture does without (the AC, and
// everything after the DC is whole).

#include "picture/internal.h"
#include "picture/memory_budget.h"

#include <QtGlobal>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace orv14::picture_internal {
namespace {

enum class JpegFailure { None, Fatal, TooManyScans, TooManyWarnings, Stalled };

// Everything the C-style phases touch lives here, in the caller's frame, so that the frames that
// hold setjmp have nothing with a destructor.
struct JpegJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool created;
    JpegFailure failure;
    int fatalCode;
    char message[JMSG_LENGTH_MAX];
    bool dataCutShort;
    bool endMissing;
    bool multiScan;
    // What to decode.
    bool dcOnly;
    bool cmyk;
    bool adobe;
    bool crop;
    JDIMENSION cropX;
    JDIMENSION cropWidth;
    int firstRow;
    int endRow;
    JDIMENSION bufferWidth;
    int rowOffset; // stored rows above the first one decoded (a start at a restart marker)
    RowSink* sink;
    std::uint32_t* rowBuffer;
    std::uint32_t* pixelBuffer;
};

JpegJob* JobOf(j_common_ptr c)
{
    return static_cast<JpegJob*>(c->client_data);
}

void OnError(j_common_ptr c)
{
    JpegJob* job = JobOf(c);
    job->failure = JpegFailure::Fatal;
    job->fatalCode = c->err->msg_code;
    (*c->err->format_message)(c, job->message);
    std::longjmp(job->jump, 1);
}

void OnEmitMessage(j_common_ptr c, int level)
{
    if (level >= 0)
        return; // trace messages
    JpegJob* job = JobOf(c);
    if (c->err->msg_code == JWRN_HIT_MARKER)
        job->dataCutShort = true;
    if (c->err->msg_code == JWRN_JPEG_EOF)
        job->endMissing = true;
    if (++c->err->num_warnings > kMaxJpegWarnings) {
        job->failure = JpegFailure::TooManyWarnings;
        std::longjmp(job->jump, 1);
    }
}

// libjpeg would print its warnings to stderr; they are counted above instead.
void OnOutputMessage(j_common_ptr) { }

void OnProgress(j_common_ptr c)
{
    if (!c->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxProgressiveScans) {
        JpegJob* job = JobOf(c);
        job->failure = JpegFailure::TooManyScans;
        std::longjmp(job->jump, 1);
    }
}

struct RestartSource;
void UseRestartSource(j_decompress_ptr c, RestartSource* source);

bool ReadHeader(JpegJob* job, std::FILE* file, RestartSource* source)
{
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = OnError;
    job->err.emit_message = OnEmitMessage;
    job->err.output_message = OnOutputMessage;
    job->cinfo.client_data = job;
    if (setjmp(job->jump))
        return false;
    job->created = true;
    jpeg_create_decompress(&job->cinfo);
    // Set after creation: the memory manager reads JPEGMEM from the environment when it is made.
    job->cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    job->progress.progress_monitor = OnProgress;
    job->cinfo.progress = &job->progress;
    if (source)
        UseRestartSource(&job->cinfo, source);
    else
        jpeg_stdio_src(&job->cinfo, file);
    jpeg_read_header(&job->cinfo, TRUE);
    job->multiScan = jpeg_has_multiple_scans(&job->cinfo);
    return true;
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kArgb = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kArgb = JCS_EXT_ARGB;
#endif

// A fresh job on the file (or the restart source): the header read and the output colours set.
// A job begun before is ended first, so that a decode can start again from elsewhere in the file.
bool StartJob(JpegJob& job, std::FILE* file, RestartSource* source = nullptr)
{
    if (job.created)
        jpeg_destroy_decompress(&job.cinfo);
    job = JpegJob{};
    if (!ReadHeader(&job, file, source))
        return false;
    job.cmyk = job.cinfo.jpeg_color_space == JCS_CMYK || job.cinfo.jpeg_color_space == JCS_YCCK;
    job.adobe = job.cinfo.saw_Adobe_marker;
    job.cinfo.out_color_space = job.cmyk ? JCS_CMYK : kArgb;
    return true;
}

// Whether every component's DC is whole. A progressive file says how far each coefficient has
// come (its last Al, -1 before its first scan); a scan of a sequential one brings its components
// whole.
bool DcComplete(j_decompress_ptr c, unsigned seen)
{
    if (!c->coef_bits)
        return seen == (1u << c->num_components) - 1u;
    for (int ci = 0; ci < c->num_components; ++ci)
        if (c->coef_bits[ci][0] != 0)
            return false;
    return true;
}

// Buffered-image mode: reads scans until every component's DC has all its bits, or the file ends;
// at 1/8 scale that is all the output needs. Returns the scan to show. AC scans on the way are read
// too (libjpeg cannot pass over one), but a cut in one leaves the DC as it stands, so it is not
// taken for damage: the DC that came is shown, as when the DC reader meets it.
int ConsumeDcScans(JpegJob* job)
{
    j_decompress_ptr c = &job->cinfo;
    const auto stalled = [job] {
        job->failure = JpegFailure::Stalled;
        std::longjmp(job->jump, 1);
    };
    unsigned seen = 0;
    for (;;) {
        if (c->input_scan_number > kMaxProgressiveScans) {
            job->failure = JpegFailure::TooManyScans;
            std::longjmp(job->jump, 1);
        }
        const bool ac = c->Ss != 0;
        const bool cutBefore = job->dataCutShort, endBefore = job->endMissing;
        for (int i = 0; i < c->comps_in_scan; ++i)
            seen |= 1u << c->cur_comp_info[i]->component_index;
        int r;
        do {
            r = jpeg_consume_input(c);
        } while (r == JPEG_ROW_COMPLETED);
        if (r == JPEG_SUSPENDED)
            stalled();
        if (ac) {
            job->dataCutShort = cutBefore;
            job->endMissing = endBefore;
        }
        if (r == JPEG_REACHED_EOI || DcComplete(c, seen))
            return c->input_scan_number;
        r = jpeg_consume_input(c); // on to the next scan's header
        if (r == JPEG_SUSPENDED)
            stalled();
        if (r == JPEG_REACHED_EOI)
            return c->input_scan_number;
    }
}

void ConvertCmyk(const JpegJob* job, JDIMENSION width)
{
    const auto* in = reinterpret_cast<const std::uint8_t*>(job->rowBuffer);
    std::uint32_t* out = job->pixelBuffer;
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        // Adobe's writers store the values inverted (255 = no ink); the plain meaning otherwise.
        unsigned cy = in[0], ma = in[1], ye = in[2], k = in[3];
        if (!job->adobe) {
            cy = 255 - cy;
            ma = 255 - ma;
            ye = 255 - ye;
            k = 255 - k;
        }
        const unsigned r = (cy * k + 127) / 255, g = (ma * k + 127) / 255, b = (ye * k + 127) / 255;
        out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

bool Decode(JpegJob* job)
{
    j_decompress_ptr c = &job->cinfo;
    if (setjmp(job->jump))
        return false;
    if (job->dcOnly) {
        c->buffered_image = TRUE;
        // The DC image, as the whole file gives it at 1/8: smoothing would make up the AC terms
        // not yet read, and where none of the lowest has come, move the DC as well.
        c->do_block_smoothing = FALSE;
    }
    jpeg_start_decompress(c);
    if (c->output_width > job->bufferWidth) {
        job->failure = JpegFailure::Stalled;
        return false;
    }
    if (job->dcOnly)
        jpeg_start_output(c, ConsumeDcScans(job));
    if (job->crop)
        jpeg_crop_scanline(c, &job->cropX, &job->cropWidth);
    if (job->firstRow > 0)
        jpeg_skip_scanlines(c, JDIMENSION(job->firstRow));
    while (int(c->output_scanline) < job->endRow) {
        const int y = int(c->output_scanline);
        JSAMPROW row = reinterpret_cast<JSAMPROW>(job->rowBuffer);
        if (jpeg_read_scanlines(c, &row, 1) != 1) {
            job->failure = JpegFailure::Stalled;
            return false;
        }
        if (job->cmyk)
            ConvertCmyk(job, c->output_width);
        job->sink->Row(y + job->rowOffset, job->crop ? int(job->cropX) : 0, int(c->output_width),
                       job->cmyk ? job->pixelBuffer : job->rowBuffer);
    }
    jpeg_abort_decompress(c);
    return true;
}

std::string FatalReason(const JpegJob& job)
{
    const std::string detail = std::string(" (") + job.message + ")";
    switch (job.failure) {
    case JpegFailure::TooManyScans:
        return "it has more than " + std::to_string(kMaxProgressiveScans)
            + " progressive scans, more than the limit";
    case JpegFailure::TooManyWarnings:
        return "the file is damaged (more than " + std::to_string(kMaxJpegWarnings)
            + " errors in its data)";
    case JpegFailure::Stalled: return "the file is damaged (its data could not be read to the end)";
    default: break;
    }
    switch (job.fatalCode) {
    case JERR_BAD_PRECISION: return "it is a JPEG of a precision that cannot be shown" + detail;
    case JERR_NO_BACKING_STORE:
    case JERR_OUT_OF_MEMORY:
        return "it needs more memory than the limit of "
            + std::to_string(kJpegMemoryLimit / (1024 * 1024)) + " MB" + detail;
    case JERR_IMAGE_TOO_BIG:
        return "it is more than " + std::to_string(kMaxPictureSide) + " pixels wide or high"
            + detail;
    case JERR_EMPTY_IMAGE: return ZeroSizeReason() + detail;
    case JERR_ARITH_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
    case JERR_CONVERSION_NOTIMPL: return "it is a kind of JPEG that cannot be shown" + detail;
    case JERR_INPUT_EMPTY: return "the file is empty";
    default: return "the file is damaged" + detail;
    }
}

// The orientation from the first Exif APP1 segment before the picture data; 1 without one. Reads
// at most one segment body (64 KB), and leaves the stream where it found it.
int ReadOrientation(std::FILE* file)
{
    const long start = std::ftell(file);
    int orientation = 1;
    if (std::fgetc(file) == 0xFF && std::fgetc(file) == 0xD8) {
        for (int segment = 0; segment < 1000; ++segment) {
            int m = std::fgetc(file);
            if (m != 0xFF)
                break;
            while (m == 0xFF)
                m = std::fgetc(file);
            if (m == EOF || m == 0xDA || m == 0xD9)
                break;
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD7))
                continue;
            const int hi = std::fgetc(file), lo = std::fgetc(file);
            if (hi == EOF || lo == EOF)
                break;
            const int length = hi << 8 | lo;
            if (length < 2)
                break;
            if (m == 0xE1) {
                std::vector<std::uint8_t> body(std::size_t(length - 2));
                const std::size_t got = std::fread(body.data(), 1, body.size(), file);
                if (got >= 6 && std::equal(body.begin(), body.begin() + 4, "Exif")) {
                    orientation = ExifOrientation(body.data(), got);
                    break;
                }
            } else if (std::fseek(file, length - 2, SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return orientation;
}

// What libjpeg will allocate for this decode, from the header: the whole picture's coefficients
// when it has more than one scan (libjpeg keeps them all, whatever the scale), and its row buffers.
std::int64_t MemoryNeeded(const jpeg_decompress_struct& c, bool multiScan, JDIMENSION outputWidth)
{
    std::int64_t bytes = std::int64_t{outputWidth} * 4 * 2; // our row and pixel buffers
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& comp = c.comp_info[i];
        const std::int64_t h = std::max(1, comp.h_samp_factor), v = std::max(1, comp.v_samp_factor);
        const std::int64_t wide = (std::int64_t{comp.width_in_blocks} + h - 1) / h * h;
        const std::int64_t high = (std::int64_t{comp.height_in_blocks} + v - 1) / v * v;
        if (multiScan)
            bytes += wide * high * DCTSIZE2 * std::int64_t(sizeof(JCOEF));
        // A row of blocks for each of its sample rows, decoded, upsampled and converted.
        bytes += wide * DCTSIZE2 * v * 4;
    }
    return bytes;
}

// Huffman coding spends at least one bit on every block, so a file shorter than this only claims
// its size: it is not given the whole-picture buffer that size would need.
std::int64_t LeastHuffmanBytes(const jpeg_decompress_struct& c)
{
    std::int64_t blocks = 0;
    for (int i = 0; i < c.num_components; ++i)
        blocks += std::int64_t{c.comp_info[i].width_in_blocks} * c.comp_info[i].height_in_blocks;
    return blocks / 8;
}

// The bytes of the stream from `start` on; the stream is left where it was.
std::int64_t BytesFrom(std::FILE* file, long start)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return std::numeric_limits<std::int64_t>::max();
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end < 0 ? std::numeric_limits<std::int64_t>::max() : std::int64_t{end} - start;
}

// What the first-scan reader allocates, at most: the DC of every block (kept whole when later
// scans refine it) and its rows of pixels.
std::int64_t DcScanBytes(const jpeg_decompress_struct& c, Size decoded)
{
    std::int64_t bytes = std::int64_t{decoded.width} * 4 * 2;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& comp = c.comp_info[i];
        const std::int64_t h = std::max(1, comp.h_samp_factor), v = std::max(1, comp.v_samp_factor);
        const std::int64_t wide = (std::int64_t{comp.width_in_blocks} + h - 1) / h * h;
        const std::int64_t high = (std::int64_t{comp.height_in_blocks} + v - 1) / v * v;
        bytes += wide * high * std::int64_t(sizeof(std::int16_t));
    }
    return bytes;
}

// Starting at a restart marker. Huffman-coded data can only be read from its start, so the rows
// below the visible part of a turned photo (EXIF orientation 3, 4, 6 or 7 keeps the upright top in
// the last stored rows) would cost a pass over nearly the whole file. Where the file has restart
// markers, decoding can begin at the last one before the rows wanted instead: the frame's header
// with the height reduced to the rows from there on, then the data after that marker, with the
// markers renumbered to count from it. The predictors start afresh at every marker, so the rows
// decode exactly as in the whole picture.
struct RestartSource {
    jpeg_source_mgr pub;
    std::FILE* file;
    std::vector<std::uint8_t> header; // SOI up to the end of the scan's header, height reduced
    long dataOffset; // the data after the chosen marker
    int skippedRows;
    int markersBefore; // restart markers before the chosen point, it included
    bool headerGiven;
    bool lastWasFF;
    std::uint8_t buffer[16384];
};

// libjpeg calls both; the file is opened and closed by the caller, and the state is set up in
// place.
void InitSource(j_decompress_ptr) { }
void TermSource(j_decompress_ptr) { }

boolean FillRestartSource(j_decompress_ptr c)
{
    auto* s = reinterpret_cast<RestartSource*>(c->src);
    if (!s->headerGiven) {
        s->headerGiven = true;
        s->pub.next_input_byte = s->header.data();
        s->pub.bytes_in_buffer = s->header.size();
        if (std::fseek(s->file, s->dataOffset, SEEK_SET) != 0)
            s->pub.bytes_in_buffer = 0;
        return TRUE;
    }
    std::size_t n = std::fread(s->buffer, 1, sizeof s->buffer, s->file);
    if (n == 0) {
        WARNMS(c, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        const auto renumber = [s](std::uint8_t& b) {
            if (b >= 0xD0 && b <= 0xD7)
                b = std::uint8_t(0xD0 + ((b - 0xD0 - s->markersBefore) & 7));
        };
        if (s->lastWasFF)
            renumber(s->buffer[0]);
        s->lastWasFF = false;
        // Only what follows a 0xFF can be a marker.
        for (std::size_t i = 0;;) {
            const void* ff = std::memchr(s->buffer + i, 0xFF, n - i);
            if (!ff)
                break;
            i = std::size_t(static_cast<const std::uint8_t*>(ff) - s->buffer) + 1;
            if (i == n) {
                s->lastWasFF = true;
                break;
            }
            renumber(s->buffer[i]);
        }
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipRestartSource(j_decompress_ptr c, long count)
{
    auto* s = reinterpret_cast<RestartSource*>(c->src);
    while (count > 0) {
        while (count > long(s->pub.bytes_in_buffer)) {
            count -= long(s->pub.bytes_in_buffer);
            FillRestartSource(c);
        }
        s->pub.next_input_byte += count;
        s->pub.bytes_in_buffer -= std::size_t(count);
        count = 0;
    }
}

void UseRestartSource(j_decompress_ptr c, RestartSource* source)
{
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillRestartSource;
    source->pub.skip_input_data = SkipRestartSource;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    c->src = &source->pub;
}

// Where to start for `firstRow` of a single-scan picture with restart markers: the last marker
// that begins a row of MCUs starting above it (the rows above give the upsampling of the first
// row wanted its context). False when there is none or the file is not as expected.
bool FindRestartStart(std::FILE* file, long start, const jpeg_decompress_struct& c, int firstRow,
                      RestartSource* out)
{
    const int mcuHeight = c.comps_in_scan == 1 ? DCTSIZE : DCTSIZE * c.max_v_samp_factor;
    // (libjpeg works out MCUs_per_row only when decoding starts.)
    const long perRow = c.comps_in_scan == 1
        ? long(c.cur_comp_info[0]->width_in_blocks)
        : (long(c.image_width) + DCTSIZE * c.max_h_samp_factor - 1)
            / (DCTSIZE * c.max_h_samp_factor);
    const long interval = long(c.restart_interval);
    if (interval <= 0 || perRow <= 0)
        return false;
    // A row of MCUs that starts above the first row wanted, so that its upsampling has context.
    long row = (firstRow - 1) / mcuHeight;
    while (row > 0 && (row * perRow) % interval != 0)
        --row;
    if (row <= 0)
        return false;
    const long markersBefore = row * perRow / interval;

    // The header, with the frame's height at its place.
    std::clearerr(file);
    if (std::fseek(file, start, SEEK_SET) != 0)
        return false;
    std::vector<std::uint8_t>& h = out->header;
    h.clear();
    const auto byte = [&]() {
        const int b = std::fgetc(file);
        if (b != EOF)
            h.push_back(std::uint8_t(b));
        return b;
    };
    if (byte() != 0xFF || byte() != 0xD8)
        return false;
    std::size_t heightAt = 0;
    for (;;) {
        if (byte() != 0xFF)
            return false;
        int m = byte();
        while (m == 0xFF)
            m = byte();
        if (m == EOF || m == 0xD9)
            return false;
        const int hi = byte(), lo = byte();
        if (hi == EOF || lo == EOF)
            return false;
        const int length = hi << 8 | lo;
        if (length < 2)
            return false;
        const std::size_t bodyAt = h.size();
        for (int i = 0; i < length - 2; ++i)
            if (byte() == EOF)
                return false;
        if (m == 0xC0 || m == 0xC1) {
            if (heightAt || length < 8)
                return false;
            heightAt = bodyAt + 1;
        } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return false;
        }
        if (m == 0xDA)
            break;
    }
    if (!heightAt)
        return false;
    const long skipped = row * mcuHeight;
    const long height = long(c.image_height) - skipped;
    h[heightAt] = std::uint8_t(height >> 8);
    h[heightAt + 1] = std::uint8_t(height);

    // Count the restart markers in the data up to the chosen one.
    long seen = 0;
    long offset = std::ftell(file);
    bool lastFF = false;
    std::uint8_t buffer[16384];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n == 0)
            return false;
        std::size_t i = 0;
        if (!lastFF) {
            const void* ff = std::memchr(buffer, 0xFF, n);
            i = ff ? std::size_t(static_cast<const std::uint8_t*>(ff) - buffer) : n;
        }
        while (i < n) {
            const std::uint8_t b = buffer[i];
            if (lastFF && b != 0 && b != 0xFF) {
                if (b < 0xD0 || b > 0xD7 || b != 0xD0 + ((seen)&7))
                    return false; // another marker, or restarts out of sequence: no shortcut
                if (++seen == markersBefore) {
                    out->dataOffset = offset + long(i) + 1;
                    out->skippedRows = int(skipped);
                    out->markersBefore = int(markersBefore);
                    out->headerGiven = false;
                    out->lastWasFF = false;
                    out->file = file;
                    return true;
                }
            }
            lastFF = b == 0xFF;
            ++i;
            if (!lastFF) {
                // Most of the data holds no 0xFF at all.
                const void* ff = i < n ? std::memchr(buffer + i, 0xFF, n - i) : nullptr;
                i = ff ? std::size_t(static_cast<const std::uint8_t*>(ff) - buffer) : n;
            }
        }
        offset += long(n);
    }
}

struct JobGuard {
    JpegJob& job;
    ~JobGuard()
    {
        if (job.created)
            jpeg_destroy_decompress(&job.cinfo);
    }
};

} // namespace

DisplayPicture LoadJpeg(std::FILE* file, const DisplayRequest& request)
{
    const long start = std::ftell(file);
    const int orientation = ReadOrientation(file);
    JpegJob job{};
    JobGuard guard{job};
    if (!StartJob(job, file))
        return Failure(FatalReason(job));

    const Size stored{int(job.cinfo.image_width), int(job.cinfo.image_height)};
    if (std::string why = CheckPictureSize(stored.width, stored.height, request.maxPixels);
        !why.empty())
        return Failure(why);
    std::string why;
    const std::optional<Plan> plan = MakePlan(stored, orientation, request, &why);
    if (!plan)
        return Failure(why);

    int scale = 8;
    Size decoded = stored;
    if (plan->kind == Plan::Kind::Reduce) {
        scale = ChooseDctScale(stored, plan->reduceTo);
        decoded = {int((std::int64_t{stored.width} * scale + 7) / 8),
                   int((std::int64_t{stored.height} * scale + 7) / 8)};
    }
    MemoryBudget& budget = request.budget ? *request.budget : ProgramMemoryBudget();
    if (plan->kind == Plan::Kind::Reduce && scale == 1 && job.cinfo.progressive_mode
        && start >= 0) {
        // The first scan read here, row by row, when it can be: no whole-picture buffer.
        const std::int64_t need = DcScanBytes(job.cinfo, decoded) + PlanBytes(*plan, decoded);
        const std::optional<MemoryBudget::Hold> hold = budget.Take(need, request.urgent);
        if (!hold)
            return Failure(OverBudgetReason(need, budget.Bytes()));
        AreaReduceSink reduce(stored, 8, decoded, plan->reduceTo, true);
        if (!reduce.ok())
            return Failure(NoMemoryReason());
        // Where libjpeg's source has read to, so that it can go on from there if the DC reader
        // hands the file back.
        const long afterHeader = std::ftell(file);
        std::clearerr(file);
        std::string why;
        const DcScanResult dc = std::fseek(file, start, SEEK_SET) == 0
            ? DecodeDcImage(file, stored, reduce, &why)
            : DcScanResult::NotApplicable;
        if (dc == DcScanResult::Done)
            return Finish(*plan, reduce.Take());
        if (dc == DcScanResult::Damaged)
            return Failure(why);
        // Left to libjpeg, once what libjpeg needs has room: its header is read already.
        std::clearerr(file);
        if (afterHeader < 0 || std::fseek(file, afterHeader, SEEK_SET) != 0)
            return Failure("the file cannot be read");
    }

    job.bufferWidth = JDIMENSION(decoded.width);
    // Held until the decode ends: the buffers below and everything libjpeg allocates.
    const std::int64_t need =
        MemoryNeeded(job.cinfo, job.multiScan, job.bufferWidth) + PlanBytes(*plan, decoded);
    if (need > budget.Bytes())
        return Failure(OverBudgetReason(need, budget.Bytes()));
    if (job.multiScan && !job.cinfo.arith_code && start >= 0
        && BytesFrom(file, start) < LeastHuffmanBytes(job.cinfo))
        return Failure("the file is damaged (it is too short for the size it declares)");
    const std::optional<MemoryBudget::Hold> hold = budget.Take(need, request.urgent);
    if (!hold)
        return Failure(OverBudgetReason(need, budget.Bytes()));

    std::optional<AreaReduceSink> reduce;
    std::optional<RegionSink> region;
    auto restartHolder = std::make_unique<RestartSource>();
    RestartSource& restartSource = *restartHolder;
    if (plan->kind == Plan::Kind::Reduce) {
        reduce.emplace(stored, 8 / scale, decoded, plan->reduceTo, true);
        if (!reduce->ok())
            return Failure(NoMemoryReason());
        job.sink = &*reduce;
        job.firstRow = 0;
        job.endRow = decoded.height;
        job.dcOnly = scale == 1 && job.multiScan;
    } else {
        const Rect r = plan->region;
        region.emplace(r, true);
        if (!region->ok())
            return Failure(NoMemoryReason());
        job.sink = &*region;
        // One column more on each side than shown, so that the edge columns that partial decoding
        // may upsample differently are never the ones kept.
        if (r.width < stored.width) {
            job.crop = true;
            job.cropX = JDIMENSION(std::max(0, r.x - 1));
            job.cropWidth = JDIMENSION(std::min(stored.width, r.x + r.width + 1)) - job.cropX;
        }
        job.firstRow = r.y;
        job.endRow = r.y + r.height;
        if (!job.multiScan && r.y > 0 && job.cinfo.restart_interval > 0 && start >= 0
            && FindRestartStart(file, start, job.cinfo, r.y, &restartSource)) {
            const bool crop = job.crop;
            const JDIMENSION cropX = job.cropX, cropWidth = job.cropWidth;
            if (!StartJob(job, file, &restartSource))
                return Failure(FatalReason(job));
            job.sink = &*region;
            job.crop = crop;
            job.cropX = cropX;
            job.cropWidth = cropWidth;
            job.rowOffset = restartSource.skippedRows;
            job.firstRow = r.y - restartSource.skippedRows;
            job.endRow = r.y + r.height - restartSource.skippedRows;
        }
    }
    job.bufferWidth = JDIMENSION(decoded.width);
    job.cinfo.scale_num = unsigned(scale);
    job.cinfo.scale_denom = 8;

    std::vector<std::uint32_t> rowBuffer(job.bufferWidth + 16u);
    std::vector<std::uint32_t> pixelBuffer(job.cmyk ? job.bufferWidth + 16u : 0u);
    job.rowBuffer = rowBuffer.data();
    job.pixelBuffer = pixelBuffer.data();

    if (!Decode(&job))
        return Failure(FatalReason(job));
    if (job.dataCutShort)
        return Failure(
            job.endMissing
                ? "the file is damaged (Premature end of JPEG file)"
                : "the file is damaged (Corrupt JPEG data: premature end of data segment)");
    return Finish(*plan, reduce ? reduce->Take() : region->Take());
}

} // namespace orv14::picture_internal
