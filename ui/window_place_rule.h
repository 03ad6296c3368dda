#pragma once
// Where the window system cannot tell a window where it is (a Wayland client is never told, nor
// can it choose), the edges written to the settings are those that were read, so the next start
// on a desktop that can place windows still opens where the user left it.

#include <string_view>

namespace orv14 {

struct Edges {
    int left = 0;
    int top = 0;
    bool operator==(const Edges&) const = default;
};

bool PlatformTellsPlace(std::string_view platformName);

// The edges to write: the window's where the platform tells them, else as read.
Edges EdgesToWrite(std::string_view platformName, Edges window, Edges read);

} // namespace orv14
