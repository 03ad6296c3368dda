/*
 * Checks, through files in a temporary folder, how settings are read and written and what a write
 * does to the file and folder around it. Tables of rows drive the reading and writing tests: each
 * row's bytes are put on disk, one call is made, and the value or the whole file is compared. The
 * later tests look at inode, mode, modification time and folder listing, since the content alone
 * cannot show how it was written. Some fork a child process, to hold a file open or locked, or to
 * be killed in the middle of writing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/safe_replace.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

using orv14::IniFile;
using orv14::PlatformError;
using orv14::testing::ReadWholeFile;
using orv14::testing::TempDir;

namespace {

// The UTF-8 byte order mark. Rows put it in front of a header, where it must be skipped on reading
// and kept on writing, and in the middle of a file, where it is part of a name.
const std::string kBom = "\xEF\xBB\xBF";

// A UTF-16 file's bytes, with its byte order mark, as a Windows editor saves "Unicode" text.
std::string Utf16(std::u16string_view text, bool bigEndian, bool mark = true)
{
    // The mark is U+FEFF in the file's own byte order. Without it the bytes are the bare UTF-16
    // units, which the row for an unmarked file expects not to be understood.
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    // The text is taken unit by unit with no check of surrogate pairs, so a lone 0xD800 goes into
    // the file as it stands; the rows on broken UTF-16 need that.
    for (const char16_t u : text) {
        // For U+0141, hi is 0x01 and lo is 0x41: a little-endian file gets 41 01 and a big-endian
        // one 01 41.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}
std::string Le(std::u16string_view text)
{
    return Utf16(text, false);
}
std::string Be(std::u16string_view text)
{
    return Utf16(text, true);
}

// --- Reading ------------------------------------------------------------------------------

// The text `piece` written `times` times over.
std::string Repeated(const std::string& piece, int times)
{
    // A count of zero or less gives an empty text.
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// One lookup: the bytes of the file, the names asked for and the value that must come back. The
// name also becomes part of the test's name, so it must be made of letters, digits and
// underscores.
struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::string expected; // "DEF" is the default passed in
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniRead : public ::testing::TestWithParam<ReadCase> { };

TEST_P(IniRead, GivesStoredValueOrDefault)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    dir.write("t.ini", c.file);
    const IniFile ini(dir.folder() + "t.ini");
    // The default differs from the stored values in the table, so a row can tell a key that is
    // absent ("DEF") from one that is there with an empty value ("").
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.expected);
}

// The rows on long values fix the limit at 2047 bytes of UTF-8, counted after quotes are removed:
// 2047 letters in quotes come back whole. The limit may split a character: 1024 times the two
// bytes C3 B6 make 2048, and the first 2047 end in a lone C3, for 8-bit and UTF-16 files alike.
// Where a literal is broken before a "d", the break is needed, because a hex escape takes in every
// hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[A]\nK=v\n", "A", "K", "v"},
        ReadCase{"missing_key", "[A]\nX=v\n", "A", "K", "DEF"},
        ReadCase{"missing_section", "[B]\nK=v\n", "A", "K", "DEF"},
        ReadCase{"key_of_next_section_not_taken", "[A]\nX=1\n[B]\nK=v\n", "A", "K", "DEF"},
        ReadCase{"empty_value_is_not_default", "[A]\nK=\n", "A", "K", ""},
        ReadCase{"blank_value_is_empty", "[A]\nK=   \t\n", "A", "K", ""},
        ReadCase{"names_ignore_ascii_case", "[images]\nSTRETCH=No\n", "Images", "Stretch", "No"},
        ReadCase{"non_ascii_names_match_exactly", "[\xC3\xA9]\nK=v\n", "\xC3\x89", "K", "DEF"},
        ReadCase{"blanks_around_names_and_value", "  [ A ]  \n\t K \t=  two words \t\n", "A", "K",
                 "two words"},
        ReadCase{"double_quotes_removed", "[A]\nK=\"  /a b/ \"\n", "A", "K", "  /a b/ "},
        ReadCase{"single_quotes_removed", "[A]\nK='x'\n", "A", "K", "x"},
        ReadCase{"mismatched_quotes_kept", "[A]\nK=\"x'\n", "A", "K", "\"x'"},
        ReadCase{"lone_quote_kept", "[A]\nK=\"\n", "A", "K", "\""},
        ReadCase{"value_may_hold_equals", "[A]\nK=a=b\n", "A", "K", "a=b"},
        ReadCase{"first_of_duplicate_keys", "[A]\nK=1\nK=2\n", "A", "K", "1"},
        ReadCase{"first_of_duplicate_sections", "[A]\nX=1\n[A]\nK=2\n", "A", "K", "DEF"},
        ReadCase{"other_lines_ignored", "[A]\ngarbage\n; K=comment\n# K=hash\n=nokey\nK=v\n", "A",
                 "K", "v"},
        // A header without its "]" names the section up to the end of its line, as in Windows.
        ReadCase{"header_without_bracket", "[Images\nStretch=No\n", "Images", "Stretch", "No"},
        ReadCase{"header_without_bracket_trimmed", "  [ A \t\v\r\nK=v\r\n", "A", "K", "v"},
        ReadCase{"header_without_bracket_is_rest_of_line", "[A K=x\nK=v\n", "A K=x", "K", "v"},
        ReadCase{"header_without_bracket_ends_section", "[A]\nX=1\n[unclosed\nK=v\n", "A", "K",
                 "DEF"},
        ReadCase{"text_after_first_bracket_ignored", "[A]]x\nK=v\n", "A", "K", "v"},
        // The blanks are space, tab, vertical tab and form feed.
        ReadCase{"vertical_tab_before_equals", "[Images]\nStretch\v=No\n", "Images", "Stretch",
                 "No"},
        ReadCase{"vertical_tab_and_form_feed_everywhere", "\f[\vA\f]\v\n\v\fK\v=\f\tv w\v\f \n",
                 "A", "K", "v w"},
        ReadCase{"other_controls_are_not_blanks", "[A]\n\x01K=v\nK\x1c=w\n", "A", "K", "DEF"},
        // Names given by the caller are trimmed of the same blanks.
        ReadCase{"caller_names_trimmed", "[A]\nK=v\n", " \tA\v\f", "\f K \v", "v"},
        ReadCase{"caller_names_inner_blanks_kept", "[Please Note]\n1=v\n", "Please  Note", "1",
                 "DEF"},
        ReadCase{"text_after_header_ignored", "[A] ; note\nK=v\n", "A", "K", "v"},
        ReadCase{"entry_before_any_section", "K=v\n[A]\n", "A", "K", "DEF"},
        ReadCase{"crlf", "[A]\r\nK=v\r\nL=w\r\n", "A", "K", "v"},
        ReadCase{"cr_only", "[A]\rX=1\rK=v\r", "A", "K", "v"},
        ReadCase{"mixed_line_ends", "[A]\n\rX=1\r\n\nK=v", "A", "K", "v"},
        ReadCase{"bom_before_header", kBom + "[A]\nK=v\n", "A", "K", "v"},
        ReadCase{"bom_only_at_start", "[A]\n" + kBom + "K=v\n", "A", "K", "DEF"},
        ReadCase{"value_cut_at_2047", "[A]\nK=" + std::string(3000, 'x') + "\n", "A", "K",
                 std::string(2047, 'x')},
        ReadCase{"value_of_2047_whole", "[A]\nK=\"" + std::string(2047, 'y') + "\"\n", "A", "K",
                 std::string(2047, 'y')},
        // UTF-16 with a byte order mark is read as Unicode; names and values reach the program as
        // UTF-8, as from an 8-bit file holding the same text.
        ReadCase{"utf16le_crlf", Le(u"[A]\r\nK=v\r\nL=w\r\n"), "A", "K", "v"},
        ReadCase{"utf16be_crlf", Be(u"[A]\r\nK=v\r\nL=w\r\n"), "A", "K", "v"},
        ReadCase{"utf16le_lf_no_final_end", Le(u"[A]\nX=1\nK=v"), "A", "K", "v"},
        ReadCase{"utf16be_cr_only", Be(u"[A]\rX=1\rK=v\r"), "A", "K", "v"},
        ReadCase{"utf16_names_ignore_ascii_case", Le(u"[images]\r\nSTRETCH=No\r\n"), "Images",
                 "Stretch", "No"},
        ReadCase{"utf16_blanks_and_quotes", Le(u"\v[ A ]\r\n\t K \f= \" x \" \r\n"), "A", "K",
                 " x "},
        ReadCase{"utf16_header_without_bracket", Be(u"[Images\r\nStretch=No\r\n"), "Images",
                 "Stretch", "No"},
        ReadCase{"utf16_non_latin1_value",
                 Le(u"[Questions]\r\nWhere=/home/\u0141\u00f3d\u017a/\u9ce5/\r\n"), "Questions",
                 "Where",
                 "/home/\xC5\x81\xC3\xB3"
                 "d\xC5\xBA/\xE9\xB3\xA5/"},
        ReadCase{"utf16_surrogate_pair", Be(u"[A]\nK=\U0001F426\n"), "A", "K", "\xF0\x9F\x90\xA6"},
        ReadCase{"utf16_non_ascii_names", Le(u"[V\u00f6gel]\nSch\u00f6n=ja\n"), "V\xC3\xB6gel",
                 "Sch\xC3\xB6n", "ja"},
        ReadCase{"utf16_non_ascii_names_match_exactly", Le(u"[\u00e9]\nK=v\n"), "\xC3\x89", "K",
                 "DEF"},
        ReadCase{"utf16_lone_surrogate_is_replacement",
                 Le(u"[A]\nK=a\xD800"
                    u"b\xDFFF\n"),
                 "A", "K",
                 "a\xEF\xBF\xBD"
                 "b\xEF\xBF\xBD"},
        ReadCase{"utf16_escaped_byte", Le(u"[A]\nK=/s\xDCFF\xDC80/\n"), "A", "K", "/s\xFF\x80/"},
        ReadCase{"utf16_odd_last_byte_ignored", Le(u"[A]\nK=v") + "x", "A", "K", "v"},
        ReadCase{"utf16_value_cut_as_utf8_is", Le(u"[A]\nK=" + std::u16string(3000, u'\u00f6')),
                 "A", "K", Repeated("\xC3\xB6", 1024).substr(0, 2047)},
        ReadCase{"utf8_value_cut_the_same", "[A]\nK=" + Repeated("\xC3\xB6", 3000), "A", "K",
                 Repeated("\xC3\xB6", 1024).substr(0, 2047)},
        ReadCase{"utf16_without_mark_is_not_read", Utf16(u"[A]\r\nK=v\r\n", false, false), "A", "K",
                 "DEF"},
        ReadCase{"utf16_mark_only_at_start", "[A]\n" + Le(u"K=v\n"), "A", "K", "DEF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way of having no usable file must look the same to a reader: the caller's default comes
// back and nothing is thrown. Only the write at the end may raise an error.
TEST(IniRead, MissingOrUnreadableFileGivesDefaults)
{
    TempDir dir;
    const IniFile missing(dir.folder() + "none.ini");
    EXPECT_EQ(missing.ReadString("A", "K", "DEF"), "DEF");
    EXPECT_EQ(missing.ReadInteger("A", "K", 7), 7);
    // A folder under the file's name can be opened for reading on Linux, but reading its bytes
    // fails, so this is a different failure from a missing file.
    dir.mkdir("folder.ini");
    EXPECT_EQ(IniFile(dir.folder() + "folder.ini").ReadString("A", "K", "DEF"), "DEF");
    // The path goes through a regular file as if it were a folder, so the lookup fails before the
    // last name is reached.
    dir.write("plain");
    EXPECT_EQ(IniFile(dir.folder() + "plain/x.ini").ReadString("A", "K", "DEF"), "DEF");

    // Too large to be a settings file (sparse, so it costs no disk): read as no file, and a write
    // fails as for a file that cannot be written, leaving it as it is.
    const std::string huge = dir.folder() + "huge.ini";
    // A valid entry stands at the start, so a reader that took in just the first part of the file
    // would return "1" and fail the check for the default.
    dir.write("huge.ini", "[A]\nK=1\n");
    // 1 << 40 bytes is 1 TiB, far above the 16 MiB of kMaxWholeFileBytes. The part past the eight
    // written bytes is a hole that reads as zeros.
    ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 40), 0);
    IniFile ini(huge);
    EXPECT_EQ(ini.ReadString("A", "K", "DEF"), "DEF");
    EXPECT_THROW(ini.WriteString("A", "K", "2"), PlatformError);
    EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t{1} << 40);
    // Seven bytes are read into eight zeroed ones, so the last stays zero and ends the string. The
    // file's eighth byte, the line feed, is left out of the comparison.
    char start[8] = {};
    std::ifstream(huge, std::ios::binary).read(start, 7);
    EXPECT_EQ(std::string(start), "[A]\nK=1");
}

// Integers go through the same lookup as strings, then through the parser. A key that is missing
// and a value that is no number both give the caller's default.
TEST(IniRead, IntegersFromFile)
{
    TempDir dir;
    dir.write("t.ini", "[W]\nLeft=-1200\nTop= $10 \nBad=abc\nEmpty=\n");
    const IniFile ini(dir.folder() + "t.ini");
    EXPECT_EQ(ini.ReadInteger("W", "Left", 20), -1200);
    // The blanks around "$10" are gone before it is parsed, and the dollar sign makes it
    // hexadecimal, hence 16. The names differ in case from those in the file on purpose.
    EXPECT_EQ(ini.ReadInteger("w", "TOP", 60), 16);
    EXPECT_EQ(ini.ReadInteger("W", "Bad", 20), 20);
    // For a string an empty value counts as stored, but it is no number, so here the default of 5
    // comes back.
    EXPECT_EQ(ini.ReadInteger("W", "Empty", 5), 5);
    EXPECT_EQ(ini.ReadInteger("W", "Missing", 440), 440);
}

TEST(IniParseInteger, DecimalAndHexWithinSigned32Bit)
{
    // A sign comes before the prefix, so "-$10" is -16 while "0x-1" is refused. Leading zeros do
    // not mean octal: "007" is 7. Hexadecimal is held to the signed range too: "$80000000" is
    // 2147483648, one above INT_MAX, and is refused instead of wrapping to INT_MIN. The very long
    // numbers check that a parser adding up digit by digit does not overflow on its way.
    const std::vector<std::pair<std::string, std::optional<int>>> cases{
        {"0", 0},
        {"42", 42},
        {"-1200", -1200},
        {"+7", 7},
        {"007", 7},
        {"$10", 16},
        {"0x10", 16},
        {"0X1f", 31},
        {"$aBc", 0xABC},
        {"-$10", -16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$7FFFFFFF", INT_MAX},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"$FFFFFFFFFFFFFFFFFFFF", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"1.5", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$g", std::nullopt},
        {"0x-1", std::nullopt},
        {"--1", std::nullopt},
        {"10h", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(orv14::ini::ParseInteger(text), expected) << '"' << text << '"';
}

// --- Writing ------------------------------------------------------------------------------

struct WriteCase {
    // One write: the file before it, the names and value given, the exact bytes expected
    // afterwards, and what a read of the same key then returns. The last can differ from the value
    // given, as when a line break cuts it short.
    const char* name;
    std::optional<std::string> before; // nothing: no file
    std::string section, key, value;
    std::string after;
    std::string readBack;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniWrite : public ::testing::TestWithParam<WriteCase> { };

// Comparing the whole file is the point: a changed comment, blank or line end anywhere else in it
// fails the row, as does a lost byte order mark.
TEST_P(IniWrite, ChangesOnlyTheWrittenLine)
{
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    // No file and an empty file are separate cases: an empty optional leaves the folder without
    // the file, while "" creates one of zero bytes.
    if (c.before)
        dir.write("t.ini", *c.before);
    IniFile ini(path);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadWholeFile(path), c.after);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.readBack);
}

// A new key goes straight after the section's last entry, or after its header if it has none: with
// "x=1" followed by a comment, "K=v" lands between the two. New lines take the line end the file
// already uses. A last line without an end gets one before something is added after it, but stays
// without one when it is itself replaced. A value with blanks or quotes at its edges is written in
// quotes, so that reading, which strips them, returns it unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"creates_missing_file", std::nullopt, "S", "K", "v", "[S]\nK=v\n", "v"},
        WriteCase{"replaces_where_it_stands",
                  "; top\r\n[A]\r\nx = 1\r\n  k  =  old  \r\n\r\n[B]\r\nK=b\r\n", "A", "K", "new",
                  "; top\r\n[A]\r\nx = 1\r\nk=new\r\n\r\n[B]\r\nK=b\r\n", "new"},
        WriteCase{"adds_key_after_last_entry", "[A]\nx=1\n; trailing note\n\n[B]\ny=2\n", "a", "K",
                  "v", "[A]\nx=1\nK=v\n; trailing note\n\n[B]\ny=2\n", "v"},
        WriteCase{"adds_key_to_section_without_entries", "[A]\n; nothing yet\n[B]\n", "A", "K", "v",
                  "[A]\nK=v\n; nothing yet\n[B]\n", "v"},
        WriteCase{"adds_section_at_end_with_crlf", "[A]\r\nx=1\r\n", "S", "K", "v",
                  "[A]\r\nx=1\r\n[S]\r\nK=v\r\n", "v"},
        WriteCase{"adds_section_at_end_with_cr", "[A]\rx=1\r", "S", "K", "v",
                  "[A]\rx=1\r[S]\rK=v\r", "v"},
        WriteCase{"terminates_last_line_before_adding_key", "[A]\r\nx=1", "A", "K", "v",
                  "[A]\r\nx=1\r\nK=v\r\n", "v"},
        WriteCase{"terminates_last_line_before_adding_section", "[A]\nx=1", "S", "K", "v",
                  "[A]\nx=1\n[S]\nK=v\n", "v"},
        WriteCase{"replaces_unterminated_last_line", "[A]\nK=1", "A", "K", "2", "[A]\nK=2", "2"},
        WriteCase{"keeps_byte_order_mark", kBom + "[A]\nK=1\n", "A", "K", "2", kBom + "[A]\nK=2\n",
                  "2"},
        WriteCase{"byte_order_mark_only", kBom, "S", "K", "v", kBom + "[S]\nK=v\n", "v"},
        WriteCase{"empty_file", "", "S", "K", "v", "[S]\nK=v\n", "v"},
        WriteCase{"empty_value", "[A]\nK=1\n", "A", "K", "", "[A]\nK=\n", ""},
        WriteCase{"blank_edged_value_quoted", std::nullopt, "S", "K", " a ", "[S]\nK=\" a \"\n",
                  " a "},
        WriteCase{"quoted_value_quoted_again", std::nullopt, "S", "K", "'q'", "[S]\nK=\"'q'\"\n",
                  "'q'"},
        WriteCase{"line_break_ends_value", std::nullopt, "S", "K", "a\n[X]\r\nb", "[S]\nK=a\n",
                  "a"},
        WriteCase{"vertical_tab_edged_value_quoted", std::nullopt, "S", "K", "\va\f",
                  "[S]\nK=\"\va\f\"\n", "\va\f"},
        // Names given by the caller are trimmed: two writes with blanks give one readable entry.
        WriteCase{"caller_names_trimmed_new_file", std::nullopt, " S ", "\tK\v", "v", "[S]\nK=v\n",
                  "v"},
        WriteCase{"caller_names_trimmed_existing", "[S]\nK=1\n", " S ", " K ", "2", "[S]\nK=2\n",
                  "2"},
        // A header without "]" is the section's header, so its key is replaced where it stands.
        WriteCase{"header_without_bracket_keeps_its_key", "[Images\nStretch=Yes\n", "Images",
                  "Stretch", "No", "[Images\nStretch=No\n", "No"},
        WriteCase{"header_without_bracket_gets_new_key", "[Images\r\n", "Images", "Stretch", "No",
                  "[Images\r\nStretch=No\r\n", "No"},
        // "Unchanged" compares values as read: a tidy or quoted line that reads as the value stays.
        WriteCase{"tidy_line_reading_as_value_kept", "[A]\n  Left = 20 \t\n", "a", "left", "20",
                  "[A]\n  Left = 20 \t\n", "20"},
        WriteCase{"quoted_line_reading_as_value_kept", "[A]\nK=\"v\"\n", "A", "K", "v",
                  "[A]\nK=\"v\"\n", "v"},
        WriteCase{"value_cut_at_line_break_compared", "[A]\nK=a\n", "A", "K", "a\r\nb",
                  "[A]\nK=a\n", "a"},
        // UTF-16 files keep their encoding, byte order and line ends.
        WriteCase{"utf16le_replaces", Le(u"; \u9ce5\r\n[A]\r\nK=1\r\n[B]\r\n"), "A", "K", "2",
                  Le(u"; \u9ce5\r\n[A]\r\nK=2\r\n[B]\r\n"), "2"},
        WriteCase{"utf16be_adds_key", Be(u"[A]\rX=1\r[B]\r"), "A", "K", "v",
                  Be(u"[A]\rX=1\rK=v\r[B]\r"), "v"},
        WriteCase{"utf16le_adds_section_non_latin1", Le(u"[A]\r\nX=1"), "V\xC3\xB6gel", "K",
                  "\xC5\x81\xC3\xB3"
                  "d\xC5\xBA \xF0\x9F\x90\xA6",
                  Le(u"[A]\r\nX=1\r\n[V\u00f6gel]\r\nK=\u0141\u00f3d\u017a \U0001F426\r\n"),
                  "\xC5\x81\xC3\xB3"
                  "d\xC5\xBA \xF0\x9F\x90\xA6"},
        WriteCase{"utf16_keeps_bytes_of_other_lines", Le(u"[A]\nJ=\xD800\nK=1\n"), "A", "K", "2",
                  Le(u"[A]\nJ=\xD800\nK=2\n"), "2"},
        WriteCase{"utf16_invalid_utf8_round_trips", Le(u""), "Q", "Where", "/s\xFF\xC3/",
                  Le(u"[Q]\nWhere=/s\xDCFF\xDCC3/\n"), "/s\xFF\xC3/"},
        WriteCase{"utf16_odd_last_byte_stays_last", Le(u"[A]\nX=1\n") + "x", "S", "K", "v",
                  Le(u"[A]\nX=1\n[S]\nK=v\n") + "x", "v"},
        WriteCase{"utf16_value_reading_as_value_kept", Le(u"[A]\nK = \"\u00f6\" \n"), "A", "K",
                  "\xC3\xB6", Le(u"[A]\nK = \"\u00f6\" \n"), "\xC3\xB6"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hidden names are kept, so a temporary file left in the folder shows up. The order is the one
// ListFolder gives; the callers compare it with sorted lists, so they depend on the listing being
// sorted.
std::vector<std::string> Entries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& name : orv14::ListFolder(dir.folder()))
        if (name != "." && name != "..")
            names.push_back(name);
    return names;
}

// The file is written through a relative symbolic link, so that one test shows the link, the
// permissions and the folder's content all surviving.
TEST(IniReplace, KeepsPermissionsAndSymlinkAndSkipsUnchangedWrites)
{
    TempDir dir;
    const std::string real = dir.folder() + "real.ini";
    dir.write("real.ini", "[A]\nK=1\n");
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink("real.ini", dir.path() / "link.ini");

    IniFile ini(dir.folder() + "link.ini");
    ini.WriteInteger("A", "K", -5);
    // Moving a new file over the link's own path would turn the link into a regular file and leave
    // real.ini with its old value.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.ini"));
    EXPECT_EQ(ReadWholeFile(real), "[A]\nK=-5\n");
    struct stat st { };
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. 0640 is not what a new file gets
    // under a umask of 022, so it must have been carried over from the old file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Taken after the first write, because that write may itself have put a new file, with a new
    // inode, in place of the old one.
    const ino_t inode = st.st_ino;
    ini.WriteString("a", "k", "-5");
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "an unchanged value rewrote the file";
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.ini", "real.ini"}));

    // The umask belongs to the whole process, so it is set just around the write and put back
    // before anything can end the test. With 022, a mode of 0666 becomes the 0644 checked below.
    const mode_t oldMask = umask(022);
    IniFile(dir.folder() + "new.ini").WriteString("A", "K", "v");
    umask(oldMask);
    ASSERT_EQ(stat((dir.folder() + "new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Values are compared as they read, not as they are spelled: "  Left = 20" already holds 20, and
// the quoted wsNormal already equals the bare one. Rewriting either would destroy the layout made
// by hand.
TEST(IniReplace, TidyFileWithNothingChangedIsNotWritten)
{
    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    const std::string tidy =
        "; by hand\r\n[ WindowPosnEtc ]\r\n  Left = 20\r\n  WinState = \"wsNormal\"\r\n";
    dir.write("t.ini", tidy);
    struct stat before { };
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    IniFile ini(path);
    ini.WriteInteger("WindowPosnEtc", "Left", 20);
    ini.WriteString("windowposnetc", "winstate", "wsNormal");
    struct stat after { };
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The inode shows that no new file was moved over this one; the modification time, down to the
    // nanosecond, shows that it was not rewritten in place either.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadWholeFile(path), tidy);
}

TEST(IniTempName, OnlyTheExactPattern)
{
    using orv14::IsTempNameFor;
    // The suffix is exactly eight lower-case letters or digits after the marker, with a dot in
    // front of the file's name.
    EXPECT_TRUE(IsTempNameFor(".t.ini.orv14-saving-abc12345", "t.ini"));
    EXPECT_TRUE(IsTempNameFor(".orv14ini.txt.orv14-saving-00000000", "orv14ini.txt"));
    // These are near misses: seven and nine characters, capitals, a hyphen in the suffix, no
    // leading dot, another file's name, and names without the marker. Accepting one would let the
    // clean-up delete a file that is not its own.
    for (const char* other :
         {".t.ini.orv14-saving-abc1234", ".t.ini.orv14-saving-abc123456",
          ".t.ini.orv14-saving-ABC12345", ".t.ini.orv14-saving-abc-2345",
          "t.ini.orv14-saving-abc12345", ".t.ini.backup", ".t.ini.abc123",
          ".u.ini.orv14-saving-abc12345", ".xt.ini.orv14-saving-abc12345", ".t.ini", "t.ini"})
        EXPECT_FALSE(IsTempNameFor(other, "t.ini")) << other;
}

// Sets a file's (or link's) modification time an hour back, as a leftover of a long-gone write.
void Age(const std::string& path)
{
    // The first entry is the access time, left as it is; the second is the modification time. The
    // clean-up passes over young files, so a leftover must be aged before it can be removed.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    // Without AT_SYMLINK_NOFOLLOW a link's target would be aged instead of the link. A failed
    // assertion here returns from this function only; the calling test goes on, marked as failed.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Another process holding the file: open, flock-locked or fcntl-locked, until it goes.
class Holder {
public:
    enum class How { Open, Flock, Fcntl };
    // Returns only after the child has reported whether it holds the file, so the test can act at
    // once without guessing at a delay.
    Holder(const std::string& path, How how)
    {
        // One pipe carries the child's report to the test; the other carries nothing and tells the
        // child to go by being closed.
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe");
        // A separate process is needed because fcntl locks belong to a process: a lock taken by
        // the test itself would not conflict with its own later requests.
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The child must drop its copy of the writing end. If it kept it, its read below would
            // never see the end of the pipe, and the destructor would wait for ever.
            close(release[1]);
            const int fd = open(path.c_str(), O_RDWR);
            bool held = fd >= 0;
            if (held && how == How::Flock)
                held = flock(fd, LOCK_EX) == 0;
            if (held && how == How::Fcntl) {
                // Zeroed fields leave start and length at 0, and a length of 0 means up to the end
                // of the file however far it grows, so the whole file is locked.
                struct flock lock { };
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                // F_SETLK fails at once if another process has the lock, so a conflict is reported
                // as not held and does not hang the test.
                held = fcntl(fd, F_SETLK, &lock) == 0;
            }
            const char c = held ? '1' : '0';
            (void)!write(ready[1], &c, 1);
            char b;
            (void)!read(release[0], &b, 1); // until the test closes its end
            // Leaves without running the test program's exit handlers or flushing output buffers
            // copied by the fork, which would print the parent's text twice.
            _exit(0);
        }
        // With the parent's copy closed, a child that dies before reporting ends the pipe; the
        // read below then returns 0 and held_ is false.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = '0';
        held_ = read(ready[0], &c, 1) == 1 && c == '1';
        close(ready[0]);
    }
    ~Holder()
    {
        // Closing the last writing end makes the child's read return, and its exit releases the
        // file and any lock.
        close(release_);
        int status = 0;
        // Waits for the child to be gone, so that after the destructor nothing holds the file and
        // no zombie process is left.
        waitpid(pid_, &status, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// The name does more than label the row: the test body compares it with fixed strings to decide
// what to set up.
struct LeftoverCase {
    const char* name;
    bool removed;
};

void PrintTo(const LeftoverCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniLeftover : public ::testing::TestWithParam<LeftoverCase> { };

// A write removes the temporary files that killed writes left beside the file, and nothing that
// may be anyone else's or still in use: one row for each thing that keeps an entry of the
// pattern.
TEST_P(IniLeftover, NextWriteRemovesOnlyWhatAKilledWriteLeft)
{
    const std::string row = GetParam().name;
    // Just this row is skipped without root, as only root may give a file away; the others run for
    // any user.
    if (row == "another_users" && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    dir.write("t.ini", "[A]\nK=1\n");
    dir.write("user.txt", "the user's own");
    const std::string name = ".t.ini.orv14-saving-abc12345";
    const std::string path = dir.folder() + name;
    // Names off the pattern, however old and unused, are never looked at.
    for (const char* other : {".t.ini.backup", "t.ini.orv14-saving-abc12345"}) {
        // These two names differ from the pattern by the marker and by the leading dot, and both
        // must still be there at the end.
        dir.write(other, "mine");
        Age(dir.folder() + other);
    }

    if (row == "directory") {
        dir.mkdir(name);
    } else if (row == "symbolic_link") {
        // The link's target is the user's own file, so the check at the end also shows that the
        // clean-up did not act through the link.
        std::filesystem::create_symlink("user.txt", path);
    } else if (row == "hard_link") {
        // The entry and user.txt are now two names for one inode, so ageing the entry below ages
        // user.txt as well.
        ASSERT_EQ(link((dir.folder() + "user.txt").c_str(), path.c_str()), 0);
    } else {
        dir.write(name, "[A]\nK=half");
    }
    if (row == "another_users") {
        // The test runs as root here, so any other id makes the file someone else's.
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    // Each row but one is made old, so that its own property is the one thing that can keep the
    // entry; too_young keeps its fresh time for the same reason.
    if (row != "too_young")
        Age(path);
    // Declared after the folder, so it is destroyed first: if an assertion ends the test early,
    // the child lets go before the folder is cleared.
    std::unique_ptr<Holder> holder;
    if (row == "open_elsewhere")
        holder = std::make_unique<Holder>(path, Holder::How::Open);
    if (row == "flock_locked")
        holder = std::make_unique<Holder>(path, Holder::How::Flock);
    if (row == "fcntl_locked")
        holder = std::make_unique<Holder>(path, Holder::How::Fcntl);
    if (holder) {
        // A holder that failed to open or lock would leave an ordinary old leftover, and its
        // removal would then look like a fault in the clean-up.
        ASSERT_TRUE(holder->held());
    }

    // The clean-up runs inside this write, so the holder must still be alive here; it is released
    // only afterwards.
    IniFile(dir.folder() + "t.ini").WriteString("A", "K", "2");
    holder.reset();

    EXPECT_EQ(ReadWholeFile(dir.folder() + "t.ini"), "[A]\nK=2\n");
    std::vector<std::string> expected{".t.ini.backup", "t.ini", "t.ini.orv14-saving-abc12345",
                                      "user.txt"};
    if (!GetParam().removed)
        expected.push_back(name);
    // The kept entry was appended at the end, but it belongs right after .t.ini.backup in the
    // listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir), expected);
    EXPECT_EQ(ReadWholeFile(dir.folder() + "user.txt"), "the user's own");
}

// Exactly one row expects removal. It matches none of the special names in the body and so gets a
// plain, old, unused file; a misspelt row name would get the same set-up.
INSTANTIATE_TEST_SUITE_P(
    Rows, IniLeftover,
    ::testing::Values(LeftoverCase{"left_by_a_killed_write", true},
                      LeftoverCase{"another_users", false}, LeftoverCase{"fcntl_locked", false},
                      LeftoverCase{"flock_locked", false}, LeftoverCase{"open_elsewhere", false},
                      LeftoverCase{"hard_link", false}, LeftoverCase{"too_young", false},
                      LeftoverCase{"directory", false}, LeftoverCase{"symbolic_link", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Through a symbolic link, the leftovers beside the file it leads to are the ones removed, even
// by a write that changes nothing.
TEST(IniReplace, LeftoversBesideTheLinkedFileAreRemoved)
{
    TempDir dir;
    dir.write("sub/.real.ini.orv14-saving-0a1b2c3d", "[A]");
    Age(dir.folder() + "sub/.real.ini.orv14-saving-0a1b2c3d");
    dir.write("sub/real.ini", "[A]\nK=1\n");
    std::filesystem::create_symlink("sub/real.ini", dir.path() / "link.ini");
    // The value equals the stored one, so the file needs no change, and still the clean-up must
    // run. It has to look in sub/, the real file's folder, not in the one that holds the link.
    IniFile(dir.folder() + "link.ini").WriteString("A", "K", "1");
    EXPECT_EQ(orv14::ListFolder(dir.folder() + "sub/"),
              (std::vector<std::string>{".", "..", "real.ini"}));
}

// However many leftovers there are, one save looks at a bounded number of them, and only at its
// first write: the writes of one IniFile do not list the folder again.
TEST(IniReplace, ASaveRemovesABoundedNumberOfLeftoversOnce)
{
    TempDir dir;
    dir.write("t.ini", "[A]\nK=0\n");
    // With 32 examined per save this is 101: more than three saves could clear, so the limit shows
    // at each count below.
    constexpr std::size_t kMany = 3 * orv14::kLeftoversExamined + 5;
    for (std::size_t i = 0; i < kMany; ++i) {
        char name[64];
        // Eight digits with leading zeros, such as 00000007, meet the suffix length exactly;
        // another width would not count as a leftover.
        std::snprintf(name, sizeof name, ".t.ini.orv14-saving-%08zu", i);
        dir.write(name, "[A]\nK=half");
        Age(dir.folder() + name);
    }
    // The one entry taken off is t.ini itself.
    const auto leftovers = [&] { return Entries(dir).size() - 1; };
    IniFile ini(dir.folder() + "t.ini");
    ini.WriteString("A", "K", "1");
    // 101 - 32 = 69 are left, and the next two writes through the same object must leave that
    // number alone.
    EXPECT_EQ(leftovers(), kMany - orv14::kLeftoversExamined);
    ini.WriteString("A", "K", "2");
    ini.WriteString("B", "K", "3");
    EXPECT_EQ(leftovers(), kMany - orv14::kLeftoversExamined);
    // A new IniFile counts as a new save and gets its own clean-up: 101 - 64 = 37 are left.
    IniFile(dir.folder() + "t.ini").WriteString("A", "K", "4");
    EXPECT_EQ(leftovers(), kMany - 2 * orv14::kLeftoversExamined);
    EXPECT_EQ(ReadWholeFile(dir.folder() + "t.ini"), "[A]\nK=4\n[B]\nK=3\n");
}

// Failures that stop root as well as anyone else.
TEST(IniReplace, FailedWriteRaisesAndLeavesNothingBehind)
{
    TempDir dir;
    dir.write("plain", "keep");
    dir.mkdir("folder.ini");
    const std::vector<std::string> paths{
        dir.folder() + "gone/t.ini", // missing folder
        dir.folder() + "plain/t.ini", // a path through a regular file
        dir.folder() + "folder.ini", // a folder where the file should be
        "/proc/orv14-t.ini", // a folder nobody can create files in
    };
    // The error must name the path as the caller gave it. The listings after the loop show that no
    // attempt left a temporary file, neither beside the target nor inside the folder that bears
    // its name.
    for (const auto& path : paths) {
        IniFile ini(path);
        try {
            ini.WriteString("A", "K", "v");
            ADD_FAILURE() << "no error for " << path;
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"folder.ini", "plain"}));
    EXPECT_EQ(ReadWholeFile(dir.folder() + "plain"), "keep");
    // The two entries are "." and "..", so the folder is still empty.
    EXPECT_TRUE(orv14::ListFolder(dir.folder() + "folder.ini/").size() == 2);
}

// A write that would take the file past the size it is read back at is refused, and the file stays
// readable as it was; one that ends exactly at that size is made.
TEST(IniReplace, WriteThatWouldOutgrowTheReadLimitIsRefused)
{
    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    // These are 11 bytes. The closing semicolon turns the filler that follows into one long
    // comment line, so it adds no entry.
    const std::string head = "[A]\nK=old\n;";
    // 16777216 - 11 - 1 = 16777204 filler letters, and the line feed brings the file to exactly
    // the limit.
    const std::string file =
        head + std::string(orv14::kMaxWholeFileBytes - head.size() - 1, 'x') + "\n";
    ASSERT_EQ(file.size(), orv14::kMaxWholeFileBytes);
    dir.write("t.ini", file);
    IniFile ini(path);
    try {
        // "older" is two bytes longer than "old", so the result would be 16777218 bytes.
        ini.WriteString("A", "K", "older");
        ADD_FAILURE() << "a write past the limit was made";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ini.ReadString("A", "K", "default"), "old");
    // Compared inside EXPECT_TRUE so that a failure does not print 16 MiB of text twice.
    EXPECT_TRUE(ReadWholeFile(path) == file);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"t.ini"});
    // "new" is as long as "old", so the file stays exactly at the limit, which is still allowed;
    // "ab" then takes it one byte below.
    ini.WriteString("A", "K", "new");
    EXPECT_EQ(ini.ReadString("A", "K", "default"), "new");
    ini.WriteString("A", "K", "ab");
    EXPECT_EQ(ini.ReadString("A", "K", "default"), "ab");
}

// A writer killed at random moments never leaves a mixed, cut or empty file: each time the file
// is exactly one version, and the versions only move forward.
TEST(IniReplace, KilledWriterLeavesOneWholeVersion)
{
    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    const std::string head = "; kept\n[Other]\nA=1\n\n[Test]\nPayload=";
    const std::string tail = "\nAfter=2\n[Z]\nB=3\n";
    // Length and letter both follow from the version, so the number alone is enough to rebuild the
    // whole text. Lengths jump up and down: version 18 has 143542 letters "s", version 19 only
    // 1461 letters "t". A file cut short, or a short version with the remains of a long one behind
    // it, therefore cannot match.
    const auto payload = [](long v) {
        return std::to_string(v) + ":"
            + std::string(1000 + (v * 7919) % 150000, static_cast<char>('a' + v % 26));
    };
    const auto fileFor = [&](long v) { return head + payload(v) + tail; };
    dir.write("t.ini", fileFor(0));

    // The fixed seed repeats the same delays on each run, but where in a write the kill lands
    // still depends on scheduling.
    std::mt19937 rng(10812);
    long last = 0;
    int leftovers = 0, leftoversBefore = 0;
    constexpr int kKills = 100;
    for (int round = 0; round < kKills; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                IniFile ini(path);
                // Starts above the last version found on disk and has no end, so the numbers keep
                // rising from round to round and the child stops only by the kill or an error.
                for (long v = last + 1;; ++v)
                    ini.WriteString("Test", "Payload", payload(v));
            } catch (...) { }
            // Reached only after an exception. The parent then sees a normal exit instead of a
            // signal, and the round fails.
            _exit(1);
        }
        // From 0 to 14.999 milliseconds, so some kills come before the first write and others in
        // the middle of a later one.
        usleep(static_cast<useconds_t>(rng() % 15000));
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, or a write still under way could change
        // it between the checks.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;

        const std::string bytes = ReadWholeFile(path);
        ASSERT_EQ(bytes.compare(0, head.size(), head), 0) << "round " << round;
        // The number ends at the colon, where stol stops: "37:lllllllll" gives 37. Twelve
        // characters are ample for the versions reached here.
        const long version = std::stol(bytes.substr(head.size(), 12));
        ASSERT_EQ(bytes, fileFor(version)) << "round " << round;
        // Equal is allowed, because a child killed before its first write has finished leaves the
        // version of the round before.
        ASSERT_GE(version, last);
        last = version;

        // Beside the file there are only temporary files of killed writes, each of the pattern;
        // they are too young to be removed yet.
        std::vector<std::string> others;
        for (const auto& name : Entries(dir))
            if (name != "t.ini")
                others.push_back(name);
        for (const auto& name : others)
            ASSERT_TRUE(orv14::IsTempNameFor(name, "t.ini")) << name;
        // Counts the rounds in which the number of temporary files grew, by comparing with the
        // round before; the files pile up because none is old enough to be cleared.
        leftovers += static_cast<int>(others.size()) > leftoversBefore;
        leftoversBefore = static_cast<int>(others.size());
    }
    EXPECT_GT(last, 0) << "no write finished before any kill";

    // Once old, the next saves remove them all, a bounded number each.
    for (const auto& name : Entries(dir))
        if (name != "t.ini")
            Age(dir.folder() + name);
    // Whole division plus one always covers the rest: 40 leftovers need 40 / 32 + 1 = 2 saves. At
    // an exact multiple, or with none at all, it makes one save more than needed.
    const std::size_t saves = leftoversBefore / orv14::kLeftoversExamined + 1;
    // Each turn makes a new IniFile, since one object cleans up only at its first write.
    for (std::size_t save = 0; save < saves; ++save)
        IniFile(path).WriteString("Test", "Payload", payload(last + 1 + static_cast<long>(save)));
    // The last turn has save equal to saves - 1, so it writes version last + 1 + saves - 1, which
    // is last + saves.
    EXPECT_EQ(ReadWholeFile(path), fileFor(last + static_cast<long>(saves)));
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"t.ini"});
    // Printed and not checked, because how many kills hit a write under way depends on the
    // machine.
    std::cout << "[          ] " << leftovers << " of " << kKills
              << " kills left a temporary file\n";
}

} // namespace
