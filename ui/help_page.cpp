/*
 * Turns a page of HTML into a new document that holds only known elements and attributes, properly
 * nested. Reader goes through the text once, from left to right, and hands characters, entities
 * and tags to Page, which writes the output as it goes and keeps a stack of the open elements.
 * That stack decides which elements a new block, list item or cell closes first, and which end
 * tags count. Unknown tags are dropped but their text stays; raw elements such as script lose
 * their content too.
 */
#include "ui/help_page.h"

#include <algorithm>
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

// Writes the output and keeps it well formed. An element goes on open_ when Open writes its start
// tag and comes off when CloseTo writes its end tag; nothing else adds or removes entries, so
// stack and output stay in step.
class Page {
public:
    // Closes whatever is still open, innermost first, and moves the text out, so it is to be
    // called once, at the end.
    std::string Finish()
    {
        CloseTo(0);
        out_ += "</body></html>";
        return std::move(out_);
    }

    // One character of text, or an entity standing for one.
    void Text(std::string_view c)
    {
        if (c.size() == 1 && IsSpace(c[0])) {
            out_ += c;
            run_ = 0;
            return;
        }
        // The letter é is the two bytes C3 A9: C3 is counted below and A9 is only copied here, so
        // it counts as one letter and no break can fall inside it.
        if (c.size() == 1 && (static_cast<unsigned char>(c[0]) & 0xC0) == 0x80) {
            out_ += c; // a UTF-8 continuation byte belongs to the letter before it
            return;
        }
        // Tested before a further letter is written, so a word of just the greatest length gets no
        // break.
        if (run_ >= kMaxHelpWordLength) {
            out_ += "&#8203;"; // a zero-width break opportunity
            run_ = 0;
        }
        // A bare ampersand does not arrive here: Reader passes it as "&amp;", which is written as
        // it stands.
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
            // A rule ends the paragraph it stands in; a line break stays inside it.
            if (name == "hr")
                CloseParagraph();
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
            // Nested tables are only counted, so that End can tell their end tags from the outer
            // table's.
            if (dropped_ > 0 || Find({"table"}, {}) != kNone) {
                ++dropped_; // a table inside a table: its cells' text stays in the outer cell
                Text(" ");
                return;
            }
            Open("table", Allowed(name, attributes));
            return;
        }
        if (IsTablePart(name)) {
            // Rows and cells of a dropped table leave a space, so that the words of neighbouring
            // cells do not run together.
            if (dropped_ > 0) {
                Text(" ");
                return;
            }
            StartTablePart(name, attributes);
            return;
        }
        // An item without an end tag ends where the next begins: with ul and li open, a new li
        // finds index 1, closes it and opens beside it. A nested list stops the search, so the
        // outer item stays open.
        if (name == "li")
            CloseThrough(Find({"li"}, {"ul", "ol", "table", "td", "th"}));
        else if (name == "dt" || name == "dd")
            CloseThrough(Find({"dt", "dd"}, {"dl", "table", "td", "th"}));
        // Allowed gets the name as read, since it takes the color attribute from font alone. The
        // stack holds span, which is why End translates the name as well.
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

    struct Element {
        std::string name;
        // Kept so that StartTablePart can repeat a table's attributes when it splits a long one.
        std::string attributes;
        std::size_t count = 0; // rows of a table, cells of a row
    };

    void Open(const std::string& name, const std::string& attributes)
    {
        if (open_.size() >= kMaxHelpNesting)
            return; // passed over; its text stays where it is
        out_ += "<" + name + attributes + ">";
        open_.push_back({name, attributes});
    }

    // Leaves `depth` elements open; passing an element's index therefore closes that element too,
    // and its index + 1 keeps it.
    void CloseTo(std::size_t depth)
    {
        while (open_.size() > depth) {
            out_ += "</" + open_.back().name + ">";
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

    void StartTablePart(const std::string& name, const Attributes& attributes)
    {
        const std::size_t table = Find({"table"}, {});
        if (table == kNone) {
            Text(" ");
            return;
        }
        std::size_t row = Find({"tr"}, {"table"});
        // A cell with no row open in its table gets a row of its own.
        if (name == "tr" || row == kNone) {
            CloseTo(table + 1);
            // This reference holds only until Open, whose push_back may move the elements; the
            // count is therefore raised before.
            Element& t = open_[table];
            if (t.count == kMaxHelpRows) {
                // A long table goes on as a new one, laid out on its own.
                out_ += "</table><table" + t.attributes + ">";
                // The stack entry now stands for the new table, so its count starts again and the
                // one end tag written later closes it.
                t.count = 0;
            }
            ++t.count;
            Open("tr", "");
            // Open adds nothing at the nesting limit; the table is then still the innermost
            // element, and a cell must not be opened straight inside it.
            if (name == "tr" || open_.back().name != "tr")
                return;
            row = open_.size() - 1;
        }
        if (open_[row].count == kMaxHelpColumns) {
            Text(" "); // a cell past the last one: its text joins the last cell's
            return;
        }
        // Ends the previous cell with everything open in it, but keeps the row.
        CloseTo(row + 1);
        ++open_[row].count;
        Open(name, Allowed(name, attributes));
    }

    std::string out_ = "<html><body>";
    std::vector<Element> open_;
    std::size_t dropped_ = 0; // tables open inside a table
    std::size_t run_ = 0; // letters since the last break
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
    explicit Reader(std::string_view s) : s_(s) { }

    std::string Read()
    {
        // Each pass moves i_ forward by at least one byte, so the loop ends. A '<' that begins
        // neither markup nor a tag goes to Text, which escapes it.
        while (i_ < s_.size()) {
            if (s_[i_] == '&')
                Entity();
            else if (s_[i_] != '<')
                page_.Text(s_.substr(i_++, 1));
            else if (!SkipMarkup() && !ReadElementTag())
                page_.Text(s_.substr(i_++, 1));
        }
        return page_.Finish();
    }

private:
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

    // Only a view: the caller's text must outlive the Reader.
    std::string_view s_;
    std::size_t i_ = 0;
    Page page_;
};

} // namespace

// The Reader lives for this call alone, and the string returned owns its text, so nothing points
// into `utf8` afterwards.
std::string HelpPageHtml(std::string_view utf8)
{
    return Reader(utf8).Read();
}

} // namespace orv14
