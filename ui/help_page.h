#pragma once
// The help page as the viewer is given it: the file's HTML cut down to a plain subset whose layout
// costs time in proportion to its size, whatever the file holds. Headings, paragraphs, lists,
// tables, links and the common text styles pass as they are, so an ordinary help page looks the
// same. What would cost more is changed, never refused:
// - a table inside a table is not made: its cells' text stays in the outer cell (nested tables
//   double the layout time with each level, and a deep nest overflows the stack);
// - elements nest at most kMaxHelpNesting deep; deeper tags are passed over, their text kept;
// - a table keeps at most kMaxHelpColumns cells a row; after kMaxHelpRows rows the table goes
//   on as a new one, and a cell spans at most kMaxHelpColumns columns or rows;
// - a run of more than kMaxHelpWordLength letters without a blank may be broken anywhere (one
//   endless word takes time that grows with the square of its length to lay out);
// - scripts, style sheets, pictures, forms and unknown elements are left out (their text, but
//   not that of scripts and style sheets, is kept), and only a few harmless attributes pass.
// Plain C++, without Qt: it works on the page's UTF-8 bytes and gives well-formed HTML.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv14 {

inline constexpr std::size_t kMaxHelpNesting = 24;
inline constexpr std::size_t kMaxHelpColumns = 16;
inline constexpr std::size_t kMaxHelpRows = 200;
inline constexpr std::size_t kMaxHelpWordLength = 64;

std::string HelpPageHtml(std::string_view utf8);

} // namespace orv14
