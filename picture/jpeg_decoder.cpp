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

#include "picture/colour.h"
#include "picture/jpeg_internal.h"
#include "picture/memory_budget.h"

#include <QtGlobal>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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
    int columnOffset; // stored columns left of the first one decoded (a region's own file)
    RowSink* sink;
    std::uint32_t* rowBuffer;
    std::uint32_t* pixelBuffer;
    // The embedded colour profile (malloc'ed by libjpeg), and the conversion of CMYK rows by it.
    JOCTET* icc;
    unsigned iccLength;
    const ColourConversion* cmykColours;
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

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kArgb = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kArgb = JCS_EXT_ARGB;
#endif

// libjpeg's one pass over the header, with the segments read after it kept, and the output
// colours set.
bool ReadHeader(JpegJob* job, std::FILE* file)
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
    jpeg_stdio_src(&job->cinfo, file);
    KeepSegments(&job->cinfo);
    jpeg_read_header(&job->cinfo, TRUE);
    if (!jpeg_read_icc_profile(&job->cinfo, &job->icc, &job->iccLength))
        job->iccLength = 0;
    job->multiScan = jpeg_has_multiple_scans(&job->cinfo);
    job->cmyk = job->cinfo.jpeg_color_space == JCS_CMYK || job->cinfo.jpeg_color_space == JCS_YCCK;
    job->adobe = job->cinfo.saw_Adobe_marker;
    job->cinfo.out_color_space = job->cmyk ? JCS_CMYK : kArgb;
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
    if (job->cmykColours) {
        job->cmykColours->CmykRow(in, out, int(width));
        return;
    }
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
        job->sink->Row(y + job->rowOffset, (job->crop ? int(job->cropX) : 0) + job->columnOffset,
                       int(c->output_width), job->cmyk ? job->pixelBuffer : job->rowBuffer);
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

// A Huffman-coded file too short to hold the blocks its header declares.
bool TooShort(const JpegJob& job, std::FILE* file, long start)
{
    return start >= 0 && BytesFrom(file, start) < LeastHuffmanBytes(job.cinfo);
}

std::string TooShortReason()
{
    return "the file is damaged (it is too short for the size it declares)";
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

struct JobGuard {
    JpegJob& job;
    ~JobGuard()
    {
        if (job.created)
            jpeg_destroy_decompress(&job.cinfo);
        std::free(job.icc);
    }
};

// A reader of its own that starts from libjpeg's header pass, under its own hold on the budget:
// `read(sink, &why)` into the sink `makeSink()` makes once the hold is taken. Nothing when it
// leaves the picture to libjpeg, whose source then goes on from where it stopped.
template <typename MakeSink, typename Read>
std::optional<DisplayPicture> TryOwnReader(std::FILE* file, const Plan& plan, std::int64_t need,
                                           const DisplayRequest& request, MakeSink makeSink,
                                           Read read)
{
    MemoryBudget& budget = request.budget ? *request.budget : ProgramMemoryBudget();
    const std::optional<MemoryBudget::Hold> hold = budget.Take(need, request.urgent);
    if (!hold)
        return Failure(OverBudgetReason(need, budget.Bytes()));
    auto sink = makeSink();
    if (!sink.ok())
        return Failure(NoMemoryReason());
    const long afterHeader = std::ftell(file);
    std::string why;
    const DcScanResult result = read(sink, &why);
    if (result == DcScanResult::Done)
        return Finish(plan, sink.Take());
    if (result == DcScanResult::Damaged)
        return Failure(why);
    // Left to libjpeg, once what libjpeg needs has room: its header is read already.
    std::clearerr(file);
    if (afterHeader < 0 || std::fseek(file, afterHeader, SEEK_SET) != 0)
        return Failure("the file cannot be read");
    return std::nullopt;
}

// The DC reader's try at a fitted progressive picture at 1/8.
std::optional<DisplayPicture> TryDcReader(JpegJob& job, std::FILE* file, const Plan& plan,
                                          Size decoded, const DisplayRequest& request)
{
    return TryOwnReader(
        file, plan, DcScanBytes(job.cinfo, decoded) + PlanBytes(plan, decoded), request,
        [&] { return AreaReduceSink(plan.source, 8, decoded, plan.reduceTo, true); },
        [&](AreaReduceSink& reduce, std::string* why) {
            JpegBytes data(job.cinfo, file);
            return DecodeDcImage(job.cinfo, data, reduce, why);
        });
}

// The region reader's try at a progressive picture's region, when it is much smaller than the
// picture.
std::optional<DisplayPicture> TryRegionReader(JpegJob& job, std::FILE* file, long start,
                                              const Plan& plan, const DisplayRequest& request)
{
    const std::int64_t reader = RegionReaderBytes(job.cinfo, plan.region);
    if (reader == 0)
        return std::nullopt;
    if (TooShort(job, file, start))
        return Failure(TooShortReason());
    return TryOwnReader(
        file, plan, reader + PlanBytes(plan, plan.source), request,
        [&] { return RegionSink(plan.region, true); },
        [&](RegionSink& region, std::string* why) {
            return DecodeProgressiveRegion(job.cinfo, file, plan.region, region, why);
        });
}

// Held until the decode ends: the buffers and everything libjpeg allocates. Empty when there is
// no room, with `reason` saying why.
std::optional<MemoryBudget::Hold> HoldForDecode(const JpegJob& job, std::FILE* file, long start,
                                                const Plan& plan, Size decoded,
                                                const DisplayRequest& request, std::string* reason)
{
    MemoryBudget& budget = request.budget ? *request.budget : ProgramMemoryBudget();
    const std::int64_t need = MemoryNeeded(job.cinfo, job.multiScan, JDIMENSION(decoded.width))
        + PlanBytes(plan, decoded);
    *reason = OverBudgetReason(need, budget.Bytes());
    if (need > budget.Bytes())
        return std::nullopt;
    if (job.multiScan && !job.cinfo.arith_code && TooShort(job, file, start)) {
        *reason = TooShortReason();
        return std::nullopt;
    }
    return budget.Take(need, request.urgent);
}

// The decode itself, into the job's sink at 1/`8 / scale`: empty when it went well, else why not.
std::string RunDecode(JpegJob& job, int scale, int width)
{
    job.bufferWidth = JDIMENSION(width);
    job.cinfo.scale_num = unsigned(scale);
    job.cinfo.scale_denom = 8;
    std::vector<std::uint32_t> rowBuffer(job.bufferWidth + 16u);
    std::vector<std::uint32_t> pixelBuffer(job.cmyk ? job.bufferWidth + 16u : 0u);
    job.rowBuffer = rowBuffer.data();
    job.pixelBuffer = pixelBuffer.data();
    if (!Decode(&job))
        return FatalReason(job);
    if (job.dataCutShort)
        return job.endMissing
            ? "the file is damaged (Premature end of JPEG file)"
            : "the file is damaged (Corrupt JPEG data: premature end of data segment)";
    return {};
}

// The whole picture at 1/`8 / scale`, area-averaged to the plan's size.
DisplayPicture DecodeReduced(JpegJob& job, const Plan& plan, int scale, Size decoded)
{
    AreaReduceSink reduce(plan.source, 8 / scale, decoded, plan.reduceTo, true);
    if (!reduce.ok())
        return Failure(NoMemoryReason());
    job.sink = &reduce;
    job.firstRow = 0;
    job.endRow = decoded.height;
    job.dcOnly = scale == 1 && job.multiScan;
    if (std::string why = RunDecode(job, scale, decoded.width); !why.empty())
        return Failure(why);
    return Finish(plan, reduce.Take());
}

// The plan's region at full scale: only its rows and (nearly) its columns, from the last restart
// marker above it where the file has them.
DisplayPicture DecodeRegion(JpegJob& job, std::FILE* file, long start, const Plan& plan)
{
    const Rect r = plan.region;
    const Size stored = plan.source;
    RegionSink region(r, true);
    if (!region.ok())
        return Failure(NoMemoryReason());
    job.sink = &region;
    // One column more on each side than shown, so that the edge columns that partial decoding
    // may upsample differently are never the ones kept.
    if (r.width < stored.width) {
        job.crop = true;
        job.cropX = JDIMENSION(std::max(0, r.x - 1));
        job.cropWidth = JDIMENSION(std::min(stored.width, r.x + r.width + 1)) - job.cropX;
    }
    job.firstRow = r.y;
    job.endRow = r.y + r.height;
    std::unique_ptr<RestartSource> restartSource;
    if (!job.multiScan && r.y > 0 && job.cinfo.restart_interval > 0 && start >= 0) {
        if (const std::optional<RestartPoint> at = FindRestartStart(job.cinfo, file, r.y)) {
            restartSource = std::make_unique<RestartSource>();
            if (!StartAtRestart(&job.cinfo, file, *at, *restartSource))
                return Failure("the file cannot be read");
            job.rowOffset = at->skippedRows;
            job.firstRow -= at->skippedRows;
            job.endRow -= at->skippedRows;
        }
    }
    if (std::string why = RunDecode(job, 8, stored.width); !why.empty())
        return Failure(why);
    return Finish(plan, region.Take());
}

PixelKind ColoursOf(const JpegJob& job)
{
    if (job.cmyk)
        return job.adobe ? PixelKind::InvertedCmyk : PixelKind::Cmyk;
    return job.cinfo.jpeg_color_space == JCS_GRAYSCALE ? PixelKind::Gray : PixelKind::Rgb;
}

} // namespace

DisplayPicture LoadJpeg(std::FILE* file, const DisplayRequest& request)
{
    const long start = std::ftell(file);
    JpegJob job{};
    JobGuard guard{job};
    if (!ReadHeader(&job, file))
        return Failure(FatalReason(job));
    const Size stored{int(job.cinfo.image_width), int(job.cinfo.image_height)};
    if (std::string why = CheckPictureSize(stored.width, stored.height, request.maxPixels);
        !why.empty())
        return Failure(why);
    std::string why;
    const std::optional<Plan> plan = MakePlan(stored, SavedOrientation(job.cinfo), request, &why);
    if (!plan)
        return Failure(why);

    const ColourPlan colours =
        PlanColours({job.icc, job.iccLength}, ColoursOf(job), request.output);
    job.cmykColours = colours.rows ? &colours.rows : nullptr;

    const bool reduce = plan->kind == Plan::Kind::Reduce;
    const int scale = reduce ? ChooseDctScale(stored, plan->reduceTo) : 8;
    const Size decoded{int((std::int64_t{stored.width} * scale + 7) / 8),
                       int((std::int64_t{stored.height} * scale + 7) / 8)};
    // The first scan read here, row by row, when it can be: no whole-picture buffer.
    if (reduce && scale == 1 && job.cinfo.progressive_mode && start >= 0)
        if (std::optional<DisplayPicture> shown = TryDcReader(job, file, *plan, decoded, request))
            return InColour(std::move(*shown), colours.shown);

    // A progressive region read here when it is much smaller than the picture: no whole-picture
    // buffer.
    if (!reduce && job.cinfo.progressive_mode && !job.cinfo.arith_code && start >= 0)
        if (std::optional<DisplayPicture> shown = TryRegionReader(job, file, start, *plan, request))
            return InColour(std::move(*shown), colours.shown);

    const std::optional<MemoryBudget::Hold> hold =
        HoldForDecode(job, file, start, *plan, decoded, request, &why);
    if (!hold)
        return Failure(why);
    return InColour(reduce ? DecodeReduced(job, *plan, scale, decoded)
                           : DecodeRegion(job, file, start, *plan),
                    colours.shown);
}

DcScanResult DecodeDcFile(std::FILE* file, Size stored, RowSink& sink, std::string* reason)
{
    JpegJob job{};
    JobGuard guard{job};
    if (!ReadHeader(&job, file) || int(job.cinfo.image_width) != stored.width
        || int(job.cinfo.image_height) != stored.height)
        return DcScanResult::NotApplicable;
    JpegBytes data(job.cinfo, file);
    return DecodeDcImage(job.cinfo, data, sink, reason);
}

DcScanResult DecodeProgressiveRegion(const jpeg_decompress_struct& header, std::FILE* file,
                                     Rect region, RowSink& sink, std::string* reason)
{
    std::string baseline;
    int top = 0;
    {
        RegionCoefficients kept;
        JpegBytes data(header, file);
        const DcScanResult read = ReadRegionCoefficients(header, data, region, kept, reason);
        if (read != DcScanResult::Done)
            return read;
        baseline = WriteRegionJpeg(kept);
        if (baseline.empty())
            return DcScanResult::NotApplicable;
        // Its rows, from its top: the few above the region give the upsampling its context.
        top = kept.y;
        region.y -= kept.y;
        region.x = kept.x;
    }
    std::FILE* part = fmemopen(baseline.data(), baseline.size(), "rb");
    if (part == nullptr)
        return DcScanResult::NotApplicable;
    JpegJob job{};
    DcScanResult result = DcScanResult::NotApplicable;
    {
        JobGuard guard{job};
        if (ReadHeader(&job, part)) {
            job.sink = &sink;
            job.firstRow = 0;
            job.endRow = region.y + region.height;
            job.rowOffset = top;
            job.columnOffset = region.x;
            if (RunDecode(job, 8, int(job.cinfo.image_width)).empty())
                result = DcScanResult::Done;
        }
    }
    std::fclose(part);
    return result;
}

DcScanResult DecodeRegionFile(std::FILE* file, Rect region, RowSink& sink, std::string* reason)
{
    JpegJob job{};
    JobGuard guard{job};
    if (!ReadHeader(&job, file))
        return DcScanResult::NotApplicable;
    return DecodeProgressiveRegion(job.cinfo, file, region, sink, reason);
}

} // namespace orv14::picture_internal
