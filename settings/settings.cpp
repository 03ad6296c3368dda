#include "settings.h"

#include "platform/folders.h"
#include "platform/inifile.h"

namespace orv14 {

namespace {

constexpr const char* kStretchNotice =
    "In ini file, only \"Yes\" or \"No\" allowed as values for \"Stretch\" key in \"Images\" "
    "section."
    "\r\r"
    "Application  will initialize as if ini file had [Stretch] Images=Yes";

constexpr const char* kMinimizedText =
    "(Will restart in state \"normal\"... only that or maximized are allowed by the application .";

std::string UpperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

StoredSettings ReadSettings(const Services& services, SettingsWindow& window)
{
    StoredSettings settings;
    const IniFile ini(services.programFolder() + kSettingsFileName);

    std::string stretch = UpperCase(ini.ReadString("Images", "Stretch", "Yes"));
    if (stretch != "YES" && stretch != "NO") {
        services.prompts.ShowMessage(kStretchNotice);
        stretch = "YES";
    }
    settings.StretchImages = stretch == "YES";

    const int left = ini.ReadInteger("WindowPosnEtc", "Left", 20);
    const int top = ini.ReadInteger("WindowPosnEtc", "Top", 60);
    const int width = ini.ReadInteger("WindowPosnEtc", "Width", 440);
    const int height = ini.ReadInteger("WindowPosnEtc", "Height", 580);
    const std::string state = ini.ReadString("WindowPosnEtc", "WinState", "wsNormal");
    window.SetWindowState(state == "wsMaximized" ? WindowState::Maximized : WindowState::Normal);
    window.SetLeft(left);
    window.SetTop(top);
    window.SetWidth(width);
    window.SetHeight(height);

    settings.QuestionFolder = ini.ReadString("Questions", "Where", kFirstCall);
    if (settings.QuestionFolder.empty() || settings.QuestionFolder.back() != kPathSeparator)
        settings.QuestionFolder += kPathSeparator;
    return settings;
}

void WriteSettings(const Services& services, const SettingsWindow& window,
                   const StoredSettings& settings)
{
    IniFile ini(services.programFolder() + kSettingsFileName);

    ini.WriteString("Please Note", "1",
                    "You can run ORV14 with no ini file to rebuild a basic file");

    const WindowState state = window.GetWindowState();
    if (state == WindowState::Normal) {
        ini.WriteInteger("WindowPosnEtc", "Left", window.GetLeft());
        ini.WriteInteger("WindowPosnEtc", "Top", window.GetTop());
        ini.WriteInteger("WindowPosnEtc", "Width", window.GetWidth());
        ini.WriteInteger("WindowPosnEtc", "Height", window.GetHeight());
    }
    const char* stateText = state == WindowState::Normal ? "wsNormal"
        : state == WindowState::Maximized                ? "wsMaximized"
                                                         : kMinimizedText;
    ini.WriteString("WindowPosnEtc", "WinState", stateText);

    ini.WriteString("Images", "Stretch", settings.StretchImages ? "Yes" : "No");
    ini.WriteString("Questions", "Where", settings.QuestionFolder);
}

} // namespace orv14
