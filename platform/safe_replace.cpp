#include "platform/safe_replace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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
// removed does no harm. The listing and the entries examined are bounded by count, so thousands
// of leftovers cost a save no more than a few dozen do; the rest go at later saves.
void RemoveLeftoversOf(const std::string& folder, const std::string& base)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        std::size_t listed = 0;
        while (names.size() < kLeftoversExamined && listed++ < kLeftoverListingLimit) {
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (IsTempNameFor(entry->d_name, base))
                names.emplace_back(entry->d_name);
        }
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

// --- Rewriting in place ------------------------------------------------------------------
//
// A kill stops a write between two pages, so a rewrite of more than a page can be cut anywhere.
// Before the file is touched, a record of the rewrite is written whole beside the user's other
// state and synced: the old bytes from the changed line on, the new ones, and enough to know the
// file again. The next opening of the file finds the record and, if the file holds nothing but
// what the rewrite leaves at some instant (each byte old or new), writes the new bytes again. A
// file that has changed since is left alone and the record dropped.

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull)
{
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

constexpr std::string_view kRecordMagic = "orv14 rewrite 1";

struct RewriteRecord {
    std::string target;
    std::uint64_t device = 0, inode = 0;
    std::uint64_t oldSize = 0, pos = 0, newSize = 0;
    std::uint64_t headHash = 0; // of the bytes before pos, which the rewrite does not write
    std::string_view oldTail; // the old bytes from pos on
    std::string_view rest; // what is written at pos: the new bytes, then filler to the old length
};

std::string RecordPathFor(const std::string& target)
{
    const std::string folder = RewriteRecordFolder();
    if (folder.empty())
        return "";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "rewrite-";
    for (std::uint64_t h = Fnv1a(target), i = 0; i < 16; ++i, h >>= 4)
        name += kHex[h & 0xF];
    return folder + "/" + name;
}

std::uint64_t BodyHash(const RewriteRecord& r)
{
    return Fnv1a(r.rest, Fnv1a(r.oldTail, Fnv1a(r.target)));
}

std::string RecordHeader(const RewriteRecord& r)
{
    std::string header(kRecordMagic);
    for (const std::uint64_t v :
         {std::uint64_t{r.target.size()}, r.device, r.inode, r.oldSize, r.pos, r.newSize,
          r.headHash, std::uint64_t{r.oldTail.size()}, std::uint64_t{r.rest.size()}, BodyHash(r)})
        header += " " + std::to_string(v);
    return header + "\n" + r.target;
}

// The record in `bytes`, whose views point into them; false when they are not one whole record.
bool ParseRecord(std::string_view bytes, RewriteRecord& r)
{
    const std::size_t eol = bytes.find('\n');
    if (!bytes.starts_with(kRecordMagic) || eol == std::string_view::npos || eol > 512)
        return false;
    std::array<std::uint64_t, 10> v{};
    const char* p = bytes.data() + kRecordMagic.size();
    const char* const end = bytes.data() + eol;
    for (std::uint64_t& field : v) {
        if (p == end || *p++ != ' ')
            return false;
        const auto [next, ec] = std::from_chars(p, end, field);
        if (ec != std::errc() || next == p)
            return false;
        p = next;
    }
    if (p != end)
        return false;
    const auto [pathSize, device, inode, oldSize, pos, newSize, headHash, oldTailSize, restSize,
                bodyHash] = v;
    std::string_view body = bytes.substr(eol + 1);
    if (pathSize > body.size() || oldTailSize > body.size() - pathSize
        || restSize != body.size() - pathSize - oldTailSize || pos > oldSize || pos > newSize
        || oldTailSize != oldSize - pos || restSize != std::max(oldSize, newSize) - pos)
        return false;
    r.target.assign(body.substr(0, pathSize));
    r.device = device, r.inode = inode, r.oldSize = oldSize, r.pos = pos, r.newSize = newSize;
    r.headHash = headHash;
    r.oldTail = body.substr(pathSize, oldTailSize);
    r.rest = body.substr(pathSize + oldTailSize);
    return BodyHash(r) == bodyHash;
}

// Creates the folder and those above it that are missing, for this user alone.
bool MakeFolders(const std::string& folder)
{
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st { };
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the record whole, synced, under its name; false when it cannot be.
bool SaveRecord(const std::string& recordPath, const RewriteRecord& r)
{
    if (recordPath.empty() || !MakeFolders(FolderOf(recordPath)))
        return false;
    RemoveLeftoversOf(FolderOf(recordPath), BaseNameOf(recordPath));
    const std::string header = RecordHeader(r);
    TempFile temp;
    int error = 0;
    if (!WriteBeside(recordPath, {header, r.oldTail, r.rest}, Ownership{}, temp, error))
        return false;
    if (::rename(temp.name.c_str(), recordPath.c_str()) != 0) {
        ::unlink(temp.name.c_str());
        return false;
    }
    SyncFolder(FolderOf(recordPath));
    return true;
}

// Puts the rewrite's bytes in place through `fd` and cuts the file to its new length.
bool ApplyRewrite(int fd, const RewriteRecord& r)
{
    off_t offset = static_cast<off_t>(r.pos);
    if (!WriteAllAt(fd, r.rest, offset))
        return false;
    if (r.newSize < r.pos + r.rest.size() && ::ftruncate(fd, static_cast<off_t>(r.newSize)) != 0)
        return false;
    return ::fsync(fd) == 0;
}

// True when the file's bytes are what the rewrite leaves at some instant: the head as it was, and
// from pos on each byte the old one or the new one, at a length between the two.
bool LeftByTheRewrite(std::string_view now, const RewriteRecord& r)
{
    if (now.size() < std::min(r.oldSize, r.newSize) || now.size() > r.pos + r.rest.size()
        || Fnv1a(now.substr(0, r.pos)) != r.headHash)
        return false;
    for (std::size_t i = r.pos; i < now.size(); ++i) {
        const std::size_t j = i - r.pos;
        if (!(j < r.oldTail.size() && now[i] == r.oldTail[j]) && now[i] != r.rest[j])
            return false;
    }
    return true;
}

bool ReadAll(int fd, std::size_t size, std::string& out)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Rewrites the file through `fd` from the changed line on: the bytes before it are not written
// again. Room for a longer file is claimed first where the file system allows, so a full disk
// stops the write before any byte changes. A shorter text is followed by empty lines up to the old
// length, which read as nothing, and only then is the file cut to its new length, so that even
// before a cut-short rewrite is finished no fragment of an old line reads as a line.
bool RewriteInPlace(int fd, const std::string& target, std::string_view current,
                    const FileEdit& edit)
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

    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    RewriteRecord record;
    record.target = target;
    record.device = st.st_dev, record.inode = st.st_ino;
    record.oldSize = current.size(), record.pos = edit.pos, record.newSize = content.size();
    record.headHash = Fnv1a(current.substr(0, edit.pos));
    record.oldTail = current.substr(edit.pos);
    record.rest = rest;
    const std::string recordPath = RecordPathFor(target);
    if (!SaveRecord(recordPath, record))
        return false; // without it, a kill could leave a line cut
    if (!ApplyRewrite(fd, record))
        return false; // the record stays: the next opening finishes the rewrite
    ::unlink(recordPath.c_str());
    return true;
}

} // namespace

bool ReplaceFileBytes(const std::string& path, const FileEditPlan& plan)
{
    const std::string target = ResolveLinks(path);
    const std::string folder = FolderOf(target);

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
    return RewriteInPlace(inPlace.get(), target, current, edit) && inPlace.close();
}

void RemoveLeftovers(const std::string& path)
{
    const std::string target = ResolveLinks(path);
    RemoveLeftoversOf(FolderOf(target), BaseNameOf(target));
}

std::string RewriteRecordFolder()
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* user = ::getpwuid(::geteuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return "";
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/orv14";
}

void FinishInterruptedRewrite(const std::string& path)
{
    const std::string target = ResolveLinks(path);
    const std::string recordPath = RecordPathFor(target);
    struct stat st { };
    if (recordPath.empty() || ::lstat(recordPath.c_str(), &st) != 0)
        return; // the usual case: nothing was cut short
    const RegularFileRead read = ReadRegularFile(recordPath, 3 * kMaxWholeFileBytes);
    RewriteRecord record;
    if (read.outcome == RegularFileRead::Outcome::Failed)
        return;
    if (read.outcome != RegularFileRead::Outcome::Read || !ParseRecord(read.bytes, record)) {
        ::unlink(recordPath.c_str()); // not one whole record of ours: nothing to finish
        return;
    }
    if (record.target != target)
        return; // another file's, whose name happens to give the same record name

    FileDescriptor fd(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            ::unlink(recordPath.c_str());
        return; // it may be writable at a later opening
    }
    struct stat opened { };
    if (::fstat(fd.get(), &opened) != 0)
        return;
    std::string now;
    // Another file now stands at the path, or the file was changed since: it is left alone.
    const bool same = S_ISREG(opened.st_mode) && opened.st_dev == record.device
        && opened.st_ino == record.inode
        && static_cast<std::uint64_t>(opened.st_size) <= record.pos + record.rest.size();
    if (same && !ReadAll(fd.get(), static_cast<std::size_t>(opened.st_size), now))
        return;
    if (same && LeftByTheRewrite(now, record) && !(ApplyRewrite(fd.get(), record) && fd.close()))
        return;
    ::unlink(recordPath.c_str());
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
