#include "folders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    return names;
}

std::string ExecutableFolder()
{
    std::string path;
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
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st { };
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

RegularFileRead ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    using Outcome = RegularFileRead::Outcome;
    RegularFileRead result;
    struct stat st { };
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        result.outcome = Outcome::Missing;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.outcome = Outcome::NotAFile;
        return result;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.outcome = errno == ENOENT ? Outcome::Missing : Outcome::Failed;
        result.reason = std::strerror(errno);
        return result;
    }
    const auto finish = [&](Outcome outcome, int error = 0) {
        close(fd);
        result.outcome = outcome;
        if (error != 0)
            result.reason = std::strerror(error);
        if (outcome != Outcome::Read)
            result.bytes.clear();
        return result;
    };
    if (fstat(fd, &st) != 0)
        return finish(Outcome::Failed, errno);
    if (!S_ISREG(st.st_mode))
        return finish(Outcome::NotAFile);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return finish(Outcome::TooLarge);
    result.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == result.bytes.size()) {
            if (used > maxBytes)
                return finish(Outcome::TooLarge); // it grew while it was read
            result.bytes.resize(std::min(used * 2, maxBytes + 1));
        }
        const ssize_t n = read(fd, result.bytes.data() + used, result.bytes.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
        } else if (n == 0) {
            if (used > maxBytes)
                return finish(Outcome::TooLarge);
            result.bytes.resize(used);
            return finish(Outcome::Read);
        } else if (errno != EINTR) {
            return finish(Outcome::Failed, errno);
        }
    }
}

std::string ExtractFilePath(const std::string& path)
{
    const auto pos = path.rfind(kPathSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

} // namespace orv14
