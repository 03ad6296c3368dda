#pragma once
// The built-in question set: six plain pictures beside the program that stand in when no folder
// of the user's can be used. The quiz takes their names from here, and the build draws each file
// in its colour; packaging/CMakeLists.txt reads the file names from the lines below.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv14 {

struct BuiltInPicture {
    const char* file;
    std::uint32_t rgb; // 0xRRGGBB, the whole picture
};

inline constexpr std::array<BuiltInPicture, 6> kBuiltInPictures{{
    {"Black.bmp", 0x000000},
    {"Blue.bmp", 0x0000FF},
    {"Cyan.bmp", 0x00FFFF},
    {"Green.bmp", 0x008000},
    {"Magenta.bmp", 0xFF00FF},
    {"Red.bmp", 0xFF0000},
}};

// The names alone, in the order the quiz lists them.
inline constexpr std::array<const char*, kBuiltInPictures.size()> kBuiltInSet = [] {
    std::array<const char*, kBuiltInPictures.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = kBuiltInPictures[i].file;
    return names;
}();

} // namespace orv14
