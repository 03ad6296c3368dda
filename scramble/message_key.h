#pragma once
// The key's value, shared by the library and the build-time tool that prepares the stored texts.
// Changing it re-scrambles every stored text at the next build.

#include <string_view>

namespace orv14::detail {
inline constexpr std::string_view kMessageKeyValue = "rotb4C1pf6QPox3xjCXYCCkkexhjxI8dpXDd";
}
