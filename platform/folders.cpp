/*
 * Lists folders and answers questions about paths through POSIX calls, whose failures come back as
 * an empty list, false or a fallback path.
 */
#include "folders.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace orv14 {

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                // Plain char may be signed: byte 0xC3 would then be -61 and sort before 'A' (65),
                // while unsigned it is 195 and sorts after.
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    return names;
}

std::string ExecutableFolder()
{
    std::string path;
    // realpath allocates its result, hence the free; if it fails, path stays empty and the
    // function returns "/".
    if (char* resolved = realpath("/proc/self/exe", nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    std::string folder = ExtractFilePath(path);
    return folder.empty() ? std::string(1, kPathSeparator) : folder;
}

bool FileExists(const std::string& path)
{
    struct stat st { };
    // stat follows links, so a link whose target is gone counts as absent.
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st { };
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExtractFilePath(const std::string& path)
{
    const auto pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

} // namespace orv14
