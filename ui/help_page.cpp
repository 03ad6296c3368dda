#include "ui/help_page.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orv14 {

namespace {

// These tests compare ASCII values themselves: a byte of a UTF-8 letter may be a negative char,
// for which the <cctype> functions are undefined.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c)
{
    // Bytes outside A to Z come back unchanged, so UTF-8 letters survive.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = Lower(c);
    return out;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsHeading(std::string_view n)
{
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}
// Table, tr, td and th count as blocks too: Start relies on that to end an open paragraph before
// them.
bool IsBlock(std::string_view n)
{
    return IsHeading(n)
        || OneOf(n,
                 {"p", "div", "blockquote", "ul", "ol", "li", "dl", "dt", "dd", "table", "tr", "td",
                  "th"});
}
// Start and End ignore a name found neither here nor in IsBlock, except br, hr and wbr, which
// Start writes itself.
bool IsInline(std::string_view n)
{
    return OneOf(n, {"a",      "b",    "strong", "i",   "em",   "u",   "s",
                     "strike", "code", "tt",     "kbd", "samp", "var", "cite",
                     "sub",    "sup",  "small",  "big", "span", "font"});
}
// Elements whose content is no text of the page.
bool IsRaw(std::string_view n)
{
    // ReadElementTag jumps past the end tag of these; otherwise a script's source would be read as
    // text and tags.
    return OneOf(n,
                 {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes",
                  "plaintext"});
}
bool IsTablePart(std::string_view n)
{
    return OneOf(n, {"tr", "td", "th"});
}

// "&name;", "&#123;" or "&#x1F;" at `i`: its length, or 0.
std::size_t EntityAt(std::string_view s, std::size_t i)
{
    // For "&#x1F;" at 0, j passes '#' and 'x', start is 3, the digits end at 5 on the ';', and the
    // length is 6.
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
        ++j;
        const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        j += hex;
        const std::size_t start = j;
        // An eighth digit stops the loop short of the ';', so the result is 0 and the caller
        // escapes the ampersand.
        while (j < s.size() && j - start < 7 && (hex ? IsHex(s[j]) : IsDigit(s[j])))
            ++j;
        return j > start && j < s.size() && s[j] == ';' ? j + 1 - i : 0;
    }
    const std::size_t start = j;
    // The name is checked for its form alone, not looked up: a letter, then letters or digits, 32
    // characters at most.
    while (j < s.size() && j - start < 32 && (IsAlpha(s[j]) || IsDigit(s[j])))
        ++j;
    return j > start && IsAlpha(s[start]) && j < s.size() && s[j] == ';' ? j + 1 - i : 0;
}

// An attribute value as it may stand between double quotes: entities kept, the rest escaped.
std::string Quoted(std::string_view v)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '&') {
            const std::size_t entity = EntityAt(v, i);
            out.append(entity ? v.substr(i, entity) : std::string_view("&amp;"));
            // The loop's own ++i takes the last step: for "&lt;", 4 long, i moves on by 3 here.
            i += entity ? entity - 1 : 0;
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            // Other control characters are left out. The cast keeps bytes from 0x80 up, which may
            // be negative as plain char.
            out += c;
        }
    }
    return out + "\"";
}

// A whole number from 0 to `most`, or -1.
long Number(std::string_view v, long most)
{
    // Six digits at most, so stol can neither overflow nor throw. A number above `most` is cut
    // down, not refused: "500" with a limit of 32 gives 32.
    if (v.empty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), IsDigit))
        return -1;
    return std::min(std::stol(std::string(v)), most);
}

bool IsColour(std::string_view v)
{
    // Either '#' with 3 or 6 hex digits, or a word of letters. No ';' or quote gets through, so
    // the value cannot add a declaration to the style that Allowed writes.
    if (!v.empty() && v[0] == '#')
        return (v.size() == 4 || v.size() == 7) && std::all_of(v.begin() + 1, v.end(), IsHex);
    return !v.empty() && v.size() <= 20 && std::all_of(v.begin(), v.end(), IsAlpha);
}

// A length: pixels, or a percentage.
std::string Length(std::string_view v)
{
    // "150%" becomes "100%" and "5000" becomes "4000"; "12px" is no number and gives an empty
    // string, which drops the attribute.
    if (!v.empty() && v.back() == '%') {
        const long n = Number(v.substr(0, v.size() - 1), 100);
        return n < 0 ? std::string() : std::to_string(n) + "%";
    }
    const long n = Number(v, 4000);
    return n < 0 ? std::string() : std::to_string(n);
}

// The colour of a style attribute ("color: #d00000"), if that is what it sets.
std::string StyleColour(std::string_view style)
{
    std::string colour;
    std::size_t i = 0;
    while (i < style.size()) {
        // The last declaration may lack its ';': find then gives npos, min turns that into the end
        // of the text, and i = end + 1 ends the loop.
        const std::size_t end = std::min(style.find(';', i), style.size());
        const std::string_view declaration = style.substr(i, end - i);
        const std::size_t colon = declaration.find(':');
        if (colon != std::string_view::npos) {
            auto trim = [](std::string_view t) {
                while (!t.empty() && IsSpace(t.front()))
                    t.remove_prefix(1);
                while (!t.empty() && IsSpace(t.back()))
                    t.remove_suffix(1);
                return t;
            };
            const std::string_view value = trim(declaration.substr(colon + 1));
            // A later valid colour replaces an earlier one, while an invalid one leaves it:
            // "color: red; color: 12" gives red.
            if (Lower(trim(declaration.substr(0, colon))) == "color" && IsColour(value))
                colour = std::string(value);
        }
        i = end + 1;
    }
    return colour;
}

// Number works in long, hence the cast. A cell's colspan and rowspan are both cut down to this.
constexpr long kMaxSpan = static_cast<long>(kMaxHelpColumns);

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The attributes that pass for this element, written out.
std::string Allowed(std::string_view element, const Attributes& attributes)
{
    std::string out;
    std::string colour;
    // The first rule that fits sets v or the colour; an attribute that fits none leaves v empty
    // and is dropped. A name is written only after it has matched a literal here, so the value
    // alone needs quoting.
    for (const auto& [name, value] : attributes) {
        std::string v;
        if (element == "a" && name == "href" && value.size() <= 2048)
            v = value;
        else if (element == "a" && (name == "name" || name == "id") && value.size() <= 256)
            v = value;
        else if (element == "table" && OneOf(name, {"border", "cellspacing", "cellpadding"}))
            v = Number(value, 32) < 0 ? "" : std::to_string(Number(value, 32));
        else if (OneOf(element, {"table", "td", "th"}) && name == "width")
            v = Length(value);
        else if (OneOf(element, {"table", "td", "th"}) && name == "bgcolor" && IsColour(value))
            v = value;
        else if (OneOf(element, {"td", "th"}) && (name == "colspan" || name == "rowspan"))
            v = Number(value, kMaxSpan) < 1 ? "" : std::to_string(Number(value, kMaxSpan));
        else if (OneOf(element, {"td", "th"}) && name == "valign"
                 && OneOf(Lower(value), {"top", "middle", "bottom"}))
            v = Lower(value);
        else if ((IsBlock(element) || element == "table") && name == "align"
                 && OneOf(Lower(value), {"left", "right", "center", "justify"}))
            v = Lower(value);
        else if (element == "ol" && name == "start" && Number(value, 100000) >= 0)
            v = std::to_string(Number(value, 100000));
        else if (element == "ol" && name == "type" && OneOf(value, {"1", "a", "A", "i", "I"}))
            v = value;
        else if (element == "ul" && name == "type"
                 && OneOf(Lower(value), {"disc", "circle", "square"}))
            v = Lower(value);
        else if (element == "span" && name == "style")
            colour = StyleColour(value);
        else if (element == "font" && name == "color" && IsColour(value))
            colour = value;
        if (!v.empty())
            out += " " + name + "=" + Quoted(v);
    }
    // A span's style and a font's color both end up here, as a style written afresh with nothing
    // but the colour in it.
    if (!colour.empty())
        out += " style=" + Quoted("color:" + colour);
    return out;
}

// A Unicode code point's script, coarsely: what decides where Qt breaks a line of text into runs
// shaped apart, and which fonts it looks for. Blanks, digits and punctuation belong to none.
constexpr int kNoScript = -1;
constexpr int kLatin = 0x2200;
constexpr int kHan = 0x2201;
constexpr int kHangul = 0x2202;
constexpr int kPrivateUse = 0x2203;
constexpr int kNamedEntity = 0x2204; // "&eacute;", "&alpha;": of a script the name does not tell
constexpr int kScripts = 0x2205;

int ScriptOf(char32_t c)
{
    if (c < 0x80)
        return IsAlpha(static_cast<char>(c)) ? kLatin : kNoScript;
    if (c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x2B0 && c < 0x370)
        || (c >= 0x2000 && c < 0x2070) || (c >= 0xFE00 && c < 0xFE10))
        return kNoScript;
    if (c < 0x250 || (c >= 0x1E00 && c < 0x1F00))
        return kLatin;
    if ((c >= 0x2E80 && c < 0x2FE0) || (c >= 0x3400 && c < 0x4DC0) || (c >= 0x4E00 && c < 0xA000)
        || (c >= 0xF900 && c < 0xFB00) || (c >= 0x20000 && c < 0x40000))
        return kHan;
    if ((c >= 0xAC00 && c < 0xD7B0) || (c >= 0x1100 && c < 0x1200) || (c >= 0x3130 && c < 0x3190))
        return kHangul;
    if ((c >= 0xE000 && c < 0xF900) || c >= 0xF0000)
        return kPrivateUse;
    return static_cast<int>(c >> 7); // a block of 128 code points is about one script
}

// The code point of one character's UTF-8 bytes, or of a numeric entity; a blank for a named
// entity of common punctuation, and -1 for any other named one.
char32_t CodePoint(std::string_view c)
{
    if (c.size() > 2 && c[0] == '&' && c[1] == '#') {
        const bool hex = c[2] == 'x' || c[2] == 'X';
        char32_t v = 0;
        for (std::size_t i = hex ? 3 : 2; i + 1 < c.size(); ++i)
            v = v * (hex ? 16 : 10)
                + static_cast<char32_t>(IsDigit(c[i]) ? c[i] - '0' : (Lower(c[i]) - 'a' + 10));
        return std::min<char32_t>(v, 0x10FFFF);
    }
    if (c[0] == '&')
        return OneOf(c, {"&amp;",   "&lt;",    "&gt;",     "&quot;",  "&apos;",   "&nbsp;",
                         "&ndash;", "&mdash;", "&hellip;", "&lsquo;", "&rsquo;",  "&ldquo;",
                         "&rdquo;", "&laquo;", "&raquo;",  "&bull;",  "&middot;", "&copy;",
                         "&reg;",   "&trade;", "&deg;",    "&times;", "&shy;"})
            ? U' '
            : static_cast<char32_t>(-1);
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(c[i]) & 0x3F; };
    const auto lead = static_cast<unsigned char>(c[0]);
    if (c.size() == 2)
        return (static_cast<char32_t>(lead & 0x1F) << 6) | b(1);
    if (c.size() == 3)
        return (static_cast<char32_t>(lead & 0x0F) << 12) | (b(1) << 6) | b(2);
    if (c.size() == 4)
        return (static_cast<char32_t>(lead & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3);
    return lead;
}

// What laying the page out costs Qt, counted as the page is written, as help_page.h tells. Each
// weight was measured in the viewer with its structure repeated to the limit, and holds whatever
// the count: a long list, a big table or a deep nest costs more than its items only past the
// limits the page keeps to.
class LayoutCost {
public:
    std::uint64_t Total() const
    {
        return total_
            + kHelpLayoutCostPerCharacter
            * (characters_ > kHelpFreeCharacters ? characters_ - kHelpFreeCharacters : 0);
    }

    void Character() { ++characters_; }

    void Letter(std::string_view c)
    {
        const char32_t point = CodePoint(c);
        const int script = point == static_cast<char32_t>(-1) ? kNamedEntity : ScriptOf(point);
        if (point != static_cast<char32_t>(-1) && point >= 0x10000)
            total_ += kOutsideBasicPlane;
        if (script == kNoScript)
            return;
        if (script != last_ && last_ != kNoScript)
            total_ += kScriptRun; // Qt shapes each run of one script on its own
        last_ = script;
        if (!seen_[static_cast<std::size_t>(script)] && script != kLatin && script != kNamedEntity)
            total_ += kScriptFonts; // the fonts for a script are looked for once
        seen_[static_cast<std::size_t>(script)] = true;
    }

    void Element(std::string_view name)
    {
        if (IsInline(name))
            total_ += kInlineElement;
        else if (name == "ul" || name == "ol")
            total_ += kList;
        else if (name == "li")
            total_ += kListItem;
        else if (name == "table")
            total_ += kTable;
        else if (name == "td" || name == "th")
            total_ += kCell;
        else if (name == "tr")
            total_ += kRow;
        else
            total_ += IsHeading(name) ? kHeading : kBlock;
    }
    void LineBreak() { total_ += kLineBreak; }
    // A break opportunity in an endless word: the line breaker works harder around it.
    void ForcedBreak() { total_ += kForcedBreak; }
    // A word where lines are short (in a table's cell, or indented deep): it may take a line of
    // its own.
    void NarrowWord() { total_ += kNarrowWord; }
    void Rule() { total_ += kBlock; }
    // A table's grid: every column of every row, whether a cell stands there or not.
    void Grid(std::size_t rows, std::size_t columns) { total_ += kGridPlace * rows * columns; }

private:
    static constexpr std::uint64_t kBlock = 4000;
    static constexpr std::uint64_t kInlineElement = 3000;
    static constexpr std::uint64_t kLineBreak = 4000;
    static constexpr std::uint64_t kList = 4000;
    static constexpr std::uint64_t kListItem = 6000;
    static constexpr std::uint64_t kTable = 10000;
    static constexpr std::uint64_t kRow = 1000;
    static constexpr std::uint64_t kCell = 6000;
    static constexpr std::uint64_t kGridPlace = 9000;
    static constexpr std::uint64_t kScriptRun = 1500;
    static constexpr std::uint64_t kOutsideBasicPlane = 1000;
    static constexpr std::uint64_t kScriptFonts = 1000000;
    static constexpr std::uint64_t kHeading = 5000;
    static constexpr std::uint64_t kForcedBreak = 3500;
    static constexpr std::uint64_t kNarrowWord = 500;

    std::uint64_t total_ = 0;
    std::uint64_t characters_ = 0;
    int last_ = kNoScript;
    std::vector<bool> seen_ = std::vector<bool>(kScripts);
};

// The attribute's value, or an empty one.
std::string_view ValueOf(const Attributes& attributes, std::string_view name)
{
    for (const auto& [n, v] : attributes)
        if (n == name)
            return v;
    return {};
}

// The attributes with `name` set to `value` (or left out when `value` is empty).
Attributes With(Attributes attributes, const std::string& name, const std::string& value)
{
    std::erase_if(attributes, [&](const auto& a) { return a.first == name; });
    if (!value.empty())
        attributes.emplace_back(name, value);
    return attributes;
}

class Page {
public:
    HelpPage Finish()
    {
        CloseTo(0);
        out_ += "</body></html>";
        return {std::move(out_), cost_.Total()};
    }

    // One character of text (all of its UTF-8 bytes), or an entity standing for one.
    void Text(std::string_view c)
    {
        cost_.Character();
        if (c.size() == 1 && IsSpace(c[0])) {
            out_ += c;
            run_ = 0;
            return;
        }
        cost_.Letter(c);
        if (run_ == 0 && (tables_ > 0 || indents_ >= kNarrowIndent))
            cost_.NarrowWord();
        if (run_ >= kMaxHelpWordLength) {
            out_ += "&#8203;"; // a zero-width break opportunity
            cost_.ForcedBreak();
            run_ = 0;
        }
        if (c == "<")
            out_ += "&lt;";
        else if (c == ">")
            out_ += "&gt;";
        else if (c.size() == 1 && (static_cast<unsigned char>(c[0]) < 0x20 || c[0] == 0x7f))
            out_ += ' ';
        else
            out_ += c;
        ++run_;
    }

    void Start(const std::string& name, const Attributes& attributes)
    {
        if (name == "br" || name == "hr") {
            if (name == "hr") {
                CloseParagraph();
                cost_.Rule();
            } else {
                cost_.LineBreak();
            }
            out_ += "<" + name + ">";
            run_ = 0;
            return;
        }
        if (name == "wbr") {
            out_ += "&#8203;";
            run_ = 0;
            return;
        }
        if (!IsBlock(name) && !IsInline(name))
            return;
        if (IsBlock(name)) {
            run_ = 0;
            CloseParagraph();
        }
        if (name == "table") {
            if (dropped_ > 0 || Find({"table"}, {}) != kNone) {
                ++dropped_; // a table inside a table: its cells' text stays in the outer cell
                Text(" ");
                return;
            }
            Open("table", Allowed(name, attributes));
            return;
        }
        if (IsTablePart(name)) {
            if (dropped_ > 0) {
                Text(" ");
                return;
            }
            StartTablePart(name, attributes);
            return;
        }
        if (name == "li") {
            CloseThrough(Find({"li"}, {"ul", "ol", "table", "td", "th"}));
            StartListItem();
        } else if (name == "dt" || name == "dd") {
            CloseThrough(Find({"dt", "dd"}, {"dl", "table", "td", "th"}));
        }
        if (name == "ol") {
            // The first number is kept apart, for a long list that goes on as a new one.
            const long start = Number(ValueOf(attributes, "start"), 100000);
            Open(name, Allowed(name, With(attributes, "start", "")), start < 0 ? 1 : start);
            return;
        }
        Open(name == "font" ? "span" : name, Allowed(name, attributes));
    }

    void End(const std::string& name)
    {
        if (IsBlock(name))
            run_ = 0;
        if (name == "table") {
            // With one table inside another, the first end tag brings dropped_ from 1 to 0 and the
            // second closes the outer table.
            if (dropped_ > 0) {
                --dropped_;
                Text(" ");
            } else {
                CloseThrough(Find({"table"}, {}));
            }
            return;
        }
        if (IsTablePart(name)) {
            if (dropped_ == 0)
                CloseThrough(Find({name}, {"table"}));
            return;
        }
        // Closing an element closes all opened inside it. With b, then i open, the end of b writes
        // both end tags, and a later end of i finds nothing and is ignored. The bounds keep a
        // block's end tag from reaching out of its cell, and an inline one from closing a block.
        if (IsBlock(name))
            CloseThrough(Find({name}, {"table", "td", "th"}));
        else if (IsInline(name))
            CloseThrough(Find({name == "font" ? "span" : name},
                              {"table", "tr", "td", "th", "p", "div", "blockquote", "ul", "ol",
                               "li", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6"}));
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Indented this deep, lines are short: at the viewer's width, a few words each.
    static constexpr std::size_t kNarrowIndent = 3;

    static bool IsIndent(std::string_view n) { return OneOf(n, {"blockquote", "ul", "ol", "dd"}); }

    struct Element {
        std::string name;
        std::string attributes;
        std::size_t count = 0; // rows of a table, cells of a row, items of a list
        long start = 1; // an ordered list's first number
        // A table's grid as Qt builds it: its widest row, and for each column the row up to which
        // a cell above reaches down into it.
        std::size_t columns = 0;
        std::vector<std::size_t> coveredTo = {};
    };

    void Open(const std::string& name, const std::string& attributes, long start = 1)
    {
        if (open_.size() >= kMaxHelpNesting)
            return; // passed over; its text stays where it is
        out_ += "<" + name + attributes;
        if (name == "ol" && start != 1)
            out_ += " start=" + Quoted(std::to_string(start));
        out_ += ">";
        open_.push_back({name, attributes});
        open_.back().start = start;
        tables_ += name == "table";
        indents_ += IsIndent(name);
        if (name == "table")
            open_.back().coveredTo.assign(kMaxHelpColumns, 0);
        cost_.Element(name);
    }

    void CloseTo(std::size_t depth)
    {
        while (open_.size() > depth) {
            const Element& e = open_.back();
            if (e.name == "table")
                cost_.Grid(e.count, e.columns);
            tables_ -= e.name == "table";
            indents_ -= IsIndent(e.name);
            out_ += "</" + e.name + ">";
            open_.pop_back();
        }
    }
    void CloseThrough(std::size_t index)
    {
        if (index != kNone)
            CloseTo(index);
    }

    // The innermost open element named in `names`, not looking past one named in `bounds`.
    std::size_t Find(std::initializer_list<std::string_view> names,
                     std::initializer_list<std::string_view> bounds) const
    {
        // Testing before the decrement lets the unsigned index stop at 0. With no bounds the whole
        // stack is searched.
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (OneOf(open_[i].name, names))
                return i;
            if (OneOf(open_[i].name, bounds))
                return kNone;
        }
        return kNone;
    }

    // A paragraph ends where a block begins.
    void CloseParagraph()
    {
        // The bounds leave a paragraph open when it lies outside the cell, item or div in which
        // the new block begins.
        CloseThrough(Find({"p"}, {"table", "td", "th", "li", "dt", "dd", "div", "blockquote"}));
    }

    // Qt numbers a list's items in time that grows with the square of their count: a long list
    // goes on as a new one, numbered on.
    void StartListItem()
    {
        const std::size_t list = Find({"ul", "ol"}, {"table", "td", "th"});
        if (list == kNone)
            return;
        if (open_[list].count == kMaxHelpListItems) {
            const Element was = open_[list];
            CloseTo(list);
            Open(was.name, was.attributes, was.start + static_cast<long>(was.count));
            if (open_.size() != list + 1)
                return;
        }
        ++open_[list].count;
    }

    void StartTablePart(const std::string& name, const Attributes& attributes)
    {
        const std::size_t table = Find({"table"}, {});
        if (table == kNone) {
            Text(" ");
            return;
        }
        std::size_t row = Find({"tr"}, {"table"});
        if (name == "tr" || row == kNone) {
            CloseTo(table + 1);
            Element& t = open_[table];
            if (t.count == kMaxHelpRows) {
                // A long table goes on as a new one, laid out on its own.
                cost_.Grid(t.count, t.columns);
                cost_.Element("table");
                out_ += "</table><table" + t.attributes + ">";
                t.count = 0;
                t.columns = 0;
                t.coveredTo.assign(kMaxHelpColumns, 0);
            }
            ++t.count;
            Open("tr", "");
            if (open_.back().name != "tr")
                return;
            open_.back().count = 0; // the column the next cell goes to, at the least
            if (name == "tr")
                return;
            row = open_.size() - 1;
        }
        // Where Qt puts the cell: past the columns that cells of rows above reach down into. A
        // cell past the last column joins the cell before it, and spans stay within the grid; a
        // row that cells above cover whole has its first cell just past them, where Qt puts it,
        // so that its text stays. A table's grid never grows past its rows and one column more
        // than kMaxHelpColumns.
        Element& t = open_[table];
        std::size_t column = open_[row].count;
        while (column < kMaxHelpColumns && t.coveredTo[column] >= t.count)
            ++column;
        if (column >= kMaxHelpColumns && open_[row].count > 0) {
            Text(" ");
            return;
        }
        const auto span = [&](std::string_view n, long most) {
            const long v = Number(ValueOf(attributes, n), most);
            return v < 1 ? 1L : v;
        };
        const bool pastCover = column == kMaxHelpColumns;
        const long columns =
            pastCover ? 1 : span("colspan", static_cast<long>(kMaxHelpColumns - column));
        const long rows = pastCover ? 1 : span("rowspan", kMaxSpan);
        for (std::size_t c = column; c < column + static_cast<std::size_t>(columns) && !pastCover;
             ++c)
            t.coveredTo[c] = std::max(t.coveredTo[c], t.count + static_cast<std::size_t>(rows) - 1);
        t.columns = std::max(t.columns, column + static_cast<std::size_t>(columns));
        CloseTo(row + 1);
        open_[row].count = column + static_cast<std::size_t>(columns);
        Open(name,
             Allowed(name,
                     With(With(attributes, "colspan", columns > 1 ? std::to_string(columns) : ""),
                          "rowspan", rows > 1 ? std::to_string(rows) : "")));
    }

    std::string out_ = "<html><body>";
    std::vector<Element> open_;
    std::size_t dropped_ = 0; // tables open inside a table
    std::size_t run_ = 0; // letters since the last break
    // Where text stands: in how many tables, and how deep in indented blocks.
    std::size_t tables_ = 0;
    std::size_t indents_ = 0;
    LayoutCost cost_;
};

// Where the content of a raw element ends: just past its end tag, or the end of the text.
std::size_t PastRawEnd(std::string_view s, std::size_t from, const std::string& name)
{
    for (std::size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2)) {
        const std::size_t k = i + 2;
        // Any later "</" would have even less text after it, so the search can stop.
        if (s.size() - k < name.size())
            break;
        bool same = true;
        for (std::size_t m = 0; m < name.size() && same; ++m)
            same = Lower(s[k + m]) == name[m];
        if (same) {
            const std::size_t close = s.find('>', k);
            return close == std::string_view::npos ? s.size() : close + 1;
        }
    }
    return s.size();
}

// Reads the page's text in order, one phase for each kind of thing in it.
class Reader {
public:
    Reader(std::string_view s, const std::atomic<bool>* stop) : s_(s), stop_(stop) { }

    HelpPage Read()
    {
        std::size_t nextLook = 0;
        while (i_ < s_.size()) {
            if (stop_ && i_ >= nextLook) {
                if (stop_->load(std::memory_order_relaxed))
                    return {};
                nextLook = i_ + 4096;
            }
            if (s_[i_] == '&')
                Entity();
            else if (s_[i_] != '<')
                Letter();
            else if (!SkipMarkup() && !ReadElementTag())
                page_.Text(s_.substr(i_++, 1));
        }
        return page_.Finish();
    }

private:
    // One character, with the continuation bytes of its UTF-8 sequence.
    void Letter()
    {
        const auto lead = static_cast<unsigned char>(s_[i_]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        std::size_t n = 1;
        while (n < length && i_ + n < s_.size()
               && (static_cast<unsigned char>(s_[i_ + n]) & 0xC0) == 0x80)
            ++n;
        page_.Text(s_.substr(i_, n));
        i_ += n;
    }

    void Entity()
    {
        const std::size_t entity = EntityAt(s_, i_);
        page_.Text(entity ? s_.substr(i_, entity) : std::string_view("&amp;"));
        // An ampersand that starts no entity is passed alone, as in "AT&T", and reading goes on at
        // the next letter.
        i_ += entity ? entity : 1;
    }

    // A comment, a declaration or a processing instruction at '<': passed over whole.
    bool SkipMarkup()
    {
        if (s_.substr(i_, 4) == "<!--") {
            const std::size_t end = s_.find("-->", i_ + 4);
            // A comment left open swallows the rest of the page.
            i_ = end == std::string_view::npos ? s_.size() : end + 3;
            return true;
        }
        if (i_ + 1 < s_.size() && (s_[i_ + 1] == '!' || s_[i_ + 1] == '?')) {
            const std::size_t end = s_.find('>', i_);
            i_ = end == std::string_view::npos ? s_.size() : end + 1;
            return true;
        }
        return false;
    }

    // A start or end tag at '<', handed to the page; false when the '<' begins no tag.
    bool ReadElementTag()
    {
        const bool isEnd = i_ + 1 < s_.size() && s_[i_ + 1] == '/';
        std::size_t j = i_ + 1 + (isEnd ? 1 : 0);
        // A letter must follow at once, so the '<' in "a < b" remains text.
        if (j >= s_.size() || !IsAlpha(s_[j]))
            return false;
        const std::size_t nameStart = j;
        while (j < s_.size() && (IsAlpha(s_[j]) || IsDigit(s_[j])))
            ++j;
        // Cutting the name at 16 cannot turn it into a known one: the longest of those,
        // blockquote, has 10 letters.
        const std::string name =
            Lower(s_.substr(nameStart, std::min<std::size_t>(j - nameStart, 16)));
        Attributes attributes;
        j = ReadAttributes(j, attributes);
        // A tag cut off by the end of the text is still handed on, with the attributes read so
        // far.
        i_ = j < s_.size() ? j + 1 : s_.size();
        if (isEnd)
            page_.End(name);
        else if (IsRaw(name))
            i_ = PastRawEnd(s_, i_, name);
        else
            page_.Start(name, attributes);
        return true;
    }

    // The attributes from `j` to the tag's '>': where that is, or the end of the text.
    std::size_t ReadAttributes(std::size_t j, Attributes& attributes) const
    {
        const std::size_t n = s_.size();
        while (j < n && s_[j] != '>') {
            // Stray separators are skipped, including the '/' of a self-closed tag. What is left
            // starts a name of at least one character, so the loop always advances.
            if (IsSpace(s_[j]) || s_[j] == '/' || s_[j] == '=' || s_[j] == '"' || s_[j] == '\'') {
                ++j;
                continue;
            }
            const std::size_t attrStart = j;
            while (j < n && !IsSpace(s_[j]) && s_[j] != '=' && s_[j] != '>' && s_[j] != '/')
                ++j;
            const std::string_view attrName = s_.substr(attrStart, j - attrStart);
            while (j < n && IsSpace(s_[j]))
                ++j;
            std::string_view value;
            if (j < n && s_[j] == '=')
                j = ReadValue(j + 1, value);
            // An attribute past these limits is dropped, but it has been read to its end, so the
            // tag's '>' is still found in the right place.
            if (attrName.size() <= 16 && value.size() <= 4096 && attributes.size() < 16)
                attributes.emplace_back(Lower(attrName), std::string(value));
        }
        return j;
    }

    // An attribute's value after its '=', quoted or not: where it ends.
    std::size_t ReadValue(std::size_t j, std::string_view& value) const
    {
        const std::size_t n = s_.size();
        while (j < n && IsSpace(s_[j]))
            ++j;
        if (j < n && (s_[j] == '"' || s_[j] == '\'')) {
            // Inside quotes a '>' is part of the value and does not end the tag. Without a closing
            // quote the value runs to the end of the text.
            const std::size_t close = s_.find(s_[j], j + 1);
            const std::size_t end = close == std::string_view::npos ? n : close;
            value = s_.substr(j + 1, end - j - 1);
            return end == n ? n : end + 1;
        }
        const std::size_t start = j;
        // A '/' does not end an unquoted value, so a path stays whole.
        while (j < n && !IsSpace(s_[j]) && s_[j] != '>')
            ++j;
        value = s_.substr(start, j - start);
        return j;
    }

    std::string_view s_;
    const std::atomic<bool>* stop_;
    std::size_t i_ = 0;
    Page page_;
};

} // namespace

HelpPage CutDownHelpPage(std::string_view utf8, const std::atomic<bool>* stop)
{
    return Reader(utf8, stop).Read();
}

std::string HelpPageHtml(std::string_view utf8)
{
    return CutDownHelpPage(utf8).html;
}

} // namespace orv14
