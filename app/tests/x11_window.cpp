// Asks the window manager, as a taskbar or pager would, to maximize, minimize or close a window:
// the requests that window managers agree on (EWMH and ICCCM), sent to the root window.
//
//   orv14_x11_window <window id> maximize|minimize|close
//
// The end-to-end test uses it for what a user does outside the program's own controls (the
// taskbar's close of a minimized window has no key or click that reaches it otherwise).

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/xcb_atom.h"

namespace {

using orv14::testing::Atom;

void Send(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
          std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0, std::uint32_t d3 = 0)
{
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = d3;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <window id> maximize|minimize|close\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const std::string what = argv[2];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot reach the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    constexpr std::uint32_t kFromPager = 2; // the source indication of a pager or taskbar
    if (what == "maximize") {
        constexpr std::uint32_t kAdd = 1;
        Send(c, root, window, Atom(c, "_NET_WM_STATE"), kAdd,
             Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"),
             kFromPager);
    } else if (what == "minimize") {
        constexpr std::uint32_t kIconicState = 3;
        Send(c, root, window, Atom(c, "WM_CHANGE_STATE"), kIconicState);
    } else if (what == "close") {
        Send(c, root, window, Atom(c, "_NET_CLOSE_WINDOW"), XCB_CURRENT_TIME, kFromPager);
    } else {
        std::fprintf(stderr, "unknown request %s\n", what.c_str());
        xcb_disconnect(c);
        return 2;
    }
    // A round trip, so the server has handled the request before the connection goes: a request
    // still in the server's buffer when it sees the connection close may be dropped.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}
