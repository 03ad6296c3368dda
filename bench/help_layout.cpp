// Help pages built to cost the most to lay out, each as large as the viewer's limits let it be,
// shown in the real help viewer; and the shipped page's margin under those limits.
//
//   orv14_bench_help --list               the hostile pages' names
//   orv14_bench_help PAGE                 one page shown, in a process of its own
//   orv14_bench_help --shipped FILE       the shipped page's cost and showing
//
// Each page repeats one structure as often as both the file's size limit and the layout cost
// limit allow (the largest count the viewer shows), and the line tells also whether the page at
// the full file size is refused. The figure is the processor time of the whole process, all its
// threads, from the Help request to the page laid out and painted, the viewer open on a blank
// page before (its window made once) and a line of plain text shown, as the main window shows
// its own. Prints one JSON object.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTextBrowser>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "ui/help_page.h"
#include "ui/help_viewer.h"

namespace {

using orv14::kMaxHelpFileBytes;
using orv14::kMaxHelpLayoutCost;

std::string Repeat(const std::string& s, std::size_t times)
{
    std::string out;
    out.reserve(s.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

std::string Utf8(char32_t c)
{
    return QString::fromUcs4(&c, 1).toStdString();
}

struct Hostile {
    const char* name;
    std::function<std::string(std::size_t)> page; // the structure, n times
};

std::string Table(const std::string& rows)
{
    return "<table border=1>" + rows + "</table>";
}

const std::vector<Hostile>& Pages()
{
    static const std::vector<Hostile> pages = {
        {"paragraphs", [](std::size_t n) { return Repeat("<p>Words of a help text.</p>\n", n); }},
        {"line breaks", [](std::size_t n) { return "<p>" + Repeat("a line<br>", n); }},
        {"bare line breaks", [](std::size_t n) { return Repeat("<br>", n); }},
        {"one long list", [](std::size_t n) { return "<ul>" + Repeat("<li>item</li>", n); }},
        {"list items, unclosed", [](std::size_t n) { return "<ol>" + Repeat("<li>x", n); }},
        {"list in a block", [](std::size_t n) { return "<ul><div>" + Repeat("<li>x", n); }},
        {"nested lists", [](std::size_t n) { return Repeat("<ul><li>x", n); }},
        {"nested blocks", [](std::size_t n) { return Repeat("<blockquote>x", n); }},
        {"nested inline", [](std::size_t n) { return Repeat("<b>x", n); }},
        {"nests of 24, repeated",
         [](std::size_t n) {
             return Repeat(Repeat("<div>x", 12) + Repeat("<i>y", 12) + "z" + Repeat("</i>", 12)
                               + Repeat("</div>", 12),
                           n);
         }},
        {"inline toggles", [](std::size_t n) { return "<p>" + Repeat("<b>x</b>", n); }},
        {"anchors", [](std::size_t n) { return Repeat("<a name=\"x\"></a>", n); }},
        {"headings", [](std::size_t n) { return Repeat("<h3>H</h3>", n); }},
        {"definitions", [](std::size_t n) { return "<dl>" + Repeat("<dt>t<dd>d", n); }},
        {"rules", [](std::size_t n) { return Repeat("<hr>", n); }},
        {"small tables", [](std::size_t n) { return Repeat("<table><tr><td>a<td>b</table>", n); }},
        {"cells", [](std::size_t n) { return Table(Repeat("<tr>" + Repeat("<td>c", 16), n)); }},
        {"empty cells", [](std::size_t n) { return Table(Repeat("<td>", n)); }},
        {"empty rows",
         [](std::size_t n) {
             return Repeat(Table("<tr>" + Repeat("<td>c", 16) + Repeat("<tr>", 199)), n);
         }},
        {"text beside empty rows",
         [](std::size_t n) {
             // Both limits at once: the file full of plain text, the cost in tables.
             return "<p>" + Repeat("Words of a help text. ", 11500)
                 + Repeat(Table("<tr>" + Repeat("<td>c", 16) + Repeat("<tr>", 199)), n);
         }},
        {"spanned tables 16 x 16",
         [](std::size_t n) {
             return Repeat(Table(Repeat("<tr>" + Repeat("<td rowspan=16 colspan=16>c", 16), 16)),
                           n);
         }},
        {"staggered rowspans",
         [](std::size_t n) { return Table(Repeat("<tr><td rowspan=16>c", n)); }},
        {"column spans", [](std::size_t n) { return Table(Repeat("<tr><td colspan=16>c", n)); }},
        {"text in cells",
         [](std::size_t n) {
             return Table(Repeat("<tr>" + Repeat("<td>Words of a help text in a cell.", 4), n));
         }},
        {"text in narrow cells",
         [](std::size_t n) {
             return Table("<tr>" + Repeat("<td>" + Repeat("Words of a help text. ", n), 16));
         }},
        {"text in a deep indent",
         [](std::size_t n) {
             return Repeat("<blockquote>", 24) + Repeat("Words of a help text. ", n);
         }},
        {"letters in a deep indent",
         [](std::size_t n) { return Repeat("<blockquote>", 24) + Repeat("w ", n); }},
        {"lists in cells",
         [](std::size_t n) { return Table(Repeat("<tr><td><ul><li>a<li>b</ul><td>c", n)); }},
        {"paragraphs in list items",
         [](std::size_t n) { return "<ul>" + Repeat("<li><p>a<p>b", n); }},
        {"font styles",
         [](std::size_t n) {
             // Every heading, weight, slant, family and size the page's elements can give.
             const char* sizes[] = {"", "small", "big", "sub", "sup"};
             std::string s;
             for (std::size_t i = 0; i < n; ++i) {
                 const std::size_t k = i % 280;
                 const std::string block = k % 7 == 0
                     ? std::string("p")
                     : std::string{'h', static_cast<char>('0' + k % 7)};
                 const std::string size = sizes[k / 56];
                 std::string open = "<" + block + ">", close = "</" + block + ">";
                 for (const auto& [on, tag] :
                      {std::pair{k / 7 % 2, "b"}, {k / 14 % 2, "i"}, {k / 28 % 2, "code"}})
                     if (on) {
                         open += std::string("<") + tag + ">";
                         close = std::string("</") + tag + ">" + close;
                     }
                 if (!size.empty()) {
                     open += "<" + size + ">";
                     close = "</" + size + ">" + close;
                 }
                 s += open + "Word" + close;
             }
             return s;
         }},
        {"nested tables", [](std::size_t n) { return Repeat("<table><tr><td>x", n); }},
        {"endless word", [](std::size_t n) { return std::string(n, 'w'); }},
        {"script changes",
         [](std::size_t n) {
             // Latin, Arabic, a digit, Hebrew: each letter a run of its own script.
             std::string run = "a";
             run += Utf8(0x645);
             run += "1";
             run += Utf8(0x5D0);
             return std::string("<p>") += Repeat(run, n);
         }},
        {"many scripts",
         [](std::size_t n) {
             std::string s = "<p>";
             for (std::size_t i = 0; i < n; ++i)
                 s += Utf8(static_cast<char32_t>(0x100 + (i * 128) % 0x10F000)) + " ";
             return s;
         }},
        {"characters beyond the basic plane",
         [](std::size_t n) {
             std::string s = "<p>";
             for (std::size_t i = 0; i < n; ++i)
                 s += Utf8(static_cast<char32_t>(0x10000 + i % 0x2000));
             return s;
         }},
        {"entities", [](std::size_t n) { return "<p>" + Repeat("a&alpha;&#x645;", n); }},
    };
    return pages;
}

// The largest count whose page the viewer shows: within the file's size and the cost limit.
std::size_t LargestShown(const Hostile& h)
{
    const auto shown = [&](std::size_t n) {
        const std::string page = h.page(n);
        return page.size() <= kMaxHelpFileBytes
            && orv14::CutDownHelpPage(page).cost <= kMaxHelpLayoutCost;
    };
    std::size_t lo = 1, hi = 2;
    while (shown(hi) && hi < kMaxHelpFileBytes)
        hi *= 2;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (shown(mid) ? lo : hi) = mid;
    }
    return lo;
}

double ProcessMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Shows the page in the viewer, already open on a blank page; the processor time it took, or -1
// if it was not shown.
double ShowMs(const std::string& page, bool& refused)
{
    orv14::testing::TempDir dir;
    const std::string path = dir.write("ORV14.hlp", page).string();
    const std::string blank = dir.write("blank.hlp", "<p>Help</p>").string();
    QLabel text(QStringLiteral("The main window's own text"));
    text.show();
    QApplication::processEvents();
    text.grab();
    orv14::THelpViewer viewer(nullptr);
    auto* browser = viewer.findChild<orv14::THelpBrowser*>(QStringLiteral("HelpBrowser"));
    QSignalSpy shown(browser, &orv14::THelpBrowser::PageShown);
    viewer.ShowFile(blank);
    if (!shown.wait(30000))
        return -1;
    viewer.grab();
    const double start = ProcessMs();
    viewer.ShowFile(path);
    if (!shown.wait(30000))
        return -1;
    (void)browser->document()->documentLayout()->documentSize();
    viewer.grab();
    const double ms = ProcessMs() - start;
    refused = browser->toPlainText().startsWith(QStringLiteral("The help file ")
                                                + QString::fromStdString(path)
                                                + QStringLiteral(" cannot be shown"));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Hostile& h : Pages())
            std::printf("%s\n", h.name);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--shipped") == 0) {
        const std::string page = orv14::testing::ReadWholeFile(argv[2]);
        const orv14::HelpPage cut = orv14::CutDownHelpPage(page);
        bool refused = true;
        const double ms = ShowMs(page, refused);
        std::printf("{\"bytes\": %zu, \"cost\": %llu, \"limit\": %llu, \"margin\": %.1f, "
                    "\"size_margin\": %.1f, \"ms\": %.2f, \"refused\": %s}\n",
                    page.size(), static_cast<unsigned long long>(cut.cost),
                    static_cast<unsigned long long>(kMaxHelpLayoutCost),
                    static_cast<double>(kMaxHelpLayoutCost) / static_cast<double>(cut.cost),
                    static_cast<double>(kMaxHelpFileBytes) / static_cast<double>(page.size()), ms,
                    refused ? "true" : "false");
        return ms < 0 ? 1 : 0;
    }
    for (const Hostile& h : Pages()) {
        if (argc != 2 || h.name != std::string(argv[1]))
            continue;
        const std::size_t n = LargestShown(h);
        const std::string page = h.page(n);
        const orv14::HelpPage cut = orv14::CutDownHelpPage(page);
        // The same structure filling the whole file.
        std::size_t full = n;
        while (h.page(full * 2).size() <= kMaxHelpFileBytes)
            full *= 2;
        while (h.page(full + 1).size() <= kMaxHelpFileBytes)
            full += std::max<std::size_t>(1,
                                          (kMaxHelpFileBytes - h.page(full).size())
                                              / std::max<std::size_t>(1, h.page(1).size()));
        const bool fullRefused = orv14::CutDownHelpPage(h.page(full)).cost > kMaxHelpLayoutCost;
        bool refused = true;
        const double ms = ShowMs(page, refused);
        std::printf("{\"page\": \"%s\", \"count\": %zu, \"bytes\": %zu, \"cost\": %llu, "
                    "\"limit\": %llu, \"ms\": %.2f, \"refused\": %s, \"full_count\": %zu, "
                    "\"full_refused\": %s}\n",
                    h.name, n, page.size(), static_cast<unsigned long long>(cut.cost),
                    static_cast<unsigned long long>(kMaxHelpLayoutCost), ms,
                    refused ? "true" : "false", full, fullRefused ? "true" : "false");
        return ms < 0 ? 1 : 0;
    }
    std::fprintf(stderr, "orv14_bench_help: no such page\n");
    return 2;
}
