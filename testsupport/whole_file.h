#pragma once
// A file's bytes, for the tests that check what was written, or read a program or a data file.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orv14::testing {

// The whole file, or an empty string when it cannot be opened (as for a file never written).
inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace orv14::testing
