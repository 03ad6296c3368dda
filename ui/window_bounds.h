#pragma once
// Where the main window opens from its saved outer bounds: as saved while it can be seen and
// reached, otherwise within the least change that makes it so.

#include <QRect>
#include <QSize>
#include <vector>

namespace orv14 {

// The saved outer bounds, as read: any 32-bit values.
struct SavedBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The height of the strip along a frame's top edge by which a window is taken hold of (its title
// bar), and how much of its width must be on a screen for that.
inline constexpr int kTitleBarHeight = 20;
inline constexpr int kTitleBarGrip = 64;

// A size below `minimum` takes the minimum and one above the work area of the window's screen
// takes the work area; a window whose title bar cannot be taken hold of on any screen, or whose
// size had to be cut, is moved as little as brings its whole frame onto that screen. The window's
// screen is the one it covers most, or else the nearest. Without screens only the minimum applies.
QRect ReachableBounds(SavedBounds saved, QSize minimum, const std::vector<QRect>& workAreas);

} // namespace orv14
