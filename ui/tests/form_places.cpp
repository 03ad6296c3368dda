// The forms' places for the end-to-end scripts, from the forms' description:
//   orv14_form_places <form> [control]
// prints "left top width height" of the control (within its parent), or without a control the
// form's outer bounds on the screen (the main window's defaults).
#include <cstdio>

#include "ui/form_layout.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <form> [control]\n", argv[0]);
        return 2;
    }
    const orv14::FormLayout* form = orv14::FindForm(argv[1]);
    if (!form) {
        std::fprintf(stderr, "%s: no form %s\n", argv[0], argv[1]);
        return 1;
    }
    orv14::Place place = form->bounds;
    if (argc == 3) {
        const orv14::FormControl* control = orv14::FindControl(*form, argv[2]);
        if (!control) {
            std::fprintf(stderr, "%s: no control %s on %s\n", argv[0], argv[2], argv[1]);
            return 1;
        }
        place = control->place;
    }
    std::printf("%d %d %d %d\n", place.left, place.top, place.width, place.height);
    return 0;
}
