// Start-up time: from starting a program to the first map of its window on the X server, for the
// quiz program and for an empty Qt window of the same build, run in turn.
//
//   orv14_bench_startup <runs> --prog <argv...> --base <argv...>
//
// Needs DISPLAY. Watches the root window for maps (no window manager: top-level windows are its
// children) and takes the first window whose _NET_WM_PID is the started program's. The program is
// then ended with SIGTERM.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/xcb_atom.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using orv14::testing::Atom;

std::int64_t WindowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::int64_t pid = -1;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        pid = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return pid;
}

// Milliseconds from the start of argv to its window's first map; negative when it never came.
double TimeToMap(xcb_connection_t* c, xcb_atom_t pidAtom, const std::vector<std::string>& args)
{
    // Whatever the last run left behind is not this run's.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "orv14_bench_startup: cannot run %s\n", argv[0]);
        std::exit(1);
    }
    double ms = -1;
    const int fd = xcb_get_file_descriptor(c);
    while (ms < 0 && Clock::now() - t0 < std::chrono::seconds(60)) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            if (xcb_connection_has_error(c))
                break;
            continue;
        }
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto t1 = Clock::now();
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (!m->override_redirect && WindowPid(c, m->window, pidAtom) == pid)
                ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        }
        std::free(e);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> prog, base, *into = nullptr;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <runs> --prog <argv...> --base <argv...>\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prog") == 0)
            into = &prog;
        else if (std::strcmp(argv[i], "--base") == 0)
            into = &base;
        else if (into)
            into->push_back(argv[i]);
    }
    if (prog.empty() || base.empty()) {
        std::fprintf(stderr, "orv14_bench_startup: --prog and --base are both needed\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "orv14_bench_startup: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t ck =
        xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* err = xcb_request_check(c, ck)) {
        std::fprintf(stderr, "orv14_bench_startup: cannot watch the root window\n");
        std::free(err);
        return 1;
    }
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");

    // One run of each first: the libraries and fonts come into the page cache.
    TimeToMap(c, pidAtom, base);
    TimeToMap(c, pidAtom, prog);
    std::vector<double> progMs, baseMs, ratios;
    for (int i = 0; i < runs; ++i) {
        const double b = TimeToMap(c, pidAtom, base);
        const double p = TimeToMap(c, pidAtom, prog);
        if (b < 0 || p < 0) {
            std::fprintf(stderr, "orv14_bench_startup: a window did not appear\n");
            return 1;
        }
        baseMs.push_back(b);
        progMs.push_back(p);
        ratios.push_back(p / b);
    }
    std::printf("prog_ms=%.1f base_ms=%.1f ratio=%.3f ratio_min=%.3f ratio_max=%.3f\n",
                Median(progMs), Median(baseMs), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    xcb_disconnect(c);
    return 0;
}
