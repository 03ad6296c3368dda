// Answer click to the next picture painted, in the real main window, against a plain swap of an
// already decoded pixmap in a label of the same size.
//
//   orv14_bench_click <question set folder> [questions]
//
// The window starts on the set (its settings file in a temporary program folder), waits until the
// worker has prepared the set, then clicks the right answer again and again. Each click is timed
// to the end of the event processing that painted the picture box; each swap likewise to its
// label's paint. Clicks and swaps alternate. Only clicks whose picture the worker had ready count
// towards the figure; clicks decoded on the spot (a picture shown before) are reported beside.
// Runs until `questions` ready clicks are timed (at most 400 clicks). The figure is the ratio of
// the medians; the time spent in the click handler itself is reported beside.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_window.h"
#include "picture/fit.h"
#include "picture/picture.h"

namespace {

using orv14::bench::Percentile;
using orv14::bench::WaitExposed;
using orv14::bench::WaitFor;
using Clock = std::chrono::steady_clock;

// Notes that a widget was sent a paint event.
class PaintWatch : public QObject {
    Q_OBJECT
public:
    explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Processes events until the watched widget has been painted; milliseconds since t0.
double UntilPainted(PaintWatch& watch, Clock::time_point t0)
{
    while (!watch.painted) {
        QApplication::processEvents(QEventLoop::AllEvents);
        if (Clock::now() - t0 > std::chrono::seconds(10)) {
            std::fprintf(stderr, "orv14_bench_click: no paint within 10 s\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <question set folder> [questions]\n", argv[0]);
        return 2;
    }
    std::string set = argv[1];
    if (set.back() != '/')
        set += '/';
    const int wanted = argc == 3 ? std::max(1, std::atoi(argv[2])) : 30;

    orv14::bench::BenchWindow bench(set);
    orv14::Torv14f1& window = bench.window();
    window.show();
    if (!WaitExposed(window, 30)) {
        std::fprintf(stderr, "orv14_bench_click: the window was never exposed\n");
        return 1;
    }
    if (!WaitFor([&] { return window.Pictures().Preparer().Idle(); }, 300)) {
        std::fprintf(stderr, "orv14_bench_click: the worker did not finish preparing the set\n");
        return 1;
    }
    const std::size_t prepared = window.Pictures().Preparer().ReadyCount();

    // The baseline: a label of the picture box's size and place in a window of the main window's
    // size beside it, swapping pixmaps made beforehand from the same pictures.
    const orv14::DesignedForm form(QStringLiteral("orv14f1"));
    const QRect bounds = form.Bounds();
    const QRect panel = form.Place(QStringLiteral("Panel1"));
    const QRect box = form.Place(QStringLiteral("Image1"));
    QWidget plain;
    plain.setGeometry(bounds.translated(bounds.width() + 20, 0));
    QLabel label(&plain);
    label.setGeometry(box.translated(panel.topLeft()));
    plain.show();
    WaitExposed(plain, 30);
    std::vector<QPixmap> pixmaps;
    orv14::DisplayRequest request;
    request.fit = orv14::FitRuleForBox(box.width(), box.height());
    for (const auto& entry : std::filesystem::directory_iterator(set)) {
        const orv14::DisplayPicture p = orv14::LoadForDisplay(entry.path().string(), request);
        if (p.ok)
            pixmaps.push_back(QPixmap::fromImage(p.image));
        if (pixmaps.size() == 8)
            break;
    }
    if (pixmaps.size() < 2) {
        std::fprintf(stderr, "orv14_bench_click: the set has too few pictures\n");
        return 1;
    }

    PaintWatch pictureWatch(bench.Control("Image1"));
    PaintWatch labelWatch(&label);
    std::vector<double> ready, onTheSpot, swaps, handlers;
    int clicks = 0;
    while (int(ready.size()) < wanted && clicks < 400) {
        ++clicks;
        const std::size_t before = window.Pictures().Preparer().ServedCount();
        auto* right = window.findChild<QPushButton*>(
            QString("buAns%1").arg(window.QuizState().CorrectSlot()));
        pictureWatch.painted = false;
        const auto t0 = Clock::now();
        right->click();
        const double handler = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double ms = UntilPainted(pictureWatch, t0);
        const bool wasReady = window.Pictures().Preparer().ServedCount() > before;
        (wasReady ? ready : onTheSpot).push_back(ms);
        if (wasReady)
            handlers.push_back(handler);

        labelWatch.painted = false;
        const auto t1 = Clock::now();
        label.setPixmap(pixmaps[std::size_t(clicks) % pixmaps.size()]);
        swaps.push_back(UntilPainted(labelWatch, t1));
    }
    bench.ReportBoxes("orv14_bench_click");
    std::vector<double> all = ready;
    all.insert(all.end(), onTheSpot.begin(), onTheSpot.end());
    const double swapMedian = Percentile(swaps, 50);
    std::printf("platform=%s prepared=%zu clicks=%d ready=%zu on_the_spot=%zu "
                "ready_median_ms=%.3f ready_p95_ms=%.3f ready_handler_median_ms=%.3f "
                "swap_median_ms=%.3f swap_p95_ms=%.3f ratio=%.3f "
                "all_median_ms=%.3f all_p95_ms=%.3f spot_median_ms=%.3f\n",
                qPrintable(QGuiApplication::platformName()), prepared, clicks, ready.size(),
                onTheSpot.size(), Percentile(ready, 50), Percentile(ready, 95),
                Percentile(handlers, 50), swapMedian, Percentile(swaps, 95),
                Percentile(ready, 50) / std::max(1e-6, swapMedian), Percentile(all, 50),
                Percentile(all, 95), Percentile(onTheSpot, 50));
    return int(ready.size()) < wanted ? 3 : 0;
}

#include "click.moc"
