/*
 * Turns the ini file into a StoredSettings and back. ReadSettings starts from the struct's own
 * defaults and lays over them what the file gives; WriteSettings puts out one key at a time. Both
 * work from the kKeys and kBoundsKeys tables, so a key's section and name stand in one place for
 * reading and writing. Each call builds the path from the program folder it is given at that
 * moment.
 */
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

// A key of the file and what a file without it reads as.
struct Key {
    const char* section;
    const char* name;
    const char* missing = "";
};

constexpr const char* kWindowSection = "WindowPosnEtc";

// Every key of the file, in the order a new file lists them. The window's bounds are read as
// StoredSettings' own members when missing (the form's place, checked by a test).
struct Keys {
    // The key's name is the digit 1, so the file shows kNoteText as "1=You can run ...". It is
    // written at each close and not read back.
    Key note{"Please Note", "1"};
    Key left{kWindowSection, "Left"};
    Key top{kWindowSection, "Top"};
    Key width{kWindowSection, "Width"};
    Key height{kWindowSection, "Height"};
    Key state{kWindowSection, "WinState", "wsNormal"};
    Key stretch{"Images", "Stretch", "Yes"};
    Key where{"Questions", "Where", kFirstCall};
};
constexpr Keys kKeys;

constexpr const char* kNoteText = "You can run ORV14 with no ini file to rebuild a basic file";

// The bounds' keys beside the members they hold.
struct BoundsKey {
    // A reference into kKeys can stand in a constexpr table because kKeys has static storage.
    const Key& key;
    int StoredSettings::*value;
};
constexpr BoundsKey kBoundsKeys[] = {{kKeys.left, &StoredSettings::Left},
                                     {kKeys.top, &StoredSettings::Top},
                                     {kKeys.width, &StoredSettings::Width},
                                     {kKeys.height, &StoredSettings::Height}};

std::string ReadText(const IniFile& ini, const Key& key)
{
    return ini.ReadString(key.section, key.name, key.missing);
}

void WriteText(IniFile& ini, const Key& key, const std::string& value)
{
    ini.WriteString(key.section, key.name, value);
}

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

    // Only ASCII letters are folded: "yEs" becomes "YES" and passes, while "On" or an empty value
    // matches neither word and brings the notice. A missing key reads as "Yes" and stays silent.
    std::string stretch = UpperCase(ReadText(ini, kKeys.stretch));
    if (stretch != "YES" && stretch != "NO") {
        services.prompts.ShowMessage(kStretchNotice);
        stretch = "YES";
    }
    settings.StretchImages = stretch == "YES";

    // The member's present value goes in as the fallback, so a file without Left keeps 20.
    for (const BoundsKey& bound : kBoundsKeys)
        settings.*bound.value =
            ini.ReadInteger(bound.key.section, bound.key.name, settings.*bound.value);
    const std::string state = ReadText(ini, kKeys.state);
    // The match is exact, so "wsmaximized" and the sentence stored for a minimized window both
    // give Normal.
    settings.WindowState = state == "wsMaximized" ? WindowState::Maximized : WindowState::Normal;

    settings.QuestionFolder = ReadText(ini, kKeys.where);
    // The empty test has to come first, since back() on an empty string is undefined.
    if (settings.QuestionFolder.empty() || settings.QuestionFolder.back() != kPathSeparator)
        settings.QuestionFolder += kPathSeparator;
    return settings;
}

void WriteSettings(const Services& services, const StoredSettings& settings)
{
    IniFile ini(services.programFolder() + kSettingsFileName);

    WriteText(ini, kKeys.note, kNoteText);

    const WindowState state = settings.WindowState;
    if (state == WindowState::Normal) {
        // In the other states the bounds already in the file are left alone, so the last normal
        // place survives.
        for (const BoundsKey& bound : kBoundsKeys)
            ini.WriteInteger(bound.key.section, bound.key.name, settings.*bound.value);
    }
    const char* stateText = state == WindowState::Normal ? "wsNormal"
        : state == WindowState::Maximized                ? "wsMaximized"
                                                         : kMinimizedText;
    WriteText(ini, kKeys.state, stateText);

    WriteText(ini, kKeys.stretch, settings.StretchImages ? "Yes" : "No");
    WriteText(ini, kKeys.where, settings.QuestionFolder);
}

} // namespace orv14
