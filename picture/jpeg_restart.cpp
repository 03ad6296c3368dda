// Decoding a single-scan JPEG from a restart marker on (see jpeg_internal.h).

#include "picture/jpeg_internal.h"

#include <cstring>

#include <jerror.h>

namespace orv14::picture_internal {
namespace {

// libjpeg calls both; the file is opened and closed by the caller, and the state is set up in
// place.
void InitSource(j_decompress_ptr) { }
void TermSource(j_decompress_ptr) { }

void Renumber(const RestartSource& s, std::uint8_t& b)
{
    if (b >= 0xD0 && b <= 0xD7)
        b = std::uint8_t(0xD0 + ((b - 0xD0 - s.markersBefore) & 7));
}

boolean FillRestartSource(j_decompress_ptr c)
{
    auto* s = reinterpret_cast<RestartSource*>(c->src);
    std::size_t n = std::fread(s->buffer, 1, sizeof s->buffer, s->file);
    if (n == 0) {
        WARNMS(c, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        if (s->lastWasFF)
            Renumber(*s, s->buffer[0]);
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
            Renumber(*s, s->buffer[i]);
        }
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipRestartSource(j_decompress_ptr c, long count)
{
    auto* s = reinterpret_cast<RestartSource*>(c->src);
    while (count > long(s->pub.bytes_in_buffer)) {
        count -= long(s->pub.bytes_in_buffer);
        FillRestartSource(c);
    }
    if (count > 0) {
        s->pub.next_input_byte += count;
        s->pub.bytes_in_buffer -= std::size_t(count);
    }
}

long CeilDiv(long a, long b)
{
    return (a + b - 1) / b;
}

// The picture made to start `skipped` rows lower. libjpeg works out these sizes from the frame's
// height when its header pass reaches the scan, and reads them only once decoding starts.
void DropTopRows(j_decompress_ptr c, int skipped)
{
    c->image_height -= JDIMENSION(skipped);
    const long height = long(c->image_height);
    for (int i = 0; i < c->num_components; ++i) {
        jpeg_component_info& comp = c->comp_info[i];
        comp.height_in_blocks =
            JDIMENSION(CeilDiv(height * comp.v_samp_factor, long(c->max_v_samp_factor) * DCTSIZE));
        comp.downsampled_height =
            JDIMENSION(CeilDiv(height * comp.v_samp_factor, long(c->max_v_samp_factor)));
    }
    c->total_iMCU_rows = JDIMENSION(CeilDiv(height, long(c->max_v_samp_factor) * DCTSIZE));
}

// The stream position after the `count`-th restart marker of the data, the markers in sequence
// and nothing else before it; -1 when it is not so.
long AfterRestartMarker(JpegBytes& data, long count)
{
    for (long seen = 0; seen < count;) {
        const int m = data.NextMarker();
        if (m != 0xD0 + (seen & 7))
            return -1; // another marker, restarts out of sequence, or the end: no shortcut
        ++seen;
    }
    return data.Position();
}

} // namespace

std::optional<RestartPoint> FindRestartStart(const jpeg_decompress_struct& c, std::FILE* file,
                                             int firstRow)
{
    if (c.progressive_mode || c.arith_code)
        return std::nullopt;
    const int mcuHeight = c.comps_in_scan == 1 ? DCTSIZE : DCTSIZE * c.max_v_samp_factor;
    // (libjpeg works out MCUs_per_row only when decoding starts.)
    const long perRow = c.comps_in_scan == 1
        ? long(c.cur_comp_info[0]->width_in_blocks)
        : CeilDiv(long(c.image_width), long(DCTSIZE) * c.max_h_samp_factor);
    const long interval = long(c.restart_interval);
    if (interval <= 0 || perRow <= 0)
        return std::nullopt;
    // A row of MCUs that starts above the first row wanted, so that its upsampling has context.
    long row = (firstRow - 1) / mcuHeight;
    while (row > 0 && (row * perRow) % interval != 0)
        --row;
    if (row <= 0)
        return std::nullopt;
    const long markersBefore = row * perRow / interval;

    const long here = std::ftell(file);
    if (here < 0)
        return std::nullopt;
    long dataAt = -1;
    {
        JpegBytes data(c, file);
        dataAt = AfterRestartMarker(data, markersBefore);
    }
    std::clearerr(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || dataAt < 0)
        return std::nullopt;
    return RestartPoint{dataAt, int(row * mcuHeight), int(markersBefore)};
}

bool StartAtRestart(j_decompress_ptr c, std::FILE* file, const RestartPoint& at,
                    RestartSource& source)
{
    if (std::fseek(file, at.dataAt, SEEK_SET) != 0)
        return false;
    DropTopRows(c, at.skippedRows);
    source.file = file;
    source.markersBefore = at.markersBefore;
    source.lastWasFF = false;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillRestartSource;
    source.pub.skip_input_data = SkipRestartSource;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.pub.bytes_in_buffer = 0;
    source.pub.next_input_byte = nullptr;
    c->src = &source.pub;
    return true;
}

} // namespace orv14::picture_internal
