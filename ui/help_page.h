#pragma once
// The help page as the viewer is given it: the file's HTML cut down to a plain subset whose layout
// costs time in proportion to its size, whatever the file holds. Headings, paragraphs, lists,
// tables, links and the common text styles pass as they are, so an ordinary help page looks the
// same. What would cost more is changed, never refused:
// - a table inside a table is not made: its cells' text stays in the outer cell (nested tables
//   double the layout time with each level, and a deep nest overflows the stack);
// - elements nest at most kMaxHelpNesting deep; deeper tags are passed over, their text kept
//   (nested elements cost time that grows with the square of their depth);
// - a list of more than kMaxHelpListItems items goes on as a new list, numbered on (Qt numbers a
//   list's items in time that grows with the square of their count);
// - a table's grid is at most kMaxHelpColumns columns wide: a cell that would begin past it joins
//   the cell before, a span ends at its edge, and a cell spans at most kMaxHelpColumns rows;
//   after kMaxHelpRows rows the table goes on as a new one (the grid, spanned or not, is laid out
//   place by place);
// - a run of more than kMaxHelpWordLength letters without a blank may be broken anywhere (one
//   endless word takes time that grows with the square of its length to lay out);
// - scripts, style sheets, pictures, forms and unknown elements are left out (their text, but
//   not that of scripts and style sheets, is kept), and only a few harmless attributes pass.
// What is left costs time in proportion to its size, but more for some structures than for
// others; the page's `cost` counts it, and a page over kMaxHelpLayoutCost is not shown. The
// verdict is the page's own, the same on every machine: no clock is read.
// Plain C++, without Qt: it works on the page's UTF-8 bytes and gives well-formed HTML.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv14 {

inline constexpr std::size_t kMaxHelpNesting = 24;
inline constexpr std::size_t kMaxHelpColumns = 16;
inline constexpr std::size_t kMaxHelpRows = 200;
inline constexpr std::size_t kMaxHelpListItems = 100;
inline constexpr std::size_t kMaxHelpWordLength = 64;

// A page's cost is what laying it out takes, in nanoseconds of the processor time of the machine
// the weights were measured on (an AMD EPYC server core; the benchmark checks them there): each
// structure by its measured weight, and each character of its text kHelpLayoutCostPerCharacter,
// but for the first kHelpFreeCharacters, which the limit leaves out so that an ordinary page's
// text does not count against it. Laying a page out thus takes about its cost and at most
// kHelpFreeCharacters * kHelpLayoutCostPerCharacter (8 ms) more; a page whose cost is over
// kMaxHelpLayoutCost is not shown.
inline constexpr std::uint64_t kHelpLayoutCostPerCharacter = 120;
inline constexpr std::uint64_t kHelpFreeCharacters = 65536;
inline constexpr std::uint64_t kMaxHelpLayoutCost = 60'000'000;

struct HelpPage {
    std::string html; // well-formed, whole
    std::uint64_t cost = 0;
};

// The page cut down, with its cost. When `stop` turns true, it stops soon and gives nothing.
HelpPage CutDownHelpPage(std::string_view utf8, const std::atomic<bool>* stop = nullptr);

// The page cut down, whatever its cost.
std::string HelpPageHtml(std::string_view utf8);

} // namespace orv14
