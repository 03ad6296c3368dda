/*
 * Passes deep, long, wide or broken markup to HelpPageHtml and checks the HTML it gives back. One
 * test walks a table of rows: each row's file goes through the function, and the row's own check
 * compares the whole result or measures it with the small counters defined first. Those counters
 * scan characters and do not parse, so they rely on output in which a plain "<" has been escaped.
 * The other test holds the limits to the real help page, which must come through without a change
 * to the document Qt builds.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextDocument>
#include <filesystem>
#include <functional>

#include "testsupport/whole_file.h"
#include "ui/help_page.h"

using orv14::HelpPageHtml;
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

// The shipped help page passes whole: Qt builds the same document from it as from the file.
TEST(HelpPage, ShippedHelpFileGivesTheSameDocument)
{
    const std::string file =
        ReadWholeFile(std::filesystem::path(ORV14_SOURCE_DIR) / "data" / "ORV14.hlp");
    // An empty text would give two empty documents, which prove nothing.
    ASSERT_FALSE(file.empty());
    QTextDocument original, cut;
    original.setHtml(QString::fromStdString(file));
    cut.setHtml(QString::fromStdString(HelpPageHtml(file)));
    // The title is the viewer's own, not the page's.
    const QString html =
        original.toHtml().remove(QRegularExpression(QStringLiteral("<title>[^<]*</title>")));
    // Both sides are written out again by Qt, so differences in markup that leave the document
    // alike do not matter.
    EXPECT_EQ(cut.toHtml().toStdString(), html.toStdString());
}

} // namespace
