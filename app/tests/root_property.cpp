// Publishes a file's bytes as an 8-bit CARDINAL property of the root window, or deletes it, as a
// desktop's colour service publishes the screen's colour profile.
//
//   orv14_root_property set <name> <file>
//   orv14_root_property delete <name>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/xcb_atom.h"

int main(int argc, char** argv)
{
    const bool set = argc == 4 && std::strcmp(argv[1], "set") == 0;
    if (!set && !(argc == 3 && std::strcmp(argv[1], "delete") == 0)) {
        std::fprintf(stderr, "usage: %s set <name> <file> | delete <name>\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t name = orv14::testing::Atom(c, argv[2]);
    xcb_void_cookie_t done;
    if (set) {
        std::ifstream in(argv[3], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[3]);
            return 1;
        }
        done = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, name, XCB_ATOM_CARDINAL,
                                           8, std::uint32_t(bytes.size()), bytes.data());
    } else {
        done = xcb_delete_property_checked(c, root, name);
    }
    xcb_generic_error_t* error = xcb_request_check(c, done);
    const int status = error ? 1 : 0;
    std::free(error);
    xcb_disconnect(c);
    return status;
}
