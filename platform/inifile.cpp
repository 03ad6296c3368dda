#include "inifile.h"

#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "errors.h"
#include "regular_file.h"
#include "safe_replace.h"

namespace orv14 {

namespace {

// --- The program's text and UTF-16 ------------------------------------------------------
//
// The program's texts are UTF-8 bytes. Toward UTF-16, each byte that is not part of a
// well-formed UTF-8 sequence becomes the lone code unit 0xDC00 + byte (0xDC80 to 0xDCFF), so it
// comes back as the same byte; every text the program writes reads back unchanged.

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length (1 to 4) of the well-formed UTF-8 sequence at s[i] and its code point, or 0.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (b & 0x3Fu);
    }
    return length;
}

void AppendUtf16(std::u16string& out, std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(s, i, codePoint);
        if (length == 0) {
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            out += static_cast<char16_t>(codePoint);
        }
        i += length;
    }
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// --- The file's text as code units --------------------------------------------------------

enum class Encoding { Bytes, Utf16Le, Utf16Be };

// The text of a file, read as code units straight from its bytes: single bytes for an 8-bit
// file, 16-bit units for UTF-16. `start` skips the byte order mark; an odd last byte of a UTF-16
// file is no unit and stays where it is.
template <Encoding E> struct Units {
    static constexpr std::size_t kWidth = E == Encoding::Bytes ? 1 : 2;

    std::string_view bytes;
    std::size_t start = 0;
    std::size_t count = 0;

    Units(std::string_view b, std::size_t s)
        : bytes(b),
          start(s),
          count((b.size() - s) / kWidth) { }

    char16_t operator[](std::size_t i) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + i * kWidth;
        if constexpr (E == Encoding::Bytes)
            return p[0];
        else if constexpr (E == Encoding::Utf16Le)
            return static_cast<char16_t>(p[0] | (p[1] << 8));
        else
            return static_cast<char16_t>((p[0] << 8) | p[1]);
    }

    // The byte offset of unit i (i may be count, the end).
    std::size_t Offset(std::size_t i) const { return start + i * kWidth; }

    // A text of the program (a name or a value) as units of this file.
    std::u16string FromProgram(std::string_view text) const
    {
        std::u16string out;
        if constexpr (E == Encoding::Bytes) {
            out.reserve(text.size());
            for (const char c : text)
                out += static_cast<char16_t>(static_cast<unsigned char>(c));
        } else {
            AppendUtf16(out, text);
        }
        return out;
    }

    // A text of the program as this file's bytes, appended to out.
    void AppendEncoded(std::string& out, std::string_view text) const
    {
        if constexpr (E == Encoding::Bytes) {
            out.append(text);
        } else {
            for (const char16_t u : FromProgram(text)) {
                const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
                if constexpr (E == Encoding::Utf16Le) {
                    out += lo;
                    out += hi;
                } else {
                    out += hi;
                    out += lo;
                }
            }
        }
    }

    // Units [begin, end) as the program's text, cut to at most `limit` bytes.
    std::string ToProgram(std::size_t begin, std::size_t end, std::size_t limit) const
    {
        std::string out;
        if constexpr (E == Encoding::Bytes) {
            out.assign(bytes.substr(Offset(begin), std::min(end - begin, limit)));
        } else {
            for (std::size_t i = begin; i < end && out.size() < limit; ++i) {
                const char16_t u = (*this)[i];
                if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end) {
                    const char16_t next = (*this)[i + 1];
                    if (next >= 0xDC00 && next <= 0xDFFF) {
                        AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (next - 0xDC00));
                        ++i;
                        continue;
                    }
                }
                if (u >= 0xDC80 && u <= 0xDCFF)
                    out += static_cast<char>(u - 0xDC00); // a byte of the program's text
                else if (u >= 0xD800 && u <= 0xDFFF)
                    AppendUtf8(out, kReplacementCharacter);
                else
                    AppendUtf8(out, u);
            }
            if (out.size() > limit)
                out.resize(limit);
        }
        return out;
    }
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Calls f with the text's units, in the encoding its byte order mark gives.
template <class F> decltype(auto) WithUnits(std::string_view text, F&& f)
{
    if (text.starts_with(kUtf16LeMark))
        return f(Units<Encoding::Utf16Le>(text, kUtf16LeMark.size()));
    if (text.starts_with(kUtf16BeMark))
        return f(Units<Encoding::Utf16Be>(text, kUtf16BeMark.size()));
    return f(Units<Encoding::Bytes>(text, text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0));
}

// --- Lines ---------------------------------------------------------------------------------

// The characters Windows trims around names and values.
bool IsBlank(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string TrimmedName(const std::string& name)
{
    std::size_t begin = 0, end = name.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(name[begin])))
        ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(name[end - 1])))
        --end;
    return name.substr(begin, end - begin);
}

bool IsQuote(char16_t c)
{
    return c == '"' || c == '\'';
}

char16_t AsciiLower(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c - 'A' + 'a') : c;
}

// Units [begin, end).
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    bool empty() const { return begin == end; }
};

// One line: its content and where the next one starts (after its line end, if any).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

template <class U> bool NextLine(const U& u, std::size_t pos, Line& line)
{
    if (pos >= u.count)
        return false;
    std::size_t i = pos;
    while (i < u.count) {
        const char16_t c = u[i];
        if (c == '\r' || c == '\n')
            break;
        ++i;
    }
    line.begin = pos;
    line.end = i;
    line.next = i;
    if (i < u.count) {
        ++line.next;
        if (u[i] == '\r' && line.next < u.count && u[line.next] == '\n')
            ++line.next;
    }
    return true;
}

template <class U> Range Trimmed(const U& u, Range r)
{
    while (r.begin < r.end && IsBlank(u[r.begin]))
        ++r.begin;
    while (r.end > r.begin && IsBlank(u[r.end - 1]))
        --r.end;
    return r;
}

enum class LineKind { Other, Header, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    Range name; // section or key, blanks removed
    Range value; // entries only, blanks removed
};

template <class U> ParsedLine Parse(const U& u, const Line& line)
{
    const Range r = Trimmed(u, {line.begin, line.end});
    ParsedLine parsed;
    if (r.empty())
        return parsed;
    const char16_t first = u[r.begin];
    if (first == ';' || first == '#')
        return parsed;
    if (first == '[') {
        // Up to the first "]"; without one, the rest of the line names the section.
        std::size_t close = r.begin + 1;
        while (close < r.end && u[close] != ']')
            ++close;
        parsed.kind = LineKind::Header;
        parsed.name = Trimmed(u, {r.begin + 1, close});
        return parsed;
    }
    std::size_t eq = r.begin;
    while (eq < r.end && u[eq] != '=')
        ++eq;
    if (eq == r.end)
        return parsed;
    parsed.name = Trimmed(u, {r.begin, eq});
    if (parsed.name.empty())
        return parsed;
    parsed.kind = LineKind::Entry;
    parsed.value = Trimmed(u, {eq + 1, r.end});
    return parsed;
}

template <class U> bool SameName(const U& u, Range name, const std::u16string& wanted)
{
    if (name.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (AsciiLower(u[name.begin + i]) != AsciiLower(wanted[i]))
            return false;
    return true;
}

// Where the section and the key stand. Only the first section of that name counts.
struct Place {
    bool header = false;
    Line headerLine;
    bool lastEntry = false;
    Line lastEntryLine;
    bool entry = false;
    Line entryLine;
    ParsedLine entryParsed;
};

template <class U>
Place Locate(const U& u, const std::u16string& section, const std::u16string& key)
{
    Place place;
    Line line;
    for (std::size_t pos = 0;; pos = line.next) {
        // Empty lines change nothing here: a run of them is passed over in one tight loop.
        while (pos < u.count && (u[pos] == '\n' || u[pos] == '\r'))
            ++pos;
        if (!NextLine(u, pos, line))
            break;
        const ParsedLine parsed = Parse(u, line);
        if (parsed.kind == LineKind::Header) {
            if (place.header)
                break;
            if (SameName(u, parsed.name, section)) {
                place.header = true;
                place.headerLine = line;
            }
        } else if (parsed.kind == LineKind::Entry && place.header) {
            place.lastEntry = true;
            place.lastEntryLine = line;
            if (SameName(u, parsed.name, key)) {
                place.entry = true;
                place.entryLine = line;
                place.entryParsed = parsed;
                break;
            }
        }
    }
    return place;
}

// The value without one matching pair of enclosing quotes.
template <class U> Range Unquoted(const U& u, Range v)
{
    if (v.size() >= 2 && IsQuote(u[v.begin]) && u[v.end - 1] == u[v.begin])
        return {v.begin + 1, v.end - 1};
    return v;
}

template <class U> std::string LineEndOf(const U& u)
{
    for (std::size_t i = 0; i < u.count; ++i) {
        const char16_t c = u[i];
        if (c == '\n')
            return "\n";
        if (c == '\r')
            return (i + 1 < u.count && u[i + 1] == '\n') ? "\r\n" : "\r";
    }
    return "\n";
}

// What a value reads back as: a line break cannot be stored, so it ends before one.
std::string ValueAsRead(const std::string& value)
{
    return value.substr(0, value.find_first_of("\r\n"));
}

// The value as it goes into the file: one that the reader would trim or unquote is put in double
// quotes so that it reads back.
std::string StoredValue(std::string v)
{
    const bool blankEdge = !v.empty()
        && (IsBlank(static_cast<unsigned char>(v.front()))
            || IsBlank(static_cast<unsigned char>(v.back())));
    const bool quoted =
        v.size() >= 2 && IsQuote(static_cast<unsigned char>(v.front())) && v.front() == v.back();
    if (blankEdge || quoted)
        v = '"' + v + '"';
    return v;
}

template <class U>
std::optional<std::string> LookupIn(const U& u, const std::string& section, const std::string& key)
{
    const Place place =
        Locate(u, u.FromProgram(TrimmedName(section)), u.FromProgram(TrimmedName(key)));
    if (!place.entry)
        return std::nullopt;
    const Range value = Unquoted(u, place.entryParsed.value);
    return u.ToProgram(value.begin, value.end, kIniMaxValueLength);
}

using Edit = FileEdit;

template <class U>
Edit PlanEditIn(const U& u, const std::string& sectionName, const std::string& keyName,
                const std::string& value)
{
    const std::string section = TrimmedName(sectionName);
    const std::string key = TrimmedName(keyName);
    const std::string wanted = ValueAsRead(value);
    const Place place = Locate(u, u.FromProgram(section), u.FromProgram(key));
    Edit edit;
    edit.emptyLine.clear();
    u.AppendEncoded(edit.emptyLine, "\n");

    if (place.entry) {
        const Range stored = Unquoted(u, place.entryParsed.value);
        if (u.ToProgram(stored.begin, stored.end, std::string::npos) == wanted)
            return edit; // it reads as the value already: the line stays as it is
        edit.change = true;
        edit.pos = u.Offset(place.entryLine.begin);
        edit.erase = u.Offset(place.entryLine.end) - edit.pos;
        const Range name = place.entryParsed.name;
        edit.insert.assign(
            u.bytes.substr(u.Offset(name.begin), u.Offset(name.end) - u.Offset(name.begin)));
        u.AppendEncoded(edit.insert, "=" + StoredValue(wanted));
        return edit;
    }

    const std::string lineEnd = LineEndOf(u);
    std::string lines;
    edit.change = true;
    if (place.header) {
        const Line& after = place.lastEntry ? place.lastEntryLine : place.headerLine;
        edit.pos = u.Offset(after.next);
        if (after.next == after.end) // the file's last line had no line end
            lines += lineEnd;
        lines += key + "=" + StoredValue(wanted) + lineEnd;
    } else {
        edit.pos = u.Offset(u.count);
        if (u.count > 0 && u[u.count - 1] != '\n' && u[u.count - 1] != '\r')
            lines += lineEnd;
        lines += "[" + section + "]" + lineEnd + key + "=" + StoredValue(wanted) + lineEnd;
    }
    u.AppendEncoded(edit.insert, lines);
    return edit;
}

Edit PlanEdit(std::string_view text, const std::string& section, const std::string& key,
              const std::string& value)
{
    return WithUnits(text, [&](const auto& u) { return PlanEditIn(u, section, key, value); });
}

} // namespace

namespace ini {

std::optional<std::string> Lookup(const std::string& text, const std::string& section,
                                  const std::string& key)
{
    return WithUnits(text, [&](const auto& u) { return LookupIn(u, section, key); });
}

std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value)
{
    const Edit edit = PlanEdit(text, section, key, value);
    if (!edit.change)
        return text;
    std::string out;
    out.reserve(text.size() - edit.erase + edit.insert.size());
    out.append(text, 0, edit.pos).append(edit.insert).append(text, edit.pos + edit.erase);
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
    } else if (i + 1 < text.size() && text[i] == '0'
               && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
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

IniFile::IniFile(std::string fullPath) : path_(std::move(fullPath))
{
    FinishInterruptedRewrite(path_);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    const RegularFileRead file = ReadRegularFile(path_, kMaxWholeFileBytes);
    if (file.outcome != RegularFileRead::Outcome::Read)
        return defaultValue;
    return ini::Lookup(file.bytes, section, key).value_or(defaultValue);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    return ini::ParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value)
{
    // The edit is planned on the bytes the replacement reads, not on an earlier read.
    struct Plan final : FileEditPlan {
        const std::string &section, &key, &value;
        Plan(const std::string& s, const std::string& k, const std::string& v)
            : section(s),
              key(k),
              value(v)
        { }
        FileEdit operator()(std::string_view current) const override
        {
            return PlanEdit(current, section, key, value);
        }
    };
    if (!tidied_) {
        RemoveLeftovers(path_);
        tidied_ = true;
    }
    if (!ReplaceFileBytes(path_, Plan(section, key, value)))
        RaiseWriteError(path_);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

} // namespace orv14
