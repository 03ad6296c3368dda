// libjpeg's own reading of a JPEG's coefficients (jpeg_read_coefficients): its entropy decoding
// of every scan into its whole-picture buffer, the reference for reading a progressive file.
//
//   orv14_bench_coefficients <file> [--warm <tiny file>]
//
// --warm reads a tiny file first, untimed, as orv14_bench_load does. Under callgrind,
// --toggle-collect=orv14_bench_measured_read counts the measured read's instructions only.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

// False when libjpeg cannot read the file (its error ends the process, which is fine here).
extern "C" __attribute__((noinline)) bool orv14_bench_measured_read(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    const bool read = jpeg_read_coefficients(&c) != nullptr;
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return read;
}

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--warm") == 0)) {
        std::fprintf(stderr, "usage: %s <file> [--warm <tiny file>]\n", argv[0]);
        return 2;
    }
    if (argc == 4 && !orv14_bench_measured_read(argv[3]))
        return 1;
    const auto t0 = std::chrono::steady_clock::now();
    const bool read = orv14_bench_measured_read(argv[1]);
    const auto t1 = std::chrono::steady_clock::now();
    if (!read) {
        std::fprintf(stderr, "%s cannot be read\n", argv[1]);
        return 1;
    }
    std::printf("ok ns=%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
    return 0;
}
