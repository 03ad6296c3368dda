// Answering at a pace, as a user does: from a real key press (XTEST) to the next picture arriving
// on the X server, in the real main window, from the moment it is first shown (the worker has not
// finished: nothing is waited for).
//
//   orv14_bench_pace <question set folder> <answers> <pace ms> [--natural] [--workers N]
//                    [--log FILE]
//
// A second thread, with its own X connection, presses the right answer's key ("1" to "3"), then
// waits for the picture panel's pixels to change (DAMAGE events, each checked by reading the
// panel back), then waits `pace` ms and answers again. A wait over 16 ms (one frame) is a miss:
// not ready (the picture was still being decoded) or late (it was ready). Prints the counts,
// median, p95 and the longest wait; how many answers showed their picture at its own size; how
// many distinct pictures the answers brought that had not been on show before, which are what
// had to be decoded. --natural: pictures at their own size (fitted otherwise); --workers: the
// preparer's threads at each priority; --log: the path of each picture shown, one a line, the
// start's first.

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QPushButton>
#include <QWindow>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "bench/bench_window.h"
#include "ui/picture_box.h"

namespace {

using orv14::bench::Percentile;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "orv14_bench_pace: %s\n", what);
    std::exit(1);
}

struct Panel {
    xcb_window_t window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class Driver {
public:
    explicit Driver(Panel panel) : panel_(panel)
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            Fail("no X connection");
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!damage || !damage->present)
            Fail("the X server has no DAMAGE");
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        damage_ = xcb_generate_id(c_);
        xcb_damage_create(c_, damage_, panel_.window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // The keys 1, 2 and 3.
        const xcb_setup_t* setup = xcb_get_setup(c_);
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_,
            xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                     std::uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        if (!map)
            Fail("no keyboard mapping");
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        for (int k = 0; k < 3; ++k)
            for (int code = setup->min_keycode; code <= setup->max_keycode && !keys_[k]; ++code)
                if (syms[(code - setup->min_keycode) * per] == xcb_keysym_t('1' + k))
                    keys_[k] = xcb_keycode_t(code);
        std::free(map);
        if (!keys_[0] || !keys_[1] || !keys_[2])
            Fail("no keys for 1, 2 and 3");
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, panel_.window, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
    ~Driver() { xcb_disconnect(c_); }

    std::vector<std::uint8_t> PanelPixels()
    {
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, panel_.window, std::int16_t(panel_.x),
                          std::int16_t(panel_.y), std::uint16_t(panel_.width),
                          std::uint16_t(panel_.height), ~0u),
            nullptr);
        std::vector<std::uint8_t> pixels;
        if (r) {
            const std::uint8_t* d = xcb_get_image_data(r);
            pixels.assign(d, d + xcb_get_image_data_length(r));
            std::free(r);
        }
        return pixels;
    }

    void Drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
    }

    // Presses and releases the key of `slot`; returns milliseconds until the panel no longer shows
    // `before`, or a negative value after 20 s.
    double AnswerAndWait(int slot, const std::vector<std::uint8_t>& before)
    {
        Drain();
        const auto t0 = Clock::now();
        xcb_test_fake_input(c_, XCB_KEY_PRESS, keys_[slot], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, keys_[slot], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        while (Clock::now() - t0 < std::chrono::seconds(20)) {
            bool touched = false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if ((e->response_type & 0x7F) == damageEvent_) {
                    const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                    const auto& a = d->area;
                    touched = touched
                        || (a.x < panel_.x + panel_.width && a.x + a.width > panel_.x
                            && a.y < panel_.y + panel_.height && a.y + a.height > panel_.y);
                }
                std::free(e);
            }
            if (touched && PanelPixels() != before)
                return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            poll(&fd, 1, 5);
        }
        return -1;
    }

private:
    Panel panel_;
    xcb_connection_t* c_ = nullptr;
    std::uint8_t damageEvent_ = 0;
    xcb_damage_damage_t damage_ = 0;
    xcb_keycode_t keys_[3] = {};
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    bool natural = false;
    unsigned workers = 0;
    std::string logPath;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--natural") == 0)
            natural = true;
        else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc)
            workers = unsigned(std::max(0, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
        else
            argc = 0;
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <question set folder> <answers> <pace ms> [--natural] "
                     "[--workers N] [--log FILE]\n",
                     argv[0]);
        return 2;
    }
    std::string set = argv[1];
    if (set.back() != '/')
        set += '/';
    const int answers = std::max(1, std::atoi(argv[2]));
    const int pace = std::max(0, std::atoi(argv[3]));

    orv14::bench::BenchWindow bench(set, !natural, workers);
    orv14::Torv14f1& window = bench.window();
    window.show();
    window.activateWindow();
    if (!orv14::bench::WaitExposed(window, 30))
        Fail("the window was never exposed");
    QWidget* panelWidget = bench.Control("Panel1");
    const QPoint at = panelWidget->mapTo(&window, QPoint(0, 0));
    const Panel panel{xcb_window_t(window.winId()), at.x(), at.y(), panelWidget->width(),
                      panelWidget->height()};

    const auto* box = qobject_cast<const orv14::PictureBox*>(bench.Control("Image1"));
    if (!box)
        Fail("the window has no picture box");
    // At its own size the box is the picture's size, which for a photo is larger than the panel.
    const auto atOwnSize = [&] {
        return !box->fitted() && box->width() > panel.width && box->height() > panel.height;
    };
    const auto shownPath = [&] {
        const orv14::Quiz& quiz = window.QuizState();
        return quiz.QuestionFolder() + quiz.ChoiceNames().at(quiz.CorrectSlot());
    };
    std::vector<std::string> shown{shownPath()};
    int ownSize = 0;

    std::vector<double> waits;
    std::vector<bool> wasReady;
    std::atomic<bool> finished{false};
    std::thread driver([&] {
        Driver d(panel);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the focus settles
        for (int i = 0; i < answers; ++i) {
            int slot = 0;
            std::size_t servedBefore = 0;
            QMetaObject::invokeMethod(
                &window,
                [&] {
                    slot = window.QuizState().CorrectSlot();
                    servedBefore = window.Pictures().Preparer().ServedCount();
                },
                Qt::BlockingQueuedConnection);
            const std::vector<std::uint8_t> before = d.PanelPixels();
            const double ms = d.AnswerAndWait(slot, before);
            if (ms < 0) {
                std::fprintf(stderr, "orv14_bench_pace: answer %d brought no new picture\n", i + 1);
                break;
            }
            waits.push_back(ms);
            // Tells a picture that was still being decoded from one that was ready and slow to
            // reach the screen.
            QMetaObject::invokeMethod(
                &window,
                [&] {
                    wasReady.push_back(window.Pictures().Preparer().ServedCount() > servedBefore);
                    shown.push_back(shownPath());
                    ownSize += atOwnSize();
                },
                Qt::BlockingQueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(pace));
        }
        finished = true;
        // Not quit(): that would ask to close the window, which asks the user first.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();

    bench.ReportBoxes("orv14_bench_pace");
    int misses = 0, missesAfterFirst = 0, notReadyAfterFirst = 0, lateAfterFirst = 0;
    std::string missList;
    for (std::size_t i = 0; i < waits.size(); ++i)
        if (waits[i] > 16.0) {
            ++misses;
            missesAfterFirst += i > 0;
            notReadyAfterFirst += i > 0 && !wasReady[i];
            lateAfterFirst += i > 0 && wasReady[i];
            char item[32];
            std::snprintf(item, sizeof item, "%s%zu:%.0f%s", missList.empty() ? "" : ",", i + 1,
                          waits[i], wasReady[i] ? "" : "w");
            missList += item;
        }
    // The pictures the answers brought that had not been on show before: a repeated one comes
    // from what is kept.
    const std::size_t distinct = std::set<std::string>(shown.begin(), shown.end()).size() - 1;
    if (!logPath.empty()) {
        std::ofstream log(logPath);
        for (const std::string& path : shown)
            log << path << '\n';
        if (!log)
            Fail("the log could not be written");
    }
    // missed: every wait over a frame as answer:ms, with w when the picture was not ready yet.
    std::printf("answers=%zu pace_ms=%d misses=%d misses_after_first=%d not_ready_after_first=%d "
                "late_after_first=%d median_ms=%.2f p95_ms=%.2f max_ms=%.2f first_ms=%.2f "
                "decodes=%zu distinct=%zu own_size=%d missed=%s\n",
                waits.size(), pace, misses, missesAfterFirst, notReadyAfterFirst, lateAfterFirst,
                Percentile(waits, 50), Percentile(waits, 95),
                waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()),
                waits.empty() ? 0.0 : waits[0], window.Pictures().Preparer().DecodeCount(),
                distinct, ownSize, missList.empty() ? "-" : missList.c_str());
    return int(waits.size()) == answers ? 0 : 3;
}
