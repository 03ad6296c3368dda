// Build-time tool: reads the plain wording and writes scramble/stored_texts.h with the stored
// form of each text. Only this tool scrambles; the program only unscrambles.
//   make_stored_texts <plain_texts.txt> <stored_texts.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "scramble/scramble.h"
#include "scramble/tools/plain_text_file.h"

namespace {

// The inverse of the unscrambling rule, with the same key character for each position.
std::string Scramble(std::string_view key, std::string_view plain)
{
    std::string stored(plain.size(), ' ');
    for (std::size_t i = 1; i <= plain.size(); ++i) {
        // Plain 'H' (offset 40) with key 'e' (offset 69) gives 109 % 95 = 14, stored as '.'.
        // Printable input stays within 32..126.
        const int p = static_cast<unsigned char>(plain[i - 1]) - 32;
        // i starts at 1, so the second key character comes first, as in UnscrambleWithKey; the two
        // must change together.
        const int k = static_cast<unsigned char>(key[i % key.size()]) - 32;
        stored[i - 1] = static_cast<char>(32 + (p + k) % 95);
    }
    return stored;
}

// Gives the text as a C++ string literal. Only the quote and the backslash need escaping, as
// stored codes lie within 32..126.
std::string CppLiteral(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

// Returns 0 when the header is in place, 1 when reading, checking or writing failed, and 2 for a
// wrong argument count.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plain_texts.txt> <stored_texts.h>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path outPath = argv[2];
    try {
        const auto texts = orv14::scramblesource::ReadPlainTexts(argv[1]);

        std::string header =
            "// Made at build time from scramble/plain_texts.txt by make_stored_texts; do not "
            "edit.\n"
            "// Each text is unscrambled with UnscrambleText at the moment it is used.\n"
            "#pragma once\n\n#include <string_view>\n\nnamespace orv14::stored {\n\n";
        for (const auto& [name, plain] : texts) {
            const std::string stored = Scramble(orv14::MessageKey, plain);
            // Proves each stored form with the program's own code before anything is written; a
            // mismatch ends the run with exit code 1.
            if (orv14::UnscrambleText(stored) != plain)
                throw std::runtime_error(name + " does not unscramble back to its wording");
            header +=
                "inline constexpr std::string_view " + name + " = " + CppLiteral(stored) + ";\n";
        }
        header += "\n} // namespace orv14::stored\n";

        std::filesystem::create_directories(outPath.parent_path());
        // Written beside the target and renamed at the end, so a failed write leaves an existing
        // header as it was.
        const std::filesystem::path tmpPath = outPath.string() + ".tmp";
        {
            std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
            out << header;
            // Closing flushes the buffer, so a late write error also shows in the check of out
            // below.
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + tmpPath.string());
        }
        std::filesystem::rename(tmpPath, outPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_stored_texts: %s\n", e.what());
        return 1;
    }
    return 0;
}
