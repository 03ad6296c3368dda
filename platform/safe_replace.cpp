#include "platform/safe_replace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/regular_file.h"

namespace orv14 {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link keeps pointing where it did: the file it leads to is the one replaced.
std::string ResolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            return path;
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    return path;
}

// The file's new bytes in three pieces: the unchanged start, the changed lines, the rest.
struct Content {
    std::string_view head, insert, tail;
    std::size_t size() const { return head.size() + insert.size() + tail.size(); }
};

Content ContentOf(std::string_view current, const FileEdit& edit)
{
    return {current.substr(0, edit.pos), edit.insert, current.substr(edit.pos + edit.erase)};
}

bool WriteAllAt(int fd, std::string_view data, off_t& offset)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            offset += n;
        } else if (n == 0 || errno != EINTR) {
            if (n == 0)
                errno = EIO;
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const Content& content)
{
    off_t offset = 0;
    return WriteAllAt(fd, content.head, offset) && WriteAllAt(fd, content.insert, offset)
        && WriteAllAt(fd, content.tail, offset);
}

// A fresh name beside the target for the new content (".name.orv14-saving-XXXXXXXX").
std::string TempName(const std::string& folder, const std::string& base)
{
    static std::uint64_t counter = 0;
    struct timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t v = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter
        ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&counter))
        ^ (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec);
    v *= 0x9E3779B97F4A7C15ull;
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i, v /= 36)
        suffix += kDigits[v % 36];
    return folder + "/." + base + kTempMarker + suffix;
}

// A temporary file younger than this may belong to a write under way that has not locked it yet.
constexpr time_t kLeftoverAgeSeconds = 10 * 60;

// True when no one holds a lock of either kind on the open file, nor has it open but `fd`: only
// then does it belong to no live process. The open check takes a write lease, which the kernel
// grants only while no other descriptor of the file is open anywhere; the lease is given up by
// the caller closing `fd`.
bool HeldByNoOne(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct flock query { };
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
    // Unlike the process-wide kind, this query also sees the locks of this very process.
    if (::fcntl(fd, F_OFD_GETLK, &query) != 0 || query.l_type != F_UNLCK)
        return false;
#else
    if (::fcntl(fd, F_GETLK, &query) != 0 || query.l_type != F_UNLCK)
        return false;
#endif
#ifdef F_SETLEASE
    // Someone opening the file while the lease is held would signal this process; the signal
    // chosen is one whose default is to be ignored, where the usual one would end the program.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return false;
    return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
#else
    return false; // whether it is open elsewhere cannot be told
#endif
}

// Removes the temporary files of this target that earlier writes left behind when they were
// killed between naming their file and moving it over the target. Only what such a write leaves
// is removed: a regular file of the exact name pattern, this user's, with no other name, old
// enough, and neither locked nor open by anyone (a write holds a lock on its temporary file from
// before it has a name until it is moved). Nothing is reported: a leftover that cannot be
// removed does no harm.
void RemoveLeftovers(const std::string& folder, const std::string& base)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (IsTempNameFor(entry->d_name, base))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    const time_t now = ::time(nullptr);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        FileDescriptor fd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {
        }, named{};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
            || opened.st_uid != ::geteuid() || opened.st_nlink != 1
            || now - opened.st_mtime < kLeftoverAgeSeconds)
            continue;
        if (!HeldByNoOne(fd.get()))
            continue;
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino)
            ::unlink(path.c_str());
    }
}

struct Ownership {
    bool known = false;
    struct stat st { };
};

// Gives the new file the old one's owner (where allowed) and permission bits. A new file keeps
// the bits the umask gave it at creation.
bool TakeOver(int fd, const Ownership& old)
{
    if (!old.known)
        return true;
    if (::fchown(fd, old.st.st_uid, old.st.st_gid) != 0) {
        // Only root may give a file away; everyone else keeps the new file as their own.
    }
    return ::fchmod(fd, old.st.st_mode & 07777) == 0;
}

// A complete, synced copy of the new content beside the target, under a temporary name, locked
// and still open.
struct TempFile {
    std::string name;
    FileDescriptor fd;
};

// Writes the content to a new file beside the target. First as an unnamed file that is named
// only once complete, so a crash while writing leaves nothing behind; then, where the file system
// cannot do that, under a temporary name from the start. On failure, `error` tells why.
bool WriteBeside(const std::string& target, const Content& content, const Ownership& old,
                 TempFile& temp, int& error)
{
    const std::string folder = FolderOf(target);
    const std::string base = BaseNameOf(target);

#ifdef O_TMPFILE
    {
        FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (fd.get() >= 0) {
            (void)::flock(fd.get(), LOCK_EX);
            if (!TakeOver(fd.get(), old) || !WriteAll(fd.get(), content)
                || ::fsync(fd.get()) != 0) {
                error = errno;
                return false;
            }
            const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::string name = TempName(folder, base);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW)
                    == 0) {
                    temp.name = name;
                    temp.fd = std::move(fd);
                    return true;
                }
                if (errno != EEXIST)
                    break; // no /proc, say: a named file will do
            }
        }
    }
#endif

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TempName(folder, base);
        FileDescriptor fd(
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return false;
        }
        (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
        if (!TakeOver(fd.get(), old) || !WriteAll(fd.get(), content) || ::fsync(fd.get()) != 0) {
            error = errno;
            ::unlink(name.c_str());
            return false;
        }
        temp.name = name;
        temp.fd = std::move(fd);
        return true;
    }
    error = EEXIST;
    return false;
}

void SyncFolder(const std::string& folder)
{
    // Makes the rename itself durable; the new content is already safe, so a failure here is
    // not a failed write.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        (void)::fsync(fd.get());
}

// Rewrites the file through `fd` from the changed line on: the bytes before it are not written
// again. Room for a longer file is claimed first where the file system allows, so a full disk
// stops the write before any byte changes. Everything from the changed line to the end goes in
// one write, so a kill leaves the old text or the new one, never the changed line without the
// user's lines after it. A shorter text is followed in that write by empty lines up to the old
// length, which read as nothing, and only then is the file cut to its new length.
bool RewriteInPlace(int fd, std::string_view current, const FileEdit& edit)
{
    const Content content = ContentOf(current, edit);
    const auto newSize = static_cast<off_t>(content.size());
    struct rlimit sizeLimit { };
    if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(newSize) > sizeLimit.rlim_cur)
        return false; // the write would stop part way
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (content.size() > current.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return false;
#endif
    std::string rest;
    rest.reserve(std::max(content.size(), current.size()) - edit.pos);
    rest.append(content.insert).append(content.tail);
    const std::string_view filler =
        edit.emptyLine.empty() ? std::string_view("\n") : std::string_view(edit.emptyLine);
    for (std::size_t i = 0; edit.pos + rest.size() < current.size(); ++i)
        rest += filler[i % filler.size()];
    off_t offset = static_cast<off_t>(edit.pos);
    if (!WriteAllAt(fd, rest, offset))
        return false;
    if (content.size() < current.size() && ::ftruncate(fd, newSize) != 0)
        return false;
    return ::fsync(fd) == 0;
}

} // namespace

bool ReplaceFileBytes(const std::string& path, const FileEditPlan& plan)
{
    const std::string target = ResolveLinks(path);
    const std::string folder = FolderOf(target);
    RemoveLeftovers(folder, BaseNameOf(target));

    Ownership old;
    std::string current;
    if (::stat(target.c_str(), &old.st) == 0) {
        old.known = true;
        if (!S_ISREG(old.st.st_mode))
            return false;
        RegularFileRead file = ReadRegularFile(target, kMaxWholeFileBytes);
        if (file.outcome != RegularFileRead::Outcome::Read)
            return false; // its lines could not be kept
        current = std::move(file.bytes);
    } else if (errno != ENOENT) {
        return false;
    }

    const FileEdit edit = plan(current);
    if (old.known && !edit.change)
        return true; // it reads as the value already, even where the file may not be written
    // A file grown past what is read back would lose every setting at the next start.
    const Content content = ContentOf(current, edit);
    if (content.size() > kMaxWholeFileBytes)
        return false;

    // A read-only file stays unwritten, even though its folder would allow replacing it.
    FileDescriptor inPlace;
    if (old.known) {
        inPlace.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (inPlace.get() < 0)
            return false;
    }

    TempFile temp;
    int error = 0;
    if (WriteBeside(target, content, old, temp, error)) {
        if (::rename(temp.name.c_str(), target.c_str()) == 0) {
            SyncFolder(folder);
            return true;
        }
        error = errno;
        ::unlink(temp.name.c_str());
    }
    // The folder refuses a new name (read-only, or sticky and the file another user's), but the
    // file itself may be written: write in place, as Windows does.
    if (!old.known || (error != EACCES && error != EPERM))
        return false;
    return RewriteInPlace(inPlace.get(), current, edit) && inPlace.close();
}

bool IsTempNameFor(const std::string& entry, const std::string& fileName)
{
    const std::string prefix = "." + fileName + kTempMarker;
    if (entry.size() != prefix.size() + kTempSuffixLength
        || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace orv14
