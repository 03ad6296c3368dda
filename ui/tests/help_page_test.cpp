#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <atomic>
#include <filesystem>
#include <functional>

#include "testsupport/whole_file.h"
#include "ui/help_page.h"

using orv14::CutDownHelpPage;
using orv14::HelpPageHtml;
using orv14::kMaxHelpLayoutCost;
using orv14::testing::ReadWholeFile;

namespace {

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (auto i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
        ++n;
    return n;
}

std::string Repeat(const std::string& s, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

// The longest run of letters without a blank, a tag or a break opportunity between them.
std::size_t LongestRun(const std::string& html)
{
    // The run is counted in bytes, so this measure equals letters only for plain ASCII text such
    // as the row that uses it.
    std::size_t longest = 0, run = 0;
    bool inTag = false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<')
            inTag = true;
        // A tag is skipped up to and including its ">", and the run is not reset, so letters on
        // both sides of a tag belong to one word.
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        if (html.compare(i, 7, "&#8203;") == 0 || c == ' ' || c == '\n') {
            run = 0;
            // The entity is seven characters long: six are skipped here and the loop's own step
            // takes the seventh.
            i += c == '&' ? 6 : 0;
            continue;
        }
        longest = std::max(longest, ++run);
    }
    return longest;
}

// The deepest nesting of elements in well-formed HTML without void elements.
std::size_t Depth(const std::string& html)
{
    // For "<b><i></i></b>" the depth goes 1, 2, 1, 0 and the deepest is 2.
    std::size_t depth = 0, deepest = 0;
    for (std::size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
        if (html[i + 1] == '/')
            --depth;
        else
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

// What costs more than its size to lay out is cut down; each row names the file and a check.
TEST(HelpPage, WhatCostsMoreThanItsSizeIsCutDown)
{
    // Declared before the rows because one check captures it by reference and compares the
    // output's size with it.
    const std::string nested =
        Repeat("<table><tr><td>", 2000) + "x" + Repeat("</td></tr></table>", 2000);
    const struct {
        const char* what;
        std::string file;
        std::function<void(const std::string&)> check;
    } rows[] = {
        {"a table in a table keeps its text in the outer cell",
         "<table border=1><tr><td>a<table><tr><td>b</td><td>c</td></tr></table>d</td></tr>"
         "<tr><td>e</td></tr></table>f",
         [](const std::string& out) {
             // Blanks stand in for the inner table's tags, so that the words of its cells do not
             // run together.
             EXPECT_EQ(out,
                       "<html><body><table border=\"1\"><tr><td>a   b c d</td></tr>"
                       "<tr><td>e</td></tr></table>f</body></html>");
         }},
        {"tables nested to any depth make one table", nested,
         [&](const std::string& out) {
             EXPECT_EQ(Count(out, "<table"), 1u);
             EXPECT_EQ(Count(out, "<td"), 1u);
             EXPECT_LT(out.size(), nested.size());
         }},
        {"one endless word gets break opportunities", std::string(100000, 'a'),
         [](const std::string& out) {
             // Equality shows that a break comes neither late nor needlessly early. The next two
             // rows fit a limit of 64: 200 letters are broken after 64, 128 and 192, and of the
             // words with 64 and 65 letters only the longer gets a break.
             EXPECT_EQ(LongestRun(out), orv14::kMaxHelpWordLength);
             // No letter may be lost to the breaks. The empty page's tags hold no "a", so the
             // second count adds 0.
             EXPECT_EQ(Count(out, "a"), 100000u + Count("<html><body></body></html>", "a"));
         }},
        {"a word across tags counts as one", Repeat("<b>a</b>", 200),
         [](const std::string& out) { EXPECT_EQ(Count(out, "&#8203;"), 3u); }},
        {"letters of several bytes count once",
         Repeat("\xC3\xA9", 64) + " " + Repeat("\xC3\xA9", 65),
         [](const std::string& out) { EXPECT_EQ(Count(out, "&#8203;"), 1u); }},
        {"elements nest only so deep", Repeat("<b><ul><li>", 1000) + "x",
         [](const std::string& out) {
             EXPECT_EQ(Depth(out), orv14::kMaxHelpNesting + 2); // with html and body
             // The text inside the elements that were dropped for depth must still be there.
             EXPECT_NE(out.find('x'), std::string::npos);
         }},
        {"long tables go on as new ones, wide rows keep their text in the last cell",
         "<table cellpadding=4>" + Repeat("<tr><td>r</td>", 450) + "</table><table><tr>"
             + Repeat("<td>q</td>", 30),
         [](const std::string& out) {
             // The 450 rows are spread over three tables, each repeating the cellpadding of the
             // first. The second table in the file has no such attribute, so it is not counted
             // here, but its one row makes the 451.
             EXPECT_EQ(Count(out, "<table cellpadding=\"4\">"), 3u);
             EXPECT_EQ(Count(out, "<tr>"), 451u);
             EXPECT_EQ(Count(out, "<td>"), 450u + orv14::kMaxHelpColumns);
             EXPECT_EQ(Count(out, "q"), 30u);
         }},
        {"scripts, styles, pictures and unsafe attributes are left out",
         "<head><title>T</title><style>p{x}</style></head><script>alert(1)</script>"
         "<p onclick=\"x\" align=CENTER>a<img src=\"big.png\">b</p>"
         "<td colspan=1000000>c</td><span style=\"color:#d00000;font-size:900px\">r</span>"
         "<font color=red size=7>g</font>",
         [](const std::string& out) {
             // The picture leaves no gap between "a" and "b", the cell outside a table leaves a
             // blank, and font becomes a span that keeps the colour but not the size.
             EXPECT_EQ(out,
                       "<html><body><p align=\"center\">ab</p> c<span "
                       "style=\"color:#d00000\">r</span><span style=\"color:red\">g</span>"
                       "</body></html>");
         }},
        {"text that is no markup is shown as text",
         std::string("a < b && c > d &amp; \x01 e\0<", 26),
         [](const std::string& out) {
             // The length 26 is given because the text holds a null byte, at which a plain literal
             // would end. The null and the \x01 each come out as a blank, and "&amp;" is not
             // escaped a second time.
             EXPECT_EQ(out,
                       "<html><body>a &lt; b &amp;&amp; c &gt; d &amp;   e &lt;"
                       "</body></html>");
         }},
        {"unclosed markup is closed", "<ul><li>a<li>b<p>c<p>d<table><tr><td><b>e",
         [](const std::string& out) {
             // A new li or p closes the one before it; what is still open at the end is closed
             // from the innermost outwards.
             EXPECT_EQ(out,
                       "<html><body><ul><li>a</li><li>b<p>c</p><p>d</p><table><tr><td>"
                       "<b>e</b></td></tr></table></li></ul></body></html>");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.check(HelpPageHtml(row.file));
    }
}

// What Qt builds from the cut-down page, as the viewer is given it.
std::unique_ptr<QTextDocument> Document(const std::string& file)
{
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(QString::fromStdString(HelpPageHtml(file)));
    return document;
}

// A long list goes on as new lists of at most kMaxHelpListItems items, wherever its items stand;
// numbered lists are told to number on from where the list before ended.
TEST(HelpPage, LongListsGoOnAsNewLists)
{
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> starts; // of the lists, as the page tells them
    } rows[] = {
        {"numbered from 5",
         "<ol start=\"5\" type=a>" + Repeat("<li>x</li>", 250) + "</ol>",
         {"<ol type=\"a\" start=\"5\">", "<ol type=\"a\" start=\"105\">",
          "<ol type=\"a\" start=\"205\">"}},
        {"bullets, items unclosed", "<ul>" + Repeat("<li>x", 250), {"<ul>", "<ul>", "<ul>"}},
        {"items inside a block of the list",
         "<ol><div>" + Repeat("<li>x", 250),
         {"<ol>", "<ol start=\"101\">", "<ol start=\"201\">"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string html = HelpPageHtml(row.file);
        std::size_t at = 0;
        for (const std::string& start : row.starts) {
            at = html.find(start, at);
            ASSERT_NE(at, std::string::npos) << start << " in " << html;
            ++at;
        }
        const auto document = Document(row.file);
        std::vector<const QTextList*> lists;
        int items = 0;
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
            const QTextList* list = b.textList();
            if (!list)
                continue;
            if (lists.empty() || lists.back() != list)
                lists.push_back(list);
            EXPECT_LE(list->count(), static_cast<int>(orv14::kMaxHelpListItems));
            ++items;
        }
        EXPECT_EQ(items, 250);
        EXPECT_EQ(lists.size(), 3u);
    }
}

// A table's grid stays within kMaxHelpColumns columns (and one more for rows that spans above
// cover whole), whatever its cells span, and no cell's text is lost.
TEST(HelpPage, SpannedCellsStayWithinTheGrid)
{
    const struct {
        const char* what;
        std::string file;
        int rows, columns;
    } rows[] = {
        {"16 x 16 cells, each spanning 16 x 16",
         "<table>" + Repeat("<tr>" + Repeat("<td rowspan=16 colspan=16>c</td>", 16) + "</tr>", 16)
             + "</table>",
         16, 17},
        {"rowspans pushing cells ever further right",
         "<table>" + Repeat("<tr><td rowspan=16>c</td><td>c</td></tr>", 40) + "</table>", 40, 16},
        {"a span past the grid's edge ends at it",
         "<table><tr>" + Repeat("<td>c</td>", 10) + "<td colspan=\"12\">c</td></tr></table>", 1,
         16},
        {"a span within it is kept",
         "<table><tr><td colspan=3 rowspan=2>c</td><td>c</td></tr><tr><td>c</td></tr></table>", 2,
         4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto document = Document(row.file);
        std::vector<const QTextTable*> tables;
        for (QTextFrame* frame : document->rootFrame()->childFrames())
            if (const auto* table = qobject_cast<const QTextTable*>(frame))
                tables.push_back(table);
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0]->rows(), row.rows);
        EXPECT_EQ(tables[0]->columns(), row.columns);
        EXPECT_EQ(document->toPlainText().count('c'),
                  static_cast<qsizetype>(Count(row.file, ">c<")));
    }
}

// The verdict is the page's own: what it holds and how much of it. Pages of the same size go
// either way by their structure, and the cost of each structure grows with its count alone.
TEST(HelpPage, CostComesFromTheStructure)
{
    const std::string list = "<ul>" + Repeat("<li>item</li>", 26000) + "</ul>";
    const std::string paragraphs = Repeat("<p>Some words of a help text in a paragraph.</p>", 5000);
    const std::string spanned = "<table>"
        + Repeat("<tr>" + Repeat("<td rowspan=16 colspan=16>c</td>", 16) + "</tr>", 16)
        + "</table>";
    EXPECT_GT(CutDownHelpPage(list).cost, kMaxHelpLayoutCost) << "26,000 list items";
    EXPECT_LE(CutDownHelpPage(paragraphs).cost, kMaxHelpLayoutCost) << "250 KB of paragraphs";
    EXPECT_LE(CutDownHelpPage(spanned).cost, kMaxHelpLayoutCost / 10) << "16 x 16 spans";
    // Each script's fonts are looked for once, at a cost far above its letters'.
    std::string scripts;
    for (char32_t c = 0x370; c < 0x370 + 128 * 100; c += 128)
        scripts += QString::fromUcs4(&c, 1).toStdString() + " ";
    EXPECT_GT(CutDownHelpPage(scripts).cost, kMaxHelpLayoutCost) << "a letter of 100 scripts";
    // Within the limits a page keeps to, twice the structure costs twice as much: a list cut
    // into lists of the longest length, a table into tables of the most rows.
    for (const std::string& unit :
         {Repeat("<li>item</li>", orv14::kMaxHelpListItems),
          Repeat("<tr>" + Repeat("<td rowspan=3>c</td>", 16), orv14::kMaxHelpRows)}) {
        const std::string tag = unit[1] == 'l' ? "ul" : "table";
        const auto cost = [&](std::size_t times) {
            return CutDownHelpPage("<" + tag + ">" + Repeat(unit, times)).cost;
        };
        EXPECT_EQ(cost(8), 2 * cost(4)) << tag;
    }
}

TEST(HelpPage, StopsWhenAsked)
{
    std::atomic<bool> stop = true;
    const std::string page = Repeat("<p>text</p>", 10000);
    EXPECT_EQ(CutDownHelpPage(page, &stop).html, "");
    stop = false;
    EXPECT_EQ(CutDownHelpPage(page, &stop).html, HelpPageHtml(page));
}

// The shipped help page passes whole: Qt builds the same document from it as from the file; and
// it is shown with room to spare.
TEST(HelpPage, ShippedHelpFileGivesTheSameDocument)
{
    const std::string file =
        ReadWholeFile(std::filesystem::path(ORV14_SOURCE_DIR) / "data" / "ORV14.hlp");
    ASSERT_FALSE(file.empty());
    QTextDocument original, cut;
    original.setHtml(QString::fromStdString(file));
    cut.setHtml(QString::fromStdString(HelpPageHtml(file)));
    // The title is the viewer's own, not the page's.
    const QString html =
        original.toHtml().remove(QRegularExpression(QStringLiteral("<title>[^<]*</title>")));
    EXPECT_EQ(cut.toHtml().toStdString(), html.toStdString());
    EXPECT_LE(CutDownHelpPage(file).cost * 50, kMaxHelpLayoutCost);
}

} // namespace
