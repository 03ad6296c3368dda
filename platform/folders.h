#pragma once
// Folder access as the quiz needs it: listings in byte order, the program's own folder.

#include <cstddef>
#include <string>
#include <vector>

namespace orv14 {

inline constexpr char kPathSeparator = '/';
// The question folder remembered before any was chosen: the settings' default, which the
// start-up replaces by the program's folder.
inline constexpr const char* kFirstCall = "!!FirstCall";

// Every entry of the folder (files, folders, hidden entries, "." and ".."), in ascending byte
// order of the name. A folder that is missing or cannot be read lists nothing.
std::vector<std::string> ListFolder(const std::string& folder);

// The running executable's folder, symbolic links resolved, ending in the separator.
std::string ExecutableFolder();

// True when a regular file (or anything that is not a folder) exists at the path.
bool FileExists(const std::string& path);

// True when the path leads to a regular file (symbolic links followed). Nothing is opened, so a
// FIFO or a device at the path is never waited on.
bool IsRegularFile(const std::string& path);

// The folder part of a path up to and including its last separator ("" when it has none).
std::string ExtractFilePath(const std::string& path);

} // namespace orv14
