#pragma once
// What the engine and the settings reach of the platform, bundled so tests can swap parts.

#include <functional>
#include <string>

#include "prompts.h"
#include "random.h"

namespace orv14 {

struct Services {
    Prompts& prompts;
    RandomSource& random;
    // The program's folder, ending in the separator. Asked afresh at every use.
    std::function<std::string()> programFolder;
    // The user's decimal separator, for the percentage.
    std::string decimalSeparator = ".";
};

} // namespace orv14
