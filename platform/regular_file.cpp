/*
 * Opens and reads regular files without waiting on a FIFO or device. OpenRegularFile checks the
 * path, opens it, checks the open descriptor again and hands it over in a move-only
 * FileDescriptor. ReadRegularFile maps that outcome to its own, then reads until the system
 * reports the end, taking the size found at opening only as a first guess, since the file may
 * change meanwhile.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv14 {

void FileDescriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool FileDescriptor::close()
{
    // The member is emptied first, so the destructor cannot close the same number again, by then
    // perhaps another file's; an object holding nothing reports success.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

OpenedFile OpenRegularFile(const std::string& path)
{
    using Outcome = OpenedFile::Outcome;
    OpenedFile file;
    // The error is passed by value, so errno is taken before reset closes the descriptor and might
    // change it.
    const auto refuse = [&](Outcome outcome, int error = 0) {
        file.fd.reset();
        file.outcome = outcome;
        file.error = error;
        return std::move(file);
    };
    const auto kindOf = [](const struct stat& st) {
        return S_ISDIR(st.st_mode) ? Outcome::Folder : Outcome::NotAFile;
    };
    struct stat st { };
    if (path.empty())
        return refuse(Outcome::Missing, ENOENT);
    if (::stat(path.c_str(), &st) != 0)
        return refuse(Outcome::Missing, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(kindOf(st));
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd.get() < 0)
        return refuse(errno == ENOENT ? Outcome::Missing : Outcome::Failed, errno);
    if (::fstat(file.fd.get(), &st) != 0)
        return refuse(Outcome::Failed, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(kindOf(st));
    // Only the open had to be kept from waiting; reads of a regular file wait as usual.
    ::fcntl(file.fd.get(), F_SETFL, ::fcntl(file.fd.get(), F_GETFL) & ~O_NONBLOCK);
    file.outcome = Outcome::Opened;
    file.size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

RegularFileRead ReadRegularFile(const std::string& path, std::size_t maxBytes)
{
    using Outcome = RegularFileRead::Outcome;
    RegularFileRead result;
    OpenedFile file = OpenRegularFile(path);
    const auto finish = [&](Outcome outcome, int error = 0) {
        result.outcome = outcome;
        if (error != 0)
            result.reason = std::strerror(error);
        if (outcome != Outcome::Read)
            result.bytes.clear();
        return std::move(result);
    };
    switch (file.outcome) {
    case OpenedFile::Outcome::Opened: break;
    case OpenedFile::Outcome::Missing: return finish(Outcome::Missing);
    case OpenedFile::Outcome::Folder:
    case OpenedFile::Outcome::NotAFile: return finish(Outcome::NotAFile);
    case OpenedFile::Outcome::Failed: return finish(Outcome::Failed, file.error);
    }
    if (file.size > maxBytes)
        return finish(Outcome::TooLarge);
    // The spare byte lets an unchanged file end without growing the buffer: of 100 bytes, one read
    // fills 100 of 101 and the next returns 0.
    result.bytes.resize(static_cast<std::size_t>(file.size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == result.bytes.size()) {
            if (used > maxBytes)
                return finish(Outcome::TooLarge); // it grew while it was read
            // One byte past the limit is enough to prove the file too large: with a limit of 10
            // and 4 bytes at opening, the buffer goes 5, 10, 11.
            result.bytes.resize(std::min(used * 2, maxBytes + 1));
        }
        const ssize_t n =
            ::read(file.fd.get(), result.bytes.data() + used, result.bytes.size() - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
        } else if (n == 0) {
            if (used > maxBytes)
                return finish(Outcome::TooLarge);
            result.bytes.resize(used);
            return finish(Outcome::Read);
        } else if (errno != EINTR) {
            // An interrupted read does not get here; the loop repeats it with the bytes so far
            // kept.
            return finish(Outcome::Failed, errno);
        }
    }
}

} // namespace orv14
