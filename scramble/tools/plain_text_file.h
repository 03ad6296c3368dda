#pragma once
// Reader of scramble/plain_texts.txt, the plain wording behind the stored texts. Used by the
// build-time tool and by the tests only; never linked into the program.

#include <string>
#include <vector>

namespace orv14::scramblesource {

struct PlainText {
    std::string name; // a C++ identifier: the name of the stored text
    std::string text; // printable ASCII, at most 255 characters
};

// Throws std::runtime_error naming the file and line of the first fault: a missing file, a
// line that is not `Name "text"`, a bad name, a repeated name, a character outside 32..126 or
// a text longer than 255.
std::vector<PlainText> ReadPlainTexts(const std::string& path);

} // namespace orv14::scramblesource
