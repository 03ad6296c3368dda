#include "inifile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "errors.h"

namespace orv14 {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// One line of the text: its content and the line end after it ("" for a last line without one).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

enum class LineKind { Other, Header, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key, blanks removed
    std::string_view value; // entries only, blanks removed
};

std::size_t ContentStart(const std::string& text)
{
    return std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark
        ? kByteOrderMark.size()
        : 0;
}

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t pos = ContentStart(text);
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const std::size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string::npos) {
            line.end = line.next = text.size();
        } else {
            line.end = brk;
            line.next = brk + 1;
            if (text[brk] == '\r' && line.next < text.size() && text[line.next] == '\n')
                ++line.next;
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

ParsedLine Parse(std::string_view raw)
{
    const std::string_view line = Trim(raw);
    ParsedLine parsed;
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return parsed;
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::Header;
            parsed.name = Trim(line.substr(1, close - 1));
        }
        return parsed;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return parsed;
    parsed.name = Trim(line.substr(0, eq));
    if (parsed.name.empty())
        return parsed;
    parsed.kind = LineKind::Entry;
    parsed.value = Trim(line.substr(eq + 1));
    return parsed;
}

std::string_view LineText(const std::string& text, const Line& line)
{
    return std::string_view(text).substr(line.begin, line.end - line.begin);
}

// Where the section and the key stand: indices into the lines, -1 when missing.
struct Place {
    long header = -1;
    long lastEntry = -1;
    long entry = -1;
};

Place Locate(const std::string& text, const std::vector<Line>& lines, std::string_view section,
             std::string_view key)
{
    Place place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = Parse(LineText(text, lines[i]));
        if (parsed.kind == LineKind::Header) {
            if (place.header >= 0)
                break; // only the first section of that name counts
            if (SameName(parsed.name, section))
                place.header = static_cast<long>(i);
        } else if (parsed.kind == LineKind::Entry && place.header >= 0) {
            place.lastEntry = static_cast<long>(i);
            if (SameName(parsed.name, key)) {
                place.entry = static_cast<long>(i);
                break;
            }
        }
    }
    return place;
}

std::string LineEndOf(const std::string& text)
{
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk == std::string::npos || text[brk] == '\n')
        return "\n";
    return (brk + 1 < text.size() && text[brk + 1] == '\n') ? "\r\n" : "\r";
}

// The value as it goes into the file. A line break cannot be stored, so the value ends before
// it; a value that the reader would trim or unquote is put in double quotes so it reads back.
std::string StoredValue(const std::string& value)
{
    std::string v = value.substr(0, value.find_first_of("\r\n"));
    const bool blankEdge = !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()));
    const bool quoted = v.size() >= 2 && IsQuote(v.front()) && v.front() == v.back();
    if (blankEdge || quoted)
        v = '"' + v + '"';
    return v;
}

// --- Files -------------------------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports whether the close went well (it can report a deferred write error).
    bool close()
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// The whole file, or nothing when it is missing, not a regular file or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0)
            data.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            return data;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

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
        struct stat st {};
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

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// A fresh name beside the target for the new content (".name.XXXXXX").
std::string TempName(const std::string& folder, const std::string& base)
{
    static std::uint64_t counter = 0;
    const std::uint64_t mix = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter
        ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&counter));
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    std::uint64_t v = mix * 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 6; ++i, v /= 36)
        suffix += kDigits[v % 36];
    return folder + "/." + base + "." + suffix;
}

struct Ownership {
    bool known = false;
    struct stat st {};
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

// Writes the content to a new, fully synced file beside the target and returns its name, or "".
// First as an unnamed file that is named only once complete, so a crash leaves nothing behind;
// then, where the file system cannot do that, under a temporary name from the start.
std::string WriteBeside(const std::string& target, const std::string& content, const Ownership& old)
{
    const std::string folder = FolderOf(target);
    const std::string base = BaseNameOf(target);

#ifdef O_TMPFILE
    {
        FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd.get() >= 0 && TakeOver(fd.get(), old) && WriteAll(fd.get(), content)
            && ::fsync(fd.get()) == 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::string name = TempName(folder, base);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    if (fd.close())
                        return name;
                    ::unlink(name.c_str());
                    break;
                }
                if (errno != EEXIST)
                    break;
            }
        }
    }
#endif

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TempName(folder, base);
        FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = TakeOver(fd.get(), old) && WriteAll(fd.get(), content)
            && ::fsync(fd.get()) == 0;
        if (fd.close() && written)
            return name;
        ::unlink(name.c_str());
        return {};
    }
    return {};
}

void SyncFolder(const std::string& folder)
{
    // Makes the rename itself durable; the new content is already safe, so a failure here is
    // not a failed write.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        (void)::fsync(fd.get());
}

bool ReplaceValue(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value)
{
    const std::string target = ResolveLinks(path);
    Ownership old;
    std::string current;
    if (::stat(target.c_str(), &old.st) == 0) {
        old.known = true;
        if (!S_ISREG(old.st.st_mode))
            return false;
        auto text = ReadWholeFile(target);
        if (!text)
            return false; // its lines could not be kept
        current = std::move(*text);
        // A read-only file stays unwritten, even though its folder would allow replacing it.
        FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (probe.get() < 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }

    const std::string updated = ini::WithValue(current, section, key, value);
    if (old.known && updated == current)
        return true;

    const std::string temp = WriteBeside(target, updated, old);
    if (temp.empty())
        return false;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

} // namespace

namespace ini {

std::optional<std::string> Lookup(const std::string& text, const std::string& section,
                                  const std::string& key)
{
    const auto lines = SplitLines(text);
    const Place place = Locate(text, lines, section, key);
    if (place.entry < 0)
        return std::nullopt;
    std::string_view value = Parse(LineText(text, lines[static_cast<std::size_t>(place.entry)])).value;
    if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kIniMaxValueLength));
}

std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value)
{
    const auto lines = SplitLines(text);
    const Place place = Locate(text, lines, section, key);
    const std::string lineEnd = LineEndOf(text);
    const std::string stored = StoredValue(value);

    if (place.entry >= 0) {
        const Line& line = lines[static_cast<std::size_t>(place.entry)];
        const std::string_view name = Parse(LineText(text, line)).name;
        std::string out = text.substr(0, line.begin);
        out.append(name).append("=").append(stored);
        out.append(text, line.end, std::string::npos);
        return out;
    }

    const std::string entry = key + "=" + stored + lineEnd;
    if (place.header >= 0) {
        const long after = place.lastEntry >= 0 ? place.lastEntry : place.header;
        const Line& line = lines[static_cast<std::size_t>(after)];
        std::string out = text.substr(0, line.next);
        if (line.next == line.end) // the file's last line had no line end
            out += lineEnd;
        out += entry;
        out.append(text, line.next, std::string::npos);
        return out;
    }

    std::string out = text;
    if (out.size() > ContentStart(out) && out.back() != '\n' && out.back() != '\r')
        out += lineEnd;
    out.append("[").append(section).append("]").append(lineEnd).append(entry);
    return out;
}

std::optional<int> ParseInteger(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;
    constexpr std::int64_t kLimit = std::int64_t{INT_MAX} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit)
            return std::nullopt;
    }
    if (!negative && magnitude == kLimit)
        return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

} // namespace ini

IniFile::IniFile(std::string fullPath) : path_(std::move(fullPath)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    const auto text = ReadWholeFile(path_);
    if (!text)
        return defaultValue;
    return ini::Lookup(*text, section, key).value_or(defaultValue);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    return ini::ParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    if (!ReplaceValue(path_, section, key, value))
        RaiseWriteError(path_);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

} // namespace orv14
