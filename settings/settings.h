#pragma once
// The settings file "orv14ini.txt" beside the program: the fitting choice, the question folder
// and the main window's place, size and state, carried from one run to the next.

#include <string>

#include "platform/folders.h"
#include "platform/services.h"

namespace orv14 {

enum class WindowState { Normal, Minimized, Maximized };

inline constexpr const char* kSettingsFileName = "orv14ini.txt";

// What the file keeps. The window's members hold the defaults of a file without them.
struct StoredSettings {
    bool StretchImages = true;
    // Ends in the separator; kFirstCall with it when no folder was chosen yet.
    std::string QuestionFolder;
    // The main window's state, and its outer bounds in the normal state (any 32-bit values).
    orv14::WindowState WindowState = orv14::WindowState::Normal;
    int Left = 20;
    int Top = 60;
    int Width = 440;
    int Height = 580;
};

// Reads the file once at start-up. A missing or unreadable file gives the defaults; a bad
// "Stretch" value shows a notice and fits the pictures. Only "wsMaximized" starts maximized.
StoredSettings ReadSettings(const Services& services);

// Writes the file at a confirmed close; the bounds only in the normal state. A failing write
// raises "Unable to write to <path>"; the keys written before it stay written.
void WriteSettings(const Services& services, const StoredSettings& settings);

} // namespace orv14
