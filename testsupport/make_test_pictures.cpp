// Writes small pictures of every kind the tests make into a folder: the fuzz runs' seeds, which
// so need nothing from outside the project.
//
//   orv14_test_pictures <folder> jpeg|bmp [<rgb profile> <gray profile>]
//
// With the two ICC profiles, pictures that embed them are written too.

#include "testsupport/test_pictures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace orv14::testing;

namespace {

// A path that cannot be opened gives an empty string rather than an error, and Jpegs and Bitmaps
// take an empty profile to mean that none was given. Binary mode keeps the profile's bytes
// unchanged.
std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::pair<std::string, std::string>> Jpegs(const std::string& rgbIcc,
                                                       const std::string& grayIcc)
{
    // Neither 67 nor 45 is a multiple of 8, so the last block column and row are partly filled and
    // the edge handling gets exercised too.
    const QImage photo = SyntheticPhoto(67, 45, 5);
    // Designated initialisers must follow the order in which JpegOptions declares its members, so
    // reordering that struct stops these lists compiling.
    const auto jpeg = [&](const JpegOptions& o) { return EncodeJpeg(photo, o); };
    const std::string baseline = jpeg({});
    std::vector<std::pair<std::string, std::string>> tagged;
    if (!rgbIcc.empty() && !grayIcc.empty())
        tagged = {
            {"icc_baseline.jpg", jpeg({.icc = rgbIcc})},
            {"icc_progressive.jpg", jpeg({.scans = Scans::Progressive, .icc = rgbIcc})},
            {"icc_gray.jpg", jpeg({.colour = JpegColour::Grayscale, .icc = grayIcc})},
            {"icc_chunks_reversed.jpg", WithIccChunksReversed(baseline, rgbIcc, 3)},
            {"icc_cut.jpg", jpeg({.icc = rgbIcc.substr(0, rgbIcc.size() / 2)})},
        };
    // The damaged entries keep the rest of the file intact. Cutting two bytes takes off the end
    // marker. The restart edit turns the second marker, RST1, into RST4. 65500 is the largest side
    // libjpeg accepts, while the scan data still covers 67 by 45 pixels.
    std::vector<std::pair<std::string, std::string>> all = {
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
    all.insert(all.end(), tagged.begin(), tagged.end());
    return all;
}

std::vector<std::pair<std::string, std::string>> Bitmaps(const std::string& rgbIcc)
{
    const QImage photo = SyntheticPhoto(31, 17, 6);
    // The colour counts fill 1, 4 and 8 bits exactly. EncodeBmp does not mask an index to its
    // depth, so a picture with more colours than the depth holds would spill into neighbouring
    // pixels.
    const QImage two = PalettePicture(31, 17, 2, 1), sixteen = PalettePicture(31, 17, 16, 2),
                 full = PalettePicture(31, 17, 256, 3);
    // A width of 31 leaves padding at each uncompressed depth here except 32 bits: at 8 bits a row
    // uses 31 of 32 bytes, at 24 bits 93 of 96.
    std::vector<std::pair<std::string, std::string>> all = {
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
    // Unlike Jpegs, this needs just the RGB profile. The cut one stops at 100 bytes, inside the
    // 128-byte ICC header, yet the bitmap header gives those 100 bytes as its size.
    if (!rgbIcc.empty()) {
        all.push_back({"rgb24v5_icc.bmp", EncodeBmp(photo, {.headerSize = 124, .icc = rgbIcc})});
        all.push_back({"rgb24v5_icc_cut.bmp",
                       EncodeBmp(photo, {.headerSize = 124, .icc = rgbIcc.substr(0, 100)})});
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[2] is read only when it exists. The two profiles come as
    // a pair: four arguments in all, program name included, are refused.
    if ((argc != 3 && argc != 5)
        || (std::string(argv[2]) != "jpeg" && std::string(argv[2]) != "bmp")) {
        std::fprintf(stderr, "usage: %s <folder> jpeg|bmp [<rgb profile> <gray profile>]\n",
                     argv[0]);
        return 2;
    }
    const std::string rgbIcc = argc == 5 ? ReadFile(argv[3]) : std::string();
    const std::string grayIcc = argc == 5 ? ReadFile(argv[4]) : std::string();
    const std::filesystem::path folder = argv[1];
    // An existing folder is accepted, and files of the same name in it are replaced.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] :
         std::string(argv[2]) == "jpeg" ? Jpegs(rgbIcc, grayIcc) : Bitmaps(rgbIcc)) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // A failed open also leaves the stream in a failed state, so this one test covers a file
        // that could not be created. The pictures already written stay.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
