#include "ui/window_place_rule.h"

namespace orv14 {

bool PlatformTellsPlace(std::string_view platformName)
{
    // Qt's Wayland plugins are "wayland" and its variants ("wayland-egl", ...).
    return !platformName.starts_with("wayland");
}

Edges EdgesToWrite(std::string_view platformName, Edges window, Edges read)
{
    return PlatformTellsPlace(platformName) ? window : read;
}

} // namespace orv14
