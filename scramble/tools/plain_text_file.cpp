/*
 * Reads a text file into name and text pairs, one line at a time. Blank lines and lines starting
 * with # are skipped but still counted, so an error message gives the true line number. Every
 * failed check throws, so the caller gets either the whole list in file order or nothing.
 */
#include "scramble/tools/plain_text_file.h"

#include <fstream>
#include <set>
#include <stdexcept>

namespace orv14::scramblesource {

namespace {

bool IsIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::vector<PlainText> ReadPlainTexts(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read");

    std::vector<PlainText> texts;
    std::set<std::string> seen;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto fail = [&](const std::string& why) {
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + why);
        };
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;

        const auto blank = line.find(' ');
        // The first and the last quote bound the text, so quotes inside it need no escape: A "b"c"
        // gives b"c. A lone quote makes open and close equal and fails, while "" gives an empty
        // text.
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (blank == std::string::npos || open != blank + 1 || close == open
            || close + 1 != line.size())
            fail("expected: Name \"text\"");
        PlainText entry{line.substr(0, blank), line.substr(open + 1, close - open - 1)};
        if (!IsIdentifier(entry.name))
            fail("bad name '" + entry.name + "'");
        if (!seen.insert(entry.name).second)
            fail("name '" + entry.name + "' given twice");
        if (entry.text.size() > 255)
            fail("text longer than 255 characters");
        for (const char c : entry.text) {
            // Without the cast, byte 0xE9 would be reported as a negative number where char is
            // signed, not as 233.
            const auto code = static_cast<unsigned char>(c);
            if (code < 32 || code > 126)
                fail("character " + std::to_string(code) + " is outside printable ASCII");
        }
        texts.push_back(std::move(entry));
    }
    return texts;
}

} // namespace orv14::scramblesource
