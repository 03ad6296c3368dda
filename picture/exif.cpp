#include "picture/picture.h"

#include <cstring>

namespace orv14 {

int ExifOrientation(const std::uint8_t* data, std::size_t size)
{
    // "Exif\0\0", then a TIFF header: byte order, 42, offset of IFD0. Every offset comes from the
    // file and is checked against the data before use.
    static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size < 6 + 8 || std::memcmp(data, kExif, 6) != 0)
        return 1;
    const std::uint8_t* tiff = data + 6;
    const std::size_t n = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(tiff[at]) | unsigned(tiff[at + 1]) << 8
                      : unsigned(tiff[at]) << 8 | unsigned(tiff[at + 1]);
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    if (u16(2) != 42)
        return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd < 8 || ifd > n || n - ifd < 2)
        return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > n)
            return 1;
        if (u16(at) != 0x0112)
            continue;
        const unsigned type = u16(at + 2);
        const std::uint32_t count = u32(at + 4);
        unsigned value = 0;
        if (type == 3 && count >= 1) // SHORT, stored in the entry itself
            value = u16(at + 8);
        else if (type == 4 && count >= 1) // LONG, seen from a few writers
            value = u32(at + 8);
        return (value >= 1 && value <= 8) ? int(value) : 1;
    }
    return 1;
}

} // namespace orv14
