// Loads one picture for display as the main window does, and prints what came out and how long
// the load took (the load alone: not the process start, which the reference tools' figures also
// leave out).
//
//   orv14_bench_load fit|natural <file> [--warm <tiny file>] [--repeat <n>]
//
// fit: the main window's fitting rule for its box; natural: no fitting, the region its panel
// shows (both in picture/main_form_sizes.h). --warm loads a tiny picture of the same kind first,
// untimed: what any first load in a process pays (symbol binding, first allocations) is left out,
// as the reference tools' start on a tiny file is taken off theirs. Under callgrind,
// --toggle-collect=orv14_bench_measured_load counts the timed loads' instructions only.

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/fit.h"
#include "picture/main_form_sizes.h"
#include "picture/picture.h"

extern "C" __attribute__((noinline)) void
orv14_bench_measured_load(const std::string* path, const orv14::DisplayRequest* request,
                          orv14::DisplayPicture* out)
{
    *out = orv14::LoadForDisplay(*path, *request);
}

int main(int argc, char** argv)
{
    const auto usage = [&] {
        std::fprintf(stderr, "usage: %s fit|natural <file> [--warm <tiny file>] [--repeat <n>]\n",
                     argv[0]);
        return 2;
    };
    if (argc < 3 || (std::strcmp(argv[1], "fit") != 0 && std::strcmp(argv[1], "natural") != 0))
        return usage();
    const bool fit = std::strcmp(argv[1], "fit") == 0;
    const std::string path = argv[2];
    std::string warm;
    int repeats = 1;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usage();
        if (std::strcmp(argv[i], "--warm") == 0)
            warm = argv[i + 1];
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeats = std::max(1, std::atoi(argv[i + 1]));
        else
            return usage();
    }

    using namespace orv14::main_form;
    orv14::DisplayRequest request;
    if (fit)
        request.fit = orv14::FitRuleForBox(kBoxWidth, kBoxHeight);
    request.clip = {kPanelWidth, kPanelHeight};
    request.devicePixelRatio = 1.0;

    if (!warm.empty() && !orv14::LoadForDisplay(warm, request).ok) {
        std::fprintf(stderr, "%s cannot be loaded\n", warm.c_str());
        return 1;
    }
    std::string times;
    orv14::DisplayPicture picture;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        orv14_bench_measured_load(&path, &request, &picture);
        const auto t1 = std::chrono::steady_clock::now();
        if (i > 0)
            times += ',';
        times +=
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        if (!picture.ok) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), picture.reason.c_str());
            return 1;
        }
    }
    // The DCT scale the JPEG reader picks for this fit (bitmaps have none).
    int scale = 8;
    if (fit)
        scale = orv14::ChooseDctScale(picture.natural, picture.box);
    std::printf("ok natural=%dx%d image=%dx%d scale=%d/8 ns=%s\n", picture.natural.width,
                picture.natural.height, picture.image.width(), picture.image.height(), scale,
                times.c_str());
    return 0;
}
