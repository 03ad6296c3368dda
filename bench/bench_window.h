#pragma once
// What the window benchmarks share: the real main window over a temporary program folder whose
// settings name the question set, pictures fitted (or at their own size) and the window at the
// form's default bounds; scripted boxes stand in for the modal ones. And the waiting and the
// figures they all need.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/expected_texts.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"
#include "ui/application.h"
#include "ui/designed_form.h"
#include "ui/orv14u1.h"

namespace orv14::bench {

class BenchWindow {
public:
    // `workers`: the preparer's threads at each priority, 0 for the program's own count.
    explicit BenchWindow(std::string set, bool fitted = true, unsigned workers = 0)
        : fitted_(fitted)
    {
        if (set.empty() || set.back() != '/')
            set += '/';
        const QRect bounds = DesignedForm(QStringLiteral("orv14f1")).Bounds();
        programDir_.write("orv14ini.txt",
                          std::string("[Images]\nStretch=") + (fitted ? "Yes" : "No")
                              + "\n[Questions]\nWhere=" + set + "\n[WindowPosnEtc]\nLeft="
                              + std::to_string(bounds.x()) + "\nTop=" + std::to_string(bounds.y())
                              + "\nWidth=" + std::to_string(bounds.width()) + "\nHeight="
                              + std::to_string(bounds.height()) + "\nWinState=wsNormal\n");
        const std::string folder = programDir_.folder();
        StartedPictures pictures;
        pictures.preparer = std::make_unique<PicturePreparer>(workers);
        window_ = std::make_unique<Torv14f1>(
            Services{prompts_, random_, [folder] { return folder; }, "."}, application_, [] {},
            [] {}, std::move(pictures));
    }

    Torv14f1& window() { return *window_; }
    // A control of the window by its name in the form's design.
    QWidget* Control(const char* name) const
    {
        return window_->findChild<QWidget*>(QString::fromLatin1(name));
    }

    // A run shows no box; one that did is told of, as its figures are suspect.
    // A run shows no box but the one a start at their own size always shows; one that did is
    // told of, as its figures are suspect.
    void ReportBoxes(const char* program) const
    {
        std::vector<testing::RecordedBox> boxes = prompts_.boxes;
        if (!fitted_ && !boxes.empty() && boxes.front().text == testing::kExpectedLongStretchNotice)
            boxes.erase(boxes.begin());
        if (!boxes.empty())
            std::fprintf(stderr, "%s: %zu boxes were shown, the first: %s\n", program, boxes.size(),
                         boxes.front().text.c_str());
    }

private:
    bool fitted_;
    testing::TempDir programDir_;
    Application application_;
    testing::FakePrompts prompts_;
    testing::ScriptedRandom random_;
    std::unique_ptr<Torv14f1> window_;
};

// Serves events until `done`; false when `seconds` pass first.
inline bool WaitFor(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline bool WaitExposed(QWidget& widget, int seconds)
{
    return WaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); },
                   seconds);
}

// Nearest rank.
inline double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const std::size_t rank = std::size_t(std::max(1.0, std::ceil(p / 100.0 * double(v.size()))));
    return v[std::min(rank, v.size()) - 1];
}

} // namespace orv14::bench
