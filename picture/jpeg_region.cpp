// The coefficients of a progressive picture's region written as a baseline JPEG of that part
// alone, through libjpeg's transcoding path: no pixels are made here, so libjpeg's own decode of
// it gives exactly the pixels its decode of the whole file gives there.

#include "picture/jpeg_internal.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace orv14::picture_internal {
namespace {

// What the C-style phase touches, so that the frame holding setjmp has nothing with a destructor.
struct WriteJob {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_destination_mgr dest;
    std::jmp_buf jump;
    // Set only once jpeg_create_compress has returned, so WriteRegionJpeg destroys only a struct
    // that libjpeg has set up.
    bool created;
    JOCTET* bytes; // malloc'd, grown as the file grows
    std::size_t capacity;
    std::size_t size;
    jpeg_scan_info apart[3];
};

WriteJob* JobOf(j_compress_ptr c)
{
    return static_cast<WriteJob*>(c->client_data);
}

// libjpeg requires that error_exit does not return. The jump lands in Write, whose frame must
// still be live, and makes it return false.
void OnWriteError(j_common_ptr c)
{
    std::longjmp(JobOf(reinterpret_cast<j_compress_ptr>(c))->jump, 1);
}

void StartBytes(j_compress_ptr c)
{
    WriteJob* job = JobOf(c);
    job->dest.next_output_byte = job->bytes;
    job->dest.free_in_buffer = job->capacity;
}

// libjpeg calls this when the buffer is full, so all `capacity` bytes are data and writing goes on
// at the old end: 4160 bytes become 8320, with 4160 free from offset 4160. When realloc fails,
// `bytes` still holds the old block, which WriteRegionJpeg frees.
boolean MoreBytes(j_compress_ptr c)
{
    WriteJob* job = JobOf(c);
    const std::size_t grown = job->capacity * 2;
    auto* more = static_cast<JOCTET*>(std::realloc(job->bytes, grown));
    if (more == nullptr)
        std::longjmp(job->jump, 1);
    job->dest.next_output_byte = more + job->capacity;
    job->dest.free_in_buffer = grown - job->capacity;
    job->bytes = more;
    job->capacity = grown;
    return TRUE;
}

void EndBytes(j_compress_ptr c)
{
    WriteJob* job = JobOf(c);
    job->size = job->capacity - job->dest.free_in_buffer;
}

void Quiet(j_common_ptr) { }

bool Write(WriteJob* job, const RegionCoefficients* r)
{
    jpeg_compress_struct* c = &job->cinfo;
    c->err = jpeg_std_error(&job->err);
    job->err.error_exit = OnWriteError;
    job->err.output_message = Quiet;
    // Set before jpeg_create_compress, which keeps `err` and `client_data` but clears the rest;
    // `dest` therefore has to be set after it.
    c->client_data = job;
    if (setjmp(job->jump))
        return false;
    jpeg_create_compress(c);
    job->created = true;
    job->dest.init_destination = StartBytes;
    job->dest.empty_output_buffer = MoreBytes;
    job->dest.term_destination = EndBytes;
    c->dest = &job->dest;
    c->image_width = JDIMENSION(r->width);
    c->image_height = JDIMENSION(r->height);
    c->input_components = r->count;
    c->in_color_space = r->count == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    // Needs the colour space and component count, and overwrites sampling factors and tables, so
    // the plane's own values go in afterwards.
    jpeg_set_defaults(c);
    int blocksInMcu = 0;
    for (int i = 0; i < r->count; ++i) {
        const RegionCoefficients::Plane& p = r->planes[std::size_t(i)];
        jpeg_component_info& comp = c->comp_info[i];
        comp.h_samp_factor = p.h;
        comp.v_samp_factor = p.v;
        comp.quant_tbl_no = i;
        // The defaults fill only slots 0 and 1, so a third component's table has to be allocated.
        JQUANT_TBL*& table = c->quant_tbl_ptrs[i];
        if (table == nullptr)
            table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(c));
        std::memcpy(table->quantval, p.quant.data(), sizeof table->quantval);
        table->sent_table = FALSE;
        blocksInMcu += p.h * p.v;
    }
    // More blocks an MCU than one scan may interleave: a scan a component.
    if (r->count > 1 && blocksInMcu > 10) {
        // Sampling of 2x2, 1x1 and 1x1 gives 6 blocks and stays interleaved; three planes of 2x2
        // give 12 and come here. Each scan carries coefficients 0 to 63 in full. libjpeg keeps
        // only a pointer to the script, hence its place in the job.
        for (int i = 0; i < r->count; ++i)
            job->apart[i] = {1, {i, 0, 0, 0}, 0, 63, 0, 0};
        c->scan_info = job->apart;
        c->num_scans = r->count;
    }
    jvirt_barray_ptr arrays[3];
    for (int i = 0; i < r->count; ++i) {
        const RegionCoefficients::Plane& p = r->planes[std::size_t(i)];
        // Whole MCUs: the compressor reads a row of them at a time.
        const JDIMENSION wide = JDIMENSION((p.blocksWide + p.h - 1) / p.h * p.h);
        const JDIMENSION high = JDIMENSION((p.blocksHigh + p.v - 1) / p.v * p.v);
        // TRUE asks for zeroed blocks: the padding is never written below. With 5 block rows and v
        // = 2, the array has 6 rows and the last stays zero.
        arrays[i] = (*c->mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                                   TRUE, wide, high, JDIMENSION(p.v));
    }
    (*c->mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(c));
    for (int i = 0; i < r->count; ++i) {
        const RegionCoefficients::Plane& p = r->planes[std::size_t(i)];
        for (int by = 0; by < p.blocksHigh; ++by) {
            JBLOCKARRAY row = (*c->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(c),
                                                            arrays[i], JDIMENSION(by), 1, TRUE);
            std::memcpy(row[0], &p.coefficients[std::size_t(by) * std::size_t(p.blocksWide) * 64],
                        std::size_t(p.blocksWide) * sizeof(JBLOCK));
        }
    }
    // This only sets up the job and starts the destination; the blocks are read and coded in
    // jpeg_finish_compress, so `arrays` must live until then.
    jpeg_write_coefficients(c, arrays);
    jpeg_finish_compress(c);
    return true;
}

} // namespace

std::string WriteRegionJpeg(const RegionCoefficients& region)
{
    if (region.count < 1 || region.count > 3 || region.width <= 0 || region.height <= 0)
        return {};
    WriteJob job{};
    std::size_t blocks = 0;
    for (int i = 0; i < region.count; ++i)
        blocks += std::size_t(region.planes[std::size_t(i)].blocksWide)
            * std::size_t(region.planes[std::size_t(i)].blocksHigh);
    // A first guess of one byte a coefficient plus room for headers: 10 blocks give 4736.
    // MoreBytes doubles it if that falls short.
    job.capacity = blocks * 64 + 4096;
    job.bytes = static_cast<JOCTET*>(std::malloc(job.capacity));
    if (job.bytes == nullptr)
        return {};
    const bool written = Write(&job, &region);
    std::string bytes;
    if (written && job.bytes)
        bytes.assign(reinterpret_cast<const char*>(job.bytes), job.size);
    // Needed after a failure too, as the jump skips libjpeg's own cleanup. The output buffer is
    // not in libjpeg's pools and is freed separately.
    if (job.created)
        jpeg_destroy_compress(&job.cinfo);
    std::free(job.bytes);
    return bytes;
}

} // namespace orv14::picture_internal
