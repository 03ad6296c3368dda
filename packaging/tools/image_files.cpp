/*
 * Encodes a QImage as BMP, JPEG or PNG on disk. The three writers share one path: the bytes go to
 * the target's name plus ".tmp", and Publish then renames that file over the target. The BMP is
 * assembled in memory through the little-endian helpers, the JPEG goes through libjpeg from a
 * tightly packed copy, and the PNG is left to Qt. A failure comes back as false with its reason in
 * `error`, before the target has been replaced.
 */
#include "image_files.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include <jpeglib.h>

namespace orv14::artwork {
namespace {

// Shifting instead of copying memory makes the result little-endian on any host: 24 becomes the
// bytes 18 00 in hex.
void PutLe16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void PutLe32(std::vector<unsigned char>& out, std::uint32_t v)
{
    // Low byte first: 2835 is 0x0B13 and comes out as 13 0B 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

bool Publish(const std::string& tmp, const std::string& path, std::string& error)
{
    // Both names lie in the same directory, so no copy between file systems is needed; on POSIX
    // the rename replaces an existing target in one step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot rename " + tmp + " to " + path;
        return false;
    }
    return true;
}

// `base` must stay the first member: JpegErrorExit gets a pointer to it and casts that back to the
// whole struct.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    // libjpeg does not allow error_exit to return, and its default handler ends the process. The
    // jump lands at the setjmp in CompressRgbRows.
    std::longjmp(manager->jump, 1);
}

// Kept free of objects with destructors: a longjmp out of libjpeg must not skip any.
bool CompressRgbRows(std::FILE* file, const unsigned char* rgb, int width, int height, int quality,
                     char* message)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    // The error manager is attached before jpeg_create_compress, which may already report through
    // it. jpeg_std_error fills in the handlers, so the own error_exit has to be set after it.
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    err.message[0] = '\0';
    // Zero on the direct call; a longjmp from JpegErrorExit comes back here with 1 and takes the
    // failure branch.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the quality, so jpeg_set_quality has to
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool WriteBmp24(const QImage& image, const std::string& path, std::string& error)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    // Rounds the row up to a multiple of four: width 5 gives 15 bytes, 15 + 3 = 18, and clearing
    // the low two bits leaves 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
    constexpr std::uint32_t kHeaderBytes = 14 + 40;
    constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dots per inch

    std::vector<unsigned char> out;
    out.reserve(kHeaderBytes + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, kHeaderBytes + pixelBytes);
    PutLe32(out, 0);
    // The pixels start right after the two headers, at byte 54, because a 24-bit bitmap written
    // here has no palette.
    PutLe32(out, kHeaderBytes);
    PutLe32(out, 40);
    PutLe32(out, static_cast<std::uint32_t>(width));
    PutLe32(out, static_cast<std::uint32_t>(height)); // positive: bottom-up rows
    PutLe16(out, 1);
    PutLe16(out, 24);
    PutLe32(out, 0); // BI_RGB
    PutLe32(out, pixelBytes);
    PutLe32(out, kPixelsPerMetre);
    PutLe32(out, kPixelsPerMetre);
    PutLe32(out, 0);
    PutLe32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            // RGB888 holds red first, while the bitmap stores blue, green, red.
            out.push_back(line[x * 3 + 2]);
            out.push_back(line[x * 3 + 1]);
            out.push_back(line[x * 3]);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }

    const std::string tmp = path + ".tmp";
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(out.size()));
        // Closing flushes the buffer, so a full disk may show up only here; the stream is tested
        // afterwards for that reason.
        file.close();
        if (!file) {
            std::remove(tmp.c_str());
            error = "cannot write " + tmp;
            return false;
        }
    }
    return Publish(tmp, path, error);
}

bool WriteJpeg(const QImage& image, const std::string& path, int quality, std::string& error)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // libjpeg wants tightly packed rows; QImage pads its lines to four bytes.
    std::vector<unsigned char> packed(static_cast<std::size_t>(rgb.width()) * 3 * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        std::copy(line, line + rgb.width() * 3,
                  packed.begin() + static_cast<std::ptrdiff_t>(y) * rgb.width() * 3);
    }

    const std::string tmp = path + ".tmp";
    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) {
        error = "cannot create " + tmp;
        return false;
    }
    char message[JMSG_LENGTH_MAX] = {};
    const bool written =
        CompressRgbRows(file, packed.data(), rgb.width(), rgb.height(), quality, message);
    // Closed even after a failed compression, and its result counts, since the last buffered bytes
    // are written here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(tmp.c_str());
        error = "cannot write " + tmp + (written ? std::string() : ": " + std::string(message));
        return false;
    }
    return Publish(tmp, path, error);
}

bool WritePng(const QImage& image, const std::string& path, std::string& error)
{
    const std::string tmp = path + ".tmp";
    // The format is named because the ".tmp" ending would not tell Qt which one to use.
    if (!image.save(QString::fromStdString(tmp), "PNG")) {
        std::remove(tmp.c_str());
        error = "cannot write " + tmp;
        return false;
    }
    return Publish(tmp, path, error);
}

} // namespace orv14::artwork
