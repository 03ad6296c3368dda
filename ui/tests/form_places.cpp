// The forms' places for the end-to-end scripts, read from the forms as their Designer files make
// them:
//   orv14_form_places <form> [control]
// prints "left top width height" of the control (within its parent), or without a control the
// form's outer bounds on the screen (the main window's defaults).
#include <QApplication>
#include <cstdio>
#include <stdexcept>

#include "ui/designed_form.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <form> [control]\n", argv[0]);
        return 2;
    }
    const QString formName = QString::fromLocal8Bit(argv[1]);
    const QString control = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The forms are only built, never shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        const orv14::DesignedForm form(formName);
        const QRect place = control.isEmpty() ? form.Bounds() : form.Place(control);
        std::printf("%d %d %d %d\n", place.x(), place.y(), place.width(), place.height());
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
