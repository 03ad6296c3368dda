/*
 * Turns saved window bounds into a rectangle that can still be taken hold of on the present
 * screens. The size is raised to the minimum, a home screen is picked for it and the size is cut
 * to that screen. The position changes only if something was cut or too little of the title bar
 * shows.
 */
#include "ui/window_bounds.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orv14 {

namespace {

// Edges in 64 bits: saved values near the 32-bit limits overflow a QRect.
struct Box {
    std::int64_t left, top, width, height;
    // One past the last pixel, unlike QRect::right(), so touching boxes overlap by 0.
    std::int64_t right() const { return left + width; }
    std::int64_t bottom() const { return top + height; }
};

Box FromRect(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1)
{
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

std::int64_t Gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1)
{
    // At most one difference is positive; spans that touch or overlap give 0.
    return std::max<std::int64_t>({0, b0 - a1, a0 - b1});
}

// The screen the window covers most, or else the one nearest to it.
const QRect& ScreenOf(const Box& w, const std::vector<QRect>& areas)
{
    // Needs at least one area; ReachableBounds returns early when there is none.
    const QRect* best = &areas.front();
    std::int64_t bestCover = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const QRect& r : areas) {
        const Box a = FromRect(r);
        const std::int64_t cover = Overlap(w.left, w.right(), a.left, a.right())
            * Overlap(w.top, w.bottom(), a.top, a.bottom());
        if (cover > bestCover) {
            best = &r;
            bestCover = cover;
        }
        // Once a screen is covered, distance no longer counts.
        if (bestCover > 0)
            continue;
        const double dx = static_cast<double>(Gap(w.left, w.right(), a.left, a.right()));
        const double dy = static_cast<double>(Gap(w.top, w.bottom(), a.top, a.bottom()));
        const auto distance = static_cast<std::int64_t>(dx * dx + dy * dy);
        if (distance < bestDistance) {
            best = &r;
            bestDistance = distance;
        }
    }
    return *best;
}

bool TitleBarReachable(const Box& w, const std::vector<QRect>& areas)
{
    const std::int64_t barHeight = std::min<std::int64_t>(kTitleBarHeight, w.height);
    // Added up over the screens: a 440 wide window at -200 across two monitors has 200 + 240
    // pixels in view.
    std::int64_t onScreen = 0;
    for (const QRect& r : areas) {
        const Box a = FromRect(r);
        // Half the bar's height is enough to take hold of it.
        if (2 * Overlap(w.top, w.top + barHeight, a.top, a.bottom()) >= barHeight)
            onScreen += Overlap(w.left, w.right(), a.left, a.right());
    }
    // A window narrower than the grip must show its whole width. The first test keeps a width of 0
    // from passing.
    return onScreen > 0 && onScreen >= std::min<std::int64_t>(kTitleBarGrip, w.width);
}

std::int64_t KeepWithin(std::int64_t start, std::int64_t length, std::int64_t areaStart,
                        std::int64_t areaLength)
{
    // The length must not exceed the area's, or the upper limit falls below the lower one, which
    // std::clamp does not allow. The cuts in ReachableBounds see to that.
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QRect ReachableBounds(SavedBounds saved, QSize minimum, const std::vector<QRect>& workAreas)
{
    Box w{saved.left, saved.top, std::max(saved.width, minimum.width()),
          std::max(saved.height, minimum.height())};
    if (workAreas.empty())
        return QRect(saved.left, saved.top, static_cast<int>(w.width), static_cast<int>(w.height));
    const Box area = FromRect(ScreenOf(w, workAreas));
    bool cut = false;
    if (w.width > area.width) {
        w.width = area.width;
        cut = true;
    }
    if (w.height > area.height) {
        w.height = area.height;
        cut = true;
    }
    // A cut window is moved even if its bar is in reach: at left 20 and cut to 1280 it would still
    // stick out by 20.
    if (cut || !TitleBarReachable(w, workAreas)) {
        w.left = KeepWithin(w.left, w.width, area.left, area.width);
        w.top = KeepWithin(w.top, w.height, area.top, area.height);
    }
    return QRect(static_cast<int>(w.left), static_cast<int>(w.top), static_cast<int>(w.width),
                 static_cast<int>(w.height));
}

} // namespace orv14
