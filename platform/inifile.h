#pragma once
// INI files with the private-profile behaviour the settings rely on, read as Windows' own
// private-profile functions read them: a missing key, section or file gives the default, names
// match without regard to ASCII letter case, and a write changes only the line it writes. Every
// operation works on the file as it is on disk at that moment.
//
// Text: a file is 8-bit text (the program's byte strings, UTF-8 on this platform, with or without
// a UTF-8 byte order mark), or UTF-16 when it starts with a UTF-16 byte order mark (little or big
// endian), as Windows' editors save "Unicode" files. A UTF-16 file is read as Unicode and written
// back in UTF-16 of the same byte order, with its line ends; every line that is not written keeps
// its bytes. Between a UTF-16 file and the program, values and names are UTF-8, so a value reaches
// the program as the same bytes that an 8-bit file holding the same text would give. Bytes of a
// program text that are not well-formed UTF-8 (a folder name in another encoding) are stored as the
// lone code units U+DC80 to U+DCFF and read back as the same bytes; any other lone surrogate in a
// file reads as U+FFFD, as Windows' own UTF-8 conversion does.
//
// Lines: the blanks that are trimmed are space, tab, vertical tab and form feed. A line whose
// first character (after blanks) is "[" is a section header: its name runs to the first "]", or
// to the end of the line when there is none, blanks removed. Lines starting with ";" or "#" are
// comments. An entry is a line with "=" after a non-empty key. Section and key names that a
// caller passes are trimmed of the same blanks.

#include <cstddef>
#include <optional>
#include <string>

namespace orv14 {

// The longest value a read returns, in bytes of the program's text; longer values are cut.
inline constexpr std::size_t kIniMaxValueLength = 2047;

// The text layer, on the file's bytes. Kept apart from the file so it can be checked on its own.
namespace ini {

// The stored value of the first matching key in the first matching section, with blanks around
// it and one matching pair of enclosing quotes removed; nothing when key or section is missing.
std::optional<std::string> Lookup(const std::string& text, const std::string& section,
                                  const std::string& key);

// The text with the key set to the value: replaced where it stands, else added after the
// section's last entry, else added with its section at the end. All other lines keep their
// bytes; new lines take the line end and the encoding the text already uses (LF when it has no
// line end). When the key already reads as the value, the text is returned as it is.
std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value);

// A signed 32-bit decimal number, or hexadecimal after "$", "0x" or "0X"; nothing otherwise.
std::optional<int> ParseInteger(const std::string& text);

} // namespace ini

class IniFile {
public:
    // Opening finishes a rewrite in place of this file that a kill or an error cut short.
    explicit IniFile(std::string fullPath);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;

    // Each write re-reads the file. A key that already reads as the value is not written, and the
    // file is left alone. Otherwise the file is replaced in one step, so a failure at any point
    // leaves the old file whole; when its folder forbids that but the file itself may be written,
    // the file is rewritten in place from the changed line on, then synced, behind a record in the
    // user's state folder with which the next opening finishes a rewrite cut short (no record, no
    // rewrite). A failure raises "Unable to write to <full path>". The first write also removes
    // what killed writes left beside the file, so one save (one IniFile) does that once.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

private:
    std::string path_;
    bool tidied_ = false;
};

} // namespace orv14
