// libFuzzer target for the INI text layer. Input: one byte picks the key, one byte gives the
// length of the value to write, then the value, then the file's bytes.
// Beyond "no crash", it checks what the settings rely on: the written value reads back, no
// other key changes its value, and writing the same value again changes nothing.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/inifile.h"

namespace {

struct Name {
    const char* section;
    const char* key;
};

constexpr Name kNames[] = {
    {"Please Note", "1"},      {"WindowPosnEtc", "Left"}, {"WindowPosnEtc", "Top"},
    {"WindowPosnEtc", "Width"}, {"WindowPosnEtc", "Height"}, {"WindowPosnEtc", "WinState"},
    {"Images", "Stretch"},     {"Questions", "Where"},    {"windowposnetc", "LEFT"},
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

bool SameAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Name& target = kNames[data[0] % kNameCount];
    const std::size_t valueLength = std::min<std::size_t>(data[1], size - 2);
    const std::string value(reinterpret_cast<const char*>(data + 2), valueLength);
    const std::string text(reinterpret_cast<const char*>(data + 2 + valueLength), size - 2 - valueLength);

    for (const Name& name : kNames) {
        if (const auto stored = orv14::ini::Lookup(text, name.section, name.key)) {
            Check(stored->size() <= orv14::kIniMaxValueLength);
            (void)orv14::ini::ParseInteger(*stored);
        }
    }

    const std::string written = orv14::ini::WithValue(text, target.section, target.key, value);
    const std::string expected = value.substr(0, value.find_first_of("\r\n"));
    for (const Name& name : kNames) {
        const auto after = orv14::ini::Lookup(written, name.section, name.key);
        if (SameAscii(name.section, target.section) && SameAscii(name.key, target.key))
            Check(after == expected);
        else
            Check(after == orv14::ini::Lookup(text, name.section, name.key));
    }
    Check(orv14::ini::WithValue(written, target.section, target.key, value) == written);
    return 0;
}
