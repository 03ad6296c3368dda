#pragma once
// The settings file "orv14ini.txt" beside the program: the fitting choice, the question folder
// and the main window's place, size and state, carried from one run to the next.

#include <string>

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
// The question folder a first run reads: no folder has been chosen yet.
inline constexpr const char* kFirstCall = "!!FirstCall";

// Reads the file once at start-up. A missing or unreadable file gives the defaults; a bad
// "Stretch" value shows a notice and fits the pictures.
void ReadSettings(const Services& services, SettingsWindow& window, bool& StretchImages,
                  std::string& QuestionFolder);

// Writes the file at a confirmed close. A failing write raises "Unable to write to <path>";
// the keys written before it stay written.
void WriteSettings(const Services& services, const SettingsWindow& window, bool StretchImages,
                   const std::string& QuestionFolder);

} // namespace orv14
