// Times the save of a close (WriteSettings, as the main window calls it after Yes) in a program
// folder beside 10,000 temporary files that killed saves left, against the same save in a folder
// without them, in back-to-back pairs:
//   orv14_bench_settings_close <work folder> <pairs>
// prints clean_ms= (median of the saves without), and for leftovers too young to be removed
// (young_) and old enough to be (old_): the median save and the median added time of a pair
// (_added_ms), and the old leftovers still there at the end (old_left=).
//
// Every save changes each key it writes, so each of its key writes replaces the file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/median.h"
#include "platform/safe_replace.h"
#include "settings/settings.h"
#include "testsupport/fake_prompts.h"

namespace {

namespace fs = std::filesystem;
using orv14::bench::Median;

constexpr int kLeftovers = 10000;

struct ProgramFolder {
    std::string folder; // ending in the separator
    orv14::testing::FakePrompts prompts;
    orv14::testing::ScriptedRandom random;
    orv14::Services services{prompts, random, [this] { return folder; }};
    int round = 0;

    // One close's save, every value other than at the last one; its time in milliseconds.
    double Save()
    {
        const int v = ++round % 2;
        const orv14::StoredSettings settings{.StretchImages = v == 0,
                                             .QuestionFolder =
                                                 "/home/me/sets/birds-" + std::to_string(v) + "/",
                                             .WindowState = orv14::WindowState::Normal,
                                             .Left = 20 + v,
                                             .Top = 60 + v,
                                             .Width = 440 + v,
                                             .Height = 580 + v};
        const auto start = std::chrono::steady_clock::now();
        orv14::WriteSettings(services, settings);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }
};

// A program folder with a settings file as a close writes it and, when asked, the leftovers,
// their times an hour back when `old`.
void Make(ProgramFolder& p, const fs::path& where, int leftovers, bool old)
{
    fs::create_directories(where);
    p.folder = where.string() + "/";
    p.Save();
    const std::string content = "[Please Note]\n1=You can run ORV14 with no ini file\n";
    const time_t then = std::time(nullptr) - 3600;
    for (int i = 0; i < leftovers; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08d", i);
        const std::string path =
            p.folder + "." + orv14::kSettingsFileName + orv14::kTempMarker + suffix;
        std::ofstream(path, std::ios::binary) << content;
        if (old) {
            const struct timespec times[2] = {{then, 0}, {then, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }
}

int LeftoversIn(const ProgramFolder& p)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(p.folder))
        n += orv14::IsTempNameFor(entry.path().filename().string(), orv14::kSettingsFileName);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: orv14_bench_settings_close <work folder> <pairs>\n");
        return 2;
    }
    const fs::path work = argv[1];
    const int pairs = std::max(1, std::atoi(argv[2]));
    ProgramFolder clean, young, old;
    try {
        Make(clean, work / "clean", 0, false);
        Make(young, work / "young", kLeftovers, false);
        Make(old, work / "old", kLeftovers, true);
        std::vector<double> cleanMs, youngMs, oldMs, youngAdded, oldAdded;
        for (int i = 0; i < pairs; ++i) {
            // The order turns round, so that no side always comes first.
            double c = 0, y = 0, o = 0;
            if (i % 2 == 0) {
                c = clean.Save();
                y = young.Save();
                o = old.Save();
            } else {
                o = old.Save();
                y = young.Save();
                c = clean.Save();
            }
            cleanMs.push_back(c);
            youngMs.push_back(y);
            oldMs.push_back(o);
            youngAdded.push_back(y - c);
            oldAdded.push_back(o - c);
        }
        std::printf("leftovers=%d clean_ms=%.2f young_ms=%.2f young_added_ms=%.2f old_ms=%.2f "
                    "old_added_ms=%.2f old_left=%d\n",
                    kLeftovers, Median(cleanMs), Median(youngMs), Median(youngAdded), Median(oldMs),
                    Median(oldAdded), LeftoversIn(old));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv14_bench_settings_close: %s\n", e.what());
        return 1;
    }
    return 0;
}
