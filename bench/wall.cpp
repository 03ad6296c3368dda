// Paired wall-clock comparison of our load with a reference tool, run back to back so that both
// see the same machine state.
//
//   orv14_bench_wall <pairs> --ours <argv...> --ref <argv...> --base <argv...>
//
// --ours runs orv14_bench_load, which reports the load's own time. --ref is the reference tool
// (djpeg, cat) on the same file; its process start and exit are taken off by --base, the same
// tool on an empty or tiny file, so that both sides count the work on the picture alone. Each
// pair gives ours / (ref - median base); the median of those is the paired ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double ms = 0;
    std::string out;
};

// Runs argv to its end; stdout is kept when `capture`, dropped otherwise.
Run Spawn(const std::vector<std::string>& args, bool capture)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        if (pipe(pipefd) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipefd[0]);
        posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    Run run;
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "orv14_bench_wall: cannot run %s\n", argv[0]);
        std::exit(1);
    }
    if (capture) {
        close(pipefd[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0)
            run.out.append(buffer, std::size_t(n));
        close(pipefd[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "orv14_bench_wall: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The load's own time from orv14_bench_load's "ns=" figure (the last one when it repeated).
double OursMs(const std::string& out)
{
    const auto at = out.find("ns=");
    if (at == std::string::npos) {
        std::fprintf(stderr, "orv14_bench_wall: unexpected output: %s\n", out.c_str());
        std::exit(1);
    }
    const auto last = out.find_last_of(",=");
    return std::strtod(out.c_str() + last + 1, nullptr) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> ours, ref, base, *into = nullptr;
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <pairs> --ours <argv...> --ref <argv...> --base <argv...>\n",
                     argv[0]);
        return 2;
    }
    const int pairs = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ours") == 0)
            into = &ours;
        else if (std::strcmp(argv[i], "--ref") == 0)
            into = &ref;
        else if (std::strcmp(argv[i], "--base") == 0)
            into = &base;
        else if (into)
            into->push_back(argv[i]);
    }
    if (ours.empty() || ref.empty() || base.empty()) {
        std::fprintf(stderr, "orv14_bench_wall: --ours, --ref and --base are all needed\n");
        return 2;
    }
    // Warm the page cache and the tools' own files first.
    for (int i = 0; i < 2; ++i) {
        Spawn(base, false);
        Spawn(ref, false);
        Spawn(ours, true);
    }
    std::vector<double> baseMs, refMs, oursMs;
    for (int i = 0; i < pairs; ++i) {
        baseMs.push_back(Spawn(base, false).ms);
        refMs.push_back(Spawn(ref, false).ms);
        oursMs.push_back(OursMs(Spawn(ours, true).out));
    }
    const double start = Median(baseMs);
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i)
        ratios.push_back(oursMs[std::size_t(i)] / std::max(0.01, refMs[std::size_t(i)] - start));
    std::vector<double> work;
    for (double r : refMs)
        work.push_back(r - start);
    std::printf(
        "ours_ms=%.2f ref_ms=%.2f ref_start_ms=%.2f ratio=%.3f ratio_min=%.3f ratio_max=%.3f\n",
        Median(oursMs), Median(work), start, Median(ratios),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
