#pragma once
// What the program keeps about itself beside its windows: the title that notices carry and the
// help file's name.

#include <string>

namespace orv14 {

struct Application {
    std::string Title;
    std::string HelpFile;
};

} // namespace orv14
