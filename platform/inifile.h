#pragma once
// INI files with the private-profile behaviour the settings rely on: a missing key, section or
// file gives the default, names match without regard to ASCII letter case, and a write changes
// only the line it writes. Every operation works on the file as it is on disk at that moment.

#include <cstddef>
#include <optional>
#include <string>

namespace orv14 {

// The longest value a read returns; longer values are cut.
inline constexpr std::size_t kIniMaxValueLength = 2047;

// The text layer, on the file's bytes. Kept apart from the file so it can be checked on its own.
namespace ini {

// The stored value of the first matching key in the first matching section, with blanks around
// it and one matching pair of enclosing quotes removed; nothing when key or section is missing.
std::optional<std::string> Lookup(const std::string& text, const std::string& section,
                                  const std::string& key);

// The text with the key set to the value: replaced where it stands, else added after the
// section's last entry, else added with its section at the end. All other lines keep their
// bytes; new lines take the line end the text already uses (LF when it has none).
std::string WithValue(const std::string& text, const std::string& section,
                      const std::string& key, const std::string& value);

// A signed 32-bit decimal number, or hexadecimal after "$", "0x" or "0X"; nothing otherwise.
std::optional<int> ParseInteger(const std::string& text);

} // namespace ini

class IniFile {
public:
    explicit IniFile(std::string fullPath);

    const std::string& FileName() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;

    // Each write re-reads the file and replaces it in one step, so a failure at any point leaves
    // the old file whole. A failure raises "Unable to write to <full path>".
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

private:
    std::string path_;
};

} // namespace orv14
