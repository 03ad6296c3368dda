#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/window_placement.h"

using namespace orv14;

namespace {

const QSize kMinimum(200, 100);

QRect BoundsRect(SavedBounds b)
{
    return {b.left, b.top, b.width, b.height};
}

// A window of its own for each case, placed before it is first shown.
struct Placed {
    QWidget window;
    WindowPlacement& placement = *new WindowPlacement(window);
    Placed(WindowState state, SavedBounds saved)
    {
        window.setMinimumSize(kMinimum);
        placement.Apply(state, saved);
    }
};

} // namespace

// Until the window is shown the settings get back what was applied, as read, wherever the window
// had to be put; once it is on show, where it is.
TEST(WindowPlacement, PutWithinReachAndReadBackAsReadUntilShown)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        SavedBounds saved;
        QRect placed; // empty: anywhere wholly on the screen, at the saved size
    } rows[] = {
        {"on the screen", {30, 40, 300, 400}, {30, 40, 300, 400}},
        {"too small", {30, 40, 0, -5}, {30, 40, kMinimum.width(), kMinimum.height()}},
        {"off every screen", {-5000, -4000, 440, 580}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Placed p(WindowState::Normal, row.saved);
        const QRect placed(p.window.pos(), p.window.size());
        if (row.placed.isEmpty()) {
            EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
            EXPECT_EQ(placed.size(), QSize(row.saved.width, row.saved.height));
        } else {
            EXPECT_EQ(placed, row.placed);
        }
        EXPECT_EQ(p.placement.State(), WindowState::Normal);
        EXPECT_EQ(BoundsRect(p.placement.Bounds()), BoundsRect(row.saved));
        p.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
        EXPECT_EQ(BoundsRect(p.placement.Bounds()), p.window.frameGeometry());
    }
}

// A maximized start opens maximized and restores to the saved bounds; the state read back is the
// one the window is in.
TEST(WindowPlacement, MaximizedStartAndStatesReadBack)
{
    Placed p(WindowState::Maximized, {30, 40, 300, 400});
    EXPECT_EQ(p.placement.State(), WindowState::Maximized);
    p.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    EXPECT_TRUE(p.window.isMaximized());
    EXPECT_EQ(p.placement.State(), WindowState::Maximized);
    QSignalSpy placed(&p.placement, &WindowPlacement::Placed);
    p.window.showNormal();
    while (p.window.frameGeometry() != QRect(30, 40, 300, 400) && placed.wait()) { }
    EXPECT_EQ(p.window.frameGeometry(), QRect(30, 40, 300, 400)) << "restored to the saved bounds";
    EXPECT_EQ(p.placement.State(), WindowState::Normal);
    EXPECT_EQ(BoundsRect(p.placement.Bounds()), QRect(30, 40, 300, 400));
    p.window.showMinimized();
    EXPECT_EQ(p.placement.State(), WindowState::Minimized);
}
