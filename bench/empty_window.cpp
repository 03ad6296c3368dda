// The start-up baseline: a bare Qt window of the main window's size, from the same build, shown.
//
//   orv14_bench_empty_window <left> <top> <width> <height>
//
// The bounds are the main form's, which the caller reads from the form: building the form here
// would time more than an empty window. Prints what it shows, for the caller to check that it
// was bare: its children and its size.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <left> <top> <width> <height>\n", argv[0]);
        return 2;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                       std::atoi(argv[4]));
    // Told before it is shown: the window is ended by a signal as soon as it is mapped.
    std::printf("empty_window children=%lld size=%dx%d\n",
                static_cast<long long>(window.findChildren<QObject*>().size()), window.width(),
                window.height());
    std::fflush(stdout);
    window.show();
    return app.exec();
}
