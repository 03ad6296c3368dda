/*
 * Checks which edges are written for each platform name: the window's own on four of them, the
 * ones read earlier on the two Wayland names.
 */
#include <gtest/gtest.h>

#include "ui/window_place_rule.h"

using namespace orv14;

TEST(EdgesToWrite, TheWindowsWhereThePlatformTellsThemElseAsRead)
{
    const Edges window{-3, -30};
    const Edges read{333, 222};
    const struct {
        const char* platform;
        Edges expected;
    } cases[] = {
        {"xcb", window},       {"windows", window}, {"cocoa", window},
        {"offscreen", window}, {"wayland", read},   {"wayland-egl", read},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EdgesToWrite(c.platform, window, read), c.expected) << c.platform;
}
