// Writes small pictures of every kind the tests make into a folder: the fuzz runs' seeds, which
// so need nothing from outside the project.
//
//   orv14_test_pictures <folder> jpeg|bmp

#include "testsupport/test_pictures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace orv14::testing;

namespace {

// Pairs of file name and file content. All come from one 67x45 picture: neither side is a multiple
// of 8, so blocks at the right and bottom edges are only partly filled.
std::vector<std::pair<std::string, std::string>> Jpegs()
{
    const QImage photo = SyntheticPhoto(67, 45, 5);
    const auto jpeg = [&](const JpegOptions& o) { return EncodeJpeg(photo, o); };
    // Encoded once, since four entries use these bytes: the plain file, the two cut ones and the
    // one with a changed size.
    const std::string baseline = jpeg({});
    // Cutting two bytes takes off just the EOI marker. The renumbered file has its second restart
    // marker (n = 1, counted from 0) moved on by 3, so RST1 becomes RST4. The 65500x65500 file
    // changes the size in the header only; its data still codes 67x45 pixels.
    return {
        {"baseline_420.jpg", baseline},
        {"baseline_422.jpg", jpeg({.sampling = Sampling::S422})},
        {"baseline_444.jpg", jpeg({.sampling = Sampling::S444})},
        {"progressive.jpg", jpeg({.scans = Scans::Progressive})},
        {"progressive_ac_first.jpg", jpeg({.scans = Scans::ProgressiveAcFirst})},
        {"grayscale.jpg", jpeg({.colour = JpegColour::Grayscale})},
        {"restart_markers.jpg", jpeg({.restartRows = 1})},
        {"arithmetic.jpg", jpeg({.arithmetic = true})},
        {"adobe_cmyk.jpg", jpeg({.colour = JpegColour::AdobeCmyk})},
        {"adobe_ycck.jpg", jpeg({.scans = Scans::Progressive, .colour = JpegColour::AdobeYcck})},
        {"exif_orientation_6.jpg", jpeg({.orientation = 6})},
        {"exif_orientation_7.jpg", jpeg({.sampling = Sampling::S422, .orientation = 7})},
        {"truncated_half.jpg", baseline.substr(0, baseline.size() / 2)},
        {"no_eoi.jpg", baseline.substr(0, baseline.size() - 2)},
        {"wrong_rst_marker.jpg", WithRestartRenumbered(jpeg({.restartRows = 1}), 1, 3)},
        {"dims_65500x65500.jpg", WithJpegSize(baseline, 65500, 65500)},
    };
}

// A width of 31 makes rows need padding: at 24 bits a row has 93 bytes and is stored in 96.
std::vector<std::pair<std::string, std::string>> Bitmaps()
{
    const QImage photo = SyntheticPhoto(31, 17, 6);
    // The colour counts 2, 16 and 256 fill the palettes of 1, 4 and 8 bits, so each index fits its
    // pixel.
    const QImage two = PalettePicture(31, 17, 2, 1), sixteen = PalettePicture(31, 17, 16, 2),
                 full = PalettePicture(31, 17, 256, 3);
    return {
        {"pal1.bmp", EncodeBmp(two, {.bits = 1})},
        {"pal4.bmp", EncodeBmp(sixteen, {.bits = 4})},
        {"pal4rle.bmp", EncodeBmp(sixteen, {.bits = 4, .coding = BmpCoding::Rle4})},
        {"pal8.bmp", EncodeBmp(full, {.bits = 8})},
        {"pal8rle.bmp", EncodeBmp(full, {.bits = 8, .coding = BmpCoding::Rle8})},
        {"pal8os2.bmp", EncodeBmp(full, {.bits = 8, .headerSize = 12})},
        {"pal8v5topdown.bmp", EncodeBmp(full, {.bits = 8, .topDown = true, .headerSize = 124})},
        {"rgb16.bmp", EncodeBmp(photo, {.bits = 16})},
        {"rgb16_565.bmp", EncodeBmp(photo, {.bits = 16, .coding = BmpCoding::BitFields})},
        {"rgb24.bmp", EncodeBmp(photo, {.bits = 24})},
        {"rgb24topdown.bmp", EncodeBmp(photo, {.bits = 24, .topDown = true})},
        {"rgb32.bmp", EncodeBmp(photo, {.bits = 32})},
        {"rgb32_101010.bmp",
         EncodeBmp(photo,
                   {.bits = 32,
                    .coding = BmpCoding::BitFields,
                    .redMask = 0x3FF00000,
                    .greenMask = 0x000FFC00,
                    .blueMask = 0x000003FF,
                    .headerSize = 108})},
    };
}

} // namespace

// Returns 2 for wrong arguments, before anything is written, and 1 at the first file that fails,
// leaving the earlier ones in place.
int main(int argc, char** argv)
{
    if (argc != 3 || (std::string(argv[2]) != "jpeg" && std::string(argv[2]) != "bmp")) {
        std::fprintf(stderr, "usage: %s <folder> jpeg|bmp\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // A folder that exists already is accepted; a failure throws and ends the program.
    std::filesystem::create_directories(folder);
    // Only the chosen set is built, and the range-for keeps the returned vector alive while its
    // names and bytes are in use.
    for (const auto& [name, bytes] : std::string(argv[2]) == "jpeg" ? Jpegs() : Bitmaps()) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // This also catches a file that could not be opened, since that leaves the stream in a
        // failed state.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
