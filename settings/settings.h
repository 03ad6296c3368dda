#pragma once
// The settings file "orv14ini.txt" beside the program: the fitting choice, the question folder
// and the main window's place, size and state, carried from one run to the next.

#include <string>

#include "platform/folders.h"
#include "platform/services.h"

namespace orv14 {

enum class WindowState { Normal, Minimized, Maximized };

// The main window as the settings file sees it; the Qt main window implements it.
class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    virtual WindowState GetWindowState() const = 0;
    virtual int GetLeft() const = 0;
    virtual int GetTop() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWindowState(WindowState) = 0;
    virtual void SetLeft(int) = 0;
    virtual void SetTop(int) = 0;
    virtual void SetWidth(int) = 0;
    virtual void SetHeight(int) = 0;
};

inline constexpr const char* kSettingsFileName = "orv14ini.txt";

// What the file keeps for the quiz; the window's place, size and state go through the window.
struct StoredSettings {
    bool StretchImages = true;
    // Ends in the separator; kFirstCall with it when no folder was chosen yet.
    std::string QuestionFolder;
};

// Reads the file once at start-up and places the window. A missing or unreadable file gives the
// defaults; a bad "Stretch" value shows a notice and fits the pictures.
StoredSettings ReadSettings(const Services& services, SettingsWindow& window);

// Writes the file at a confirmed close. A failing write raises "Unable to write to <path>";
// the keys written before it stay written.
void WriteSettings(const Services& services, const SettingsWindow& window,
                   const StoredSettings& settings);

} // namespace orv14
