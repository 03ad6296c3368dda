// libFuzzer target for the INI text layer. Input: one byte picks the key, one byte gives the
// length of the value to write, then the value, then the file's bytes.
// Beyond "no crash", it checks what the settings rely on: the written value reads back, no
// other key changes its value, and writing the same value again changes nothing. When the file's
// bytes are well-formed UTF-8, the same text saved as UTF-16 (either byte order, with its mark)
// must read the same values and pass the same checks.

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
    {"Please Note", "1"},         {"WindowPosnEtc", "Left"},   {"WindowPosnEtc", "Top"},
    {"WindowPosnEtc", "Width"},   {"WindowPosnEtc", "Height"}, {"WindowPosnEtc", "WinState"},
    {"Images", "Stretch"},        {"Questions", "Where"},      {"windowposnetc", "LEFT"},
    {" Images\t", "\vStretch\f"}, // names given with blanks are trimmed
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::string Trimmed(std::string s)
{
    const char* blanks = " \t\v\f";
    s.erase(0, s.find_first_not_of(blanks));
    s.erase(s.find_last_not_of(blanks) + 1);
    return s;
}

bool SameAscii(std::string a, std::string b)
{
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The checks on one file's text.
void CheckText(const std::string& text, const Name& target, const std::string& value)
{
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
}

// Well-formed UTF-8 as UTF-16 code units; nothing when it is not well-formed.
bool ToUtf16(const std::string& s, std::u16string& out)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t c;
        if (b < 0x80)
            n = 1, c = b;
        else if (b >= 0xC2 && b <= 0xDF)
            n = 2, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 3, c = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            n = 4, c = b & 0x07;
        else
            return false;
        if (s.size() - i < n)
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return true;
}

std::string Utf16File(const std::u16string& units, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Name& target = kNames[data[0] % kNameCount];
    const std::size_t valueLength = std::min<std::size_t>(data[1], size - 2);
    const std::string value(reinterpret_cast<const char*>(data + 2), valueLength);
    const std::string text(reinterpret_cast<const char*>(data + 2 + valueLength),
                           size - 2 - valueLength);

    CheckText(text, target, value);

    // The same text as a Windows editor's "Unicode" file reads the same values.
    std::u16string units;
    if (!text.starts_with("\xEF\xBB\xBF") && ToUtf16(text, units)) {
        for (const bool bigEndian : {false, true}) {
            const std::string wide = Utf16File(units, bigEndian);
            for (const Name& name : kNames)
                Check(orv14::ini::Lookup(wide, name.section, name.key)
                      == orv14::ini::Lookup(text, name.section, name.key));
            CheckText(wide, target, value);
        }
    }
    return 0;
}
