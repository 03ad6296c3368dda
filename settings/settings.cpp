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

StoredSettings ReadSettings(const Services& services)
{
    StoredSettings settings;
    const IniFile ini(services.programFolder() + kSettingsFileName);

    std::string stretch = UpperCase(ini.ReadString("Images", "Stretch", "Yes"));
    if (stretch != "YES" && stretch != "NO") {
        services.prompts.ShowMessage(kStretchNotice);
        stretch = "YES";
    }
    settings.StretchImages = stretch == "YES";

    settings.Left = ini.ReadInteger("WindowPosnEtc", "Left", settings.Left);
    settings.Top = ini.ReadInteger("WindowPosnEtc", "Top", settings.Top);
    settings.Width = ini.ReadInteger("WindowPosnEtc", "Width", settings.Width);
    settings.Height = ini.ReadInteger("WindowPosnEtc", "Height", settings.Height);
    const std::string state = ini.ReadString("WindowPosnEtc", "WinState", "wsNormal");
    settings.WindowState = state == "wsMaximized" ? WindowState::Maximized : WindowState::Normal;

    settings.QuestionFolder = ini.ReadString("Questions", "Where", kFirstCall);
    if (settings.QuestionFolder.empty() || settings.QuestionFolder.back() != kPathSeparator)
        settings.QuestionFolder += kPathSeparator;
    return settings;
}

void WriteSettings(const Services& services, const StoredSettings& settings)
{
    IniFile ini(services.programFolder() + kSettingsFileName);

    ini.WriteString("Please Note", "1",
                    "You can run ORV14 with no ini file to rebuild a basic file");

    const WindowState state = settings.WindowState;
    if (state == WindowState::Normal) {
        ini.WriteInteger("WindowPosnEtc", "Left", settings.Left);
        ini.WriteInteger("WindowPosnEtc", "Top", settings.Top);
        ini.WriteInteger("WindowPosnEtc", "Width", settings.Width);
        ini.WriteInteger("WindowPosnEtc", "Height", settings.Height);
    }
    const char* stateText = state == WindowState::Normal ? "wsNormal"
        : state == WindowState::Maximized                ? "wsMaximized"
                                                         : kMinimizedText;
    ini.WriteString("WindowPosnEtc", "WinState", stateText);

    ini.WriteString("Images", "Stretch", settings.StretchImages ? "Yes" : "No");
    ini.WriteString("Questions", "Where", settings.QuestionFolder);
}

} // namespace orv14
