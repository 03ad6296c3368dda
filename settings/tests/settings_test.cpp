/*
 * Runs ReadSettings and WriteSettings against real files in a temporary folder and compares the
 * resulting bytes, values, notices and folder entries with exact expectations. The fixture plays
 * the program: a test puts values in its members, a close writes them, and a read puts the values
 * found back into the same members. Tables of cases cover odd file contents, window states and
 * permission setups, each row giving only its input and the expected outcome. Failing writes are
 * provoked with size limits and a changed user identity, which a process cannot easily take back,
 * so those closes run in a forked child that reports its result as text through a pipe.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/safe_replace.h"
#include "settings/settings.h"
#include "testsupport/fake_prompts.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

using orv14::WindowState;
using orv14::testing::FakePrompts;
using orv14::testing::ReadWholeFile;
using orv14::testing::ScriptedRandom;
using orv14::testing::TempDir;

namespace {

// Compared whole, so the double space after "Application" and the two bare carriage returns are
// part of the expectation.
const std::string kNotice = "In ini file, only \"Yes\" or \"No\" allowed as values for \"Stretch\" "
                            "key in \"Images\" section.\r\r"
                            "Application  will initialize as if ini file had [Stretch] Images=Yes";
// Stored as the WinState of a window closed while minimized. It is not "wsMaximized", so the next
// read takes it as normal.
const std::string kMinimizedText =
    "(Will restart in state \"normal\"... only that or maximized are allowed by the application .";
// A key named "1" with the sentence as its value. Files that spell it "1 = You can ..." with
// blanks hold the same value and need no rewrite.
const std::string kNote = "1=You can run ORV14 with no ini file to rebuild a basic file";

// The window's part of the settings as read, the state first, then the bounds, as the file
// lists them.
std::vector<std::string> WindowValues(const orv14::StoredSettings& read)
{
    // Bounds and state become labelled text, so a mismatch prints as "left 20" against "left 0"
    // instead of bare numbers. The last branch is reached by Minimized, which no read is expected
    // to give.
    return {read.WindowState == WindowState::Maximized    ? "state max"
                : read.WindowState == WindowState::Normal ? "state normal"
                                                          : "state min",
            "left " + std::to_string(read.Left), "top " + std::to_string(read.Top),
            "width " + std::to_string(read.Width), "height " + std::to_string(read.Height)};
}

// The window's part of the settings: what a close writes, and what the last read gave.
struct WindowPlace {
    // A test that leaves this alone closes in the normal state, the one state in which the bounds
    // are written.
    WindowState state = WindowState::Normal;
    // Zero rather than the 20, 60, 440 and 580 of a default read. A default found here after a
    // read therefore came from that read, and a close with an untouched window writes Left=0,
    // Top=0, Width=0 and Height=0, which kMineClosed and kTidy rely on.
    int left = 0, top = 0, width = 0, height = 0;
    // Filled by the fixture's ReadSettings only; a close does not look at it.
    std::vector<std::string> read;
};

// Puts the line end after the last line too: {"a", "b"} gives "a\nb\n", and an empty list gives an
// empty text.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n")
{
    std::string text;
    for (const auto& line : lines)
        text += line + end;
    return text;
}

// A UTF-16 little-endian file with its byte order mark, as Windows editors save "Unicode" text.
std::string Utf16Le(std::u16string_view text)
{
    // The mark is U+FEFF with its low byte first. Each unit follows in the same order, so U+00E9
    // becomes the bytes E9 00.
    std::string out = "\xFF\xFE";
    for (const char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}
std::string Utf16Be(std::u16string_view text)
{
    // High byte first, the mark included: U+9CE5 becomes the bytes 9C E5.
    std::string out = "\xFE\xFF";
    for (const char16_t u : text) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}
// ASCII text as UTF-16.
std::u16string Wide(const std::string& ascii)
{
    // Widens byte by byte without decoding, so it holds for codes below 128 only. A UTF-8 sequence
    // would become one wrong unit per byte.
    return std::u16string(ascii.begin(), ascii.end());
}

// Googletest builds a new fixture for each test, so folder, prompts and member values never carry
// over from one test to the next.
class SettingsTest : public ::testing::Test {
protected:
    // Names the file in the temporary folder itself, whatever programFolder says. Tests that move
    // programFolder must build the path of the other file on their own.
    std::string path() const { return dir.folder() + orv14::kSettingsFileName; }
    void Write(const std::string& content) const { dir.write(orv14::kSettingsFileName, content); }
    std::string Read() const { return ReadWholeFile(path()); }

    // Overwrites all the members a close would write, so expectations on written values must be
    // checked, or the values kept elsewhere, before calling this. The qualified name inside is
    // needed because this member hides the free function.
    void ReadSettings()
    {
        const orv14::StoredSettings read = orv14::ReadSettings(services);
        stretch = read.StretchImages;
        folder = read.QuestionFolder;
        window.state = read.WindowState;
        window.left = read.Left, window.top = read.Top;
        window.width = read.Width, window.height = read.Height;
        window.read = WindowValues(read);
    }
    // Hands over the bounds in every state. Leaving them out when the window is not normal is up
    // to the function under test.
    void WriteSettings()
    {
        orv14::WriteSettings(services,
                             {.StretchImages = stretch,
                              .QuestionFolder = folder,
                              .WindowState = window.state,
                              .Left = window.left,
                              .Top = window.top,
                              .Width = window.width,
                              .Height = window.height});
    }
    // Lists the temporary folder without its "." and ".." entries. Comparing the full list shows
    // both that the settings file exists and that no temporary file of a save stayed behind.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& name : orv14::ListFolder(dir.folder()))
            if (name != "." && name != "..")
                names.push_back(name);
        return names;
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are constructed in the
    // order of their declaration.
    std::string programFolder = dir.folder();
    FakePrompts prompts;
    ScriptedRandom random;
    // The lambda reads programFolder when it is called, not when the fixture is built, so a test
    // can send later reads and closes to another folder by assigning the member.
    orv14::Services services{prompts, random, [this] { return programFolder; }};
    WindowPlace window;
    // Starts as the opposite of the default a read gives, so a true value after reading a file
    // without the key shows that the read set it.
    bool stretch = false;
    std::string folder;
};

// Reading alone must leave the folder empty; the file first appears at a close. An absent Stretch
// key is no bad value either, so no notice is shown.
TEST_F(SettingsTest, MissingFileGivesDefaultsAndCreatesNothing)
{
    ReadSettings();
    EXPECT_EQ(
        window.read,
        (std::vector<std::string>{"state normal", "left 20", "top 60", "width 440", "height 580"}));
    EXPECT_TRUE(stretch);
    EXPECT_EQ(folder, "!!FirstCall/");
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(Entries().empty());
}

// Fixes the order in which a close creates sections and keys: four headers, the note, five window
// keys, Stretch and Where make twelve lines. Other tests rely on this order for sections appended
// to an existing file.
TEST_F(SettingsTest, FirstCloseWritesTheTwelveLines)
{
    window.left = 20, window.top = 60, window.width = 440, window.height = 580;
    stretch = true;
    folder = "/sets/birds/";
    WriteSettings();
    EXPECT_EQ(Read(),
              Lines({"[Please Note]", kNote, "[WindowPosnEtc]", "Left=20", "Top=60", "Width=440",
                     "Height=580", "WinState=wsNormal", "[Images]", "Stretch=Yes", "[Questions]",
                     "Where=/sets/birds/"}));
    // The replacing save must have removed or renamed its temporary file by now.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"orv14ini.txt"}));
}

// The program folder is asked afresh by each operation.
TEST_F(SettingsTest, PathIsBuiltAtEachCall)
{
    // The first close goes to the temporary folder and the second to "other/" inside it. A path
    // remembered from the first call would overwrite "/a/".
    folder = "/a/";
    WriteSettings();
    programFolder = dir.folder() + "other/";
    dir.mkdir("other");
    folder = "/b/";
    WriteSettings();
    // Read() still looks at the first file, which the second close must not have touched.
    EXPECT_NE(Read().find("Where=/a/"), std::string::npos);
    ReadSettings();
    EXPECT_EQ(folder, "/b/");
}

// Mixes a byte order mark, CRLF line ends, comments, unknown keys and sections, and names in
// unusual case, and asks for all of them back around the changed values.
TEST_F(SettingsTest, KeepsEveryLineItDoesNotWrite)
{
    const std::string before = "\xEF\xBB\xBF"
        + Lines({"; written by hand", "", "[Questions]", "  where = \"/old/set/\"  ", "Extra=kept",
                 "", "[windowposnetc]", "LEFT=5", "Top=6", "; bounds above", "[Unknown]", "Foo=Bar",
                 "#hash comment"},
                "\r\n");
    Write(before);
    window.left = -1200, window.top = 60, window.width = 440, window.height = 580;
    stretch = false;
    folder = "/sets/birds/";
    WriteSettings();
    // A changed line keeps the spelling of its key but loses blanks and quotes: "  where = ..."
    // becomes "where=/sets/birds/" and LEFT stays in capitals. New keys go after the last key of
    // their section, so Width, Height and WinState come before "; bounds above". Sections the file
    // lacks are appended at its end, with the file's own CRLF.
    EXPECT_EQ(Read(),
              "\xEF\xBB\xBF"
                  + Lines({"; written by hand",
                           "",
                           "[Questions]",
                           "where=/sets/birds/",
                           "Extra=kept",
                           "",
                           "[windowposnetc]",
                           "LEFT=-1200",
                           "Top=60",
                           "Width=440",
                           "Height=580",
                           "WinState=wsNormal",
                           "; bounds above",
                           "[Unknown]",
                           "Foo=Bar",
                           "#hash comment",
                           "[Please Note]",
                           kNote,
                           "[Images]",
                           "Stretch=No"},
                          "\r\n"));

    const orv14::StoredSettings read = orv14::ReadSettings(services);
    EXPECT_EQ(WindowValues(read),
              (std::vector<std::string>{"state normal", "left -1200", "top 60", "width 440",
                                        "height 580"}));
    EXPECT_FALSE(read.StretchImages);
    EXPECT_EQ(read.QuestionFolder, "/sets/birds/");
}

// One row per window state other than normal, which has its own tests.
struct CloseCase {
    const char* name;
    WindowState state;
    // The WinState value the close writes, which need not lead back to the same state: minimized
    // is stored as a sentence.
    std::string stored;
    // The state the next read gives, in the wording of WindowValues.
    const char* startsIn;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsClose : public SettingsTest, public ::testing::WithParamInterface<CloseCase> { };

// Bounds of a maximized or minimized window are not those to restore, so the close changes
// WinState and leaves the stored bounds for the next start.
TEST_P(SettingsClose, OtherThanNormalLeavesBoundsAsTheyWere)
{
    const CloseCase& c = GetParam();
    const std::string bounds = "[WindowPosnEtc]\nLeft=-1200\nTop=5\nWidth=300\nHeight=200\n";
    Write(bounds + "WinState=wsNormal\n");
    window.state = c.state;
    // Values unlike those in the file, so that any one written by mistake shows up in the
    // comparison.
    window.left = 1, window.top = 2, window.width = 3, window.height = 4;
    stretch = true;
    folder = "/s/";
    WriteSettings();
    EXPECT_EQ(Read(),
              bounds + "WinState=" + c.stored + "\n"
                  + Lines({"[Please Note]", kNote, "[Images]", "Stretch=Yes", "[Questions]",
                           "Where=/s/"}));
    // The next run gets the earlier normal bounds -1200, 5, 300 and 200, not the 1, 2, 3 and 4 of
    // the close.
    EXPECT_EQ(
        WindowValues(orv14::ReadSettings(services)),
        (std::vector<std::string>{c.startsIn, "left -1200", "top 5", "width 300", "height 200"}));
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(States, SettingsClose,
                         ::testing::Values(CloseCase{"maximized", WindowState::Maximized,
                                                     "wsMaximized", "state max"},
                                           CloseCase{"minimized", WindowState::Minimized,
                                                     kMinimizedText, "state normal"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Reading what people and accidents leave in the file ------------------------------------

struct ReadCase {
    // From stretch on, the members start as what a file without usable entries gives, so a row
    // states only how its file differs from that.
    const char* name;
    std::string file;
    bool stretch = true;
    bool notice = false;
    const char* state = "state normal";
    int left = 20, top = 60, width = 440, height = 580;
    std::string folder = "!!FirstCall/";
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets name and file, leaves the defaults and then lets adjust change single members. The check is
// needed because calling an empty std::function throws; rows that expect nothing but defaults pass
// none.
ReadCase Row(const char* name, std::string file, std::function<void(ReadCase&)> adjust = {})
{
    ReadCase c{name, std::move(file)};
    if (adjust)
        adjust(c);
    return c;
}

// The fixed seed gives the same 4096 bytes in each run and in both rows that use them, so a
// failure can be repeated. The cast keeps the low eight bits of each number, zero bytes and line
// ends among them.
std::string Binary()
{
    std::mt19937 rng(42);
    std::string bytes(4096, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(rng());
    return bytes;
}

class SettingsRead : public SettingsTest, public ::testing::WithParamInterface<ReadCase> { };

// The prompts are compared as a complete list, so a bad Stretch value must give exactly one notice
// and any other file none. Even with the notice, stretch is expected to stay true.
TEST_P(SettingsRead, GivesValuesOrDefaults)
{
    const ReadCase& c = GetParam();
    Write(c.file);
    ReadSettings();
    EXPECT_EQ(stretch, c.stretch);
    EXPECT_EQ(prompts.messages(),
              c.notice ? std::vector<std::string>{kNotice} : std::vector<std::string>{});
    EXPECT_EQ(window.read,
              (std::vector<std::string>{
                  c.state, "left " + std::to_string(c.left), "top " + std::to_string(c.top),
                  "width " + std::to_string(c.width), "height " + std::to_string(c.height)}));
    EXPECT_EQ(folder, c.folder);
}

// Bounds accept "$10" and "0x10" as hexadecimal, both 16. Text, an inner blank as in "4 40", an
// empty value and 99999999999, beyond 32 bits, each give the default of their own key. An empty
// Where differs from an absent one: it becomes "/", not "!!FirstCall/". In the megabyte row the
// value is cut to 2047 characters before the separator is added, and entries after such long lines
// must still be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    ::testing::Values(
        Row("stretch_no", "[Images]\nStretch=no\n", [](auto& c) { c.stretch = false; }),
        Row("stretch_mixed_case_yes", "[Images]\nStretch=yEs\n"),
        Row("stretch_on_gives_notice", "[Images]\nStretch=On\n", [](auto& c) { c.notice = true; }),
        Row("stretch_empty_gives_notice", "[Images]\nStretch=\n", [](auto& c) { c.notice = true; }),
        Row("stretch_non_ascii_not_upper_cased", "[Images]\nStretch=n\xC3\xB6\n",
            [](auto& c) { c.notice = true; }),
        Row("maximized_exact", "[WindowPosnEtc]\nWinState=wsMaximized\n",
            [](auto& c) { c.state = "state max"; }),
        Row("maximized_lower_case_m_is_normal", "[WindowPosnEtc]\nWinState=wsmaximized\n"),
        Row("minimized_text_is_normal", "[WindowPosnEtc]\nWinState=" + kMinimizedText + "\n"),
        Row("bounds", "[WindowPosnEtc]\nLeft=-1200\nTop=$10\nWidth=0x10\nHeight=0\n",
            [](auto& c) { c.left = -1200, c.top = 16, c.width = 16, c.height = 0; }),
        Row("bad_numbers_give_defaults",
            "[WindowPosnEtc]\nLeft=abc\nTop=99999999999\nWidth=4 40\nHeight=\n"),
        Row("where_gets_separator", "[Questions]\nWhere=/sets/birds\n",
            [](auto& c) { c.folder = "/sets/birds/"; }),
        Row("where_kept_with_separator", "[Questions]\nWhere=/sets/birds/\n",
            [](auto& c) { c.folder = "/sets/birds/"; }),
        Row("where_empty_is_separator", "[Questions]\nWhere=\n", [](auto& c) { c.folder = "/"; }),
        Row("where_invalid_utf8_kept", "[Questions]\nWhere=/s\xFF\xFE\xC3/\n",
            [](auto& c) { c.folder = "/s\xFF\xFE\xC3/"; }),
        Row("empty_file", ""), Row("binary_file", Binary()),
        Row("binary_with_a_real_entry", Binary() + "\n[WindowPosnEtc]\nLeft=7\n",
            [](auto& c) { c.left = 7; }),
        Row("megabyte_lines",
            std::string(3 << 20, 'x') + "\n[Questions]\nWhere=" + std::string(1 << 20, 'a')
                + "\n[WindowPosnEtc]\n; " + std::string(1 << 20, '=') + "\nTop=1\n",
            [](auto& c) { c.folder = std::string(2047, 'a') + "/", c.top = 1; }),
        Row("no_final_line_end", "[Images]\nStretch=No\n[Questions]\nWhere=/x",
            [](auto& c) { c.stretch = false, c.folder = "/x/"; }),
        Row("byte_order_mark", "\xEF\xBB\xBF[Images]\r\nStretch=No\r\n",
            [](auto& c) { c.stretch = false; }),
        Row("cr_only", "[WindowPosnEtc]\rLeft=1\rTop=2\r[Images]\rStretch=No",
            [](auto& c) { c.left = 1, c.top = 2, c.stretch = false; }),
        // As Windows reads them: a header without "]", blanks that include vertical tab and form
        // feed.
        Row("header_without_bracket", "[Images\nStretch=No\n", [](auto& c) { c.stretch = false; }),
        Row("vertical_tab_before_equals", "[Images]\nStretch\v=No\n",
            [](auto& c) { c.stretch = false; }),
        Row("form_feed_around_value", "[WindowPosnEtc]\n\fLeft=\f-7\v\n",
            [](auto& c) { c.left = -7; }),
        // Files that a Windows editor saved as "Unicode" (UTF-16 with a byte order mark).
        Row("utf16le",
            Utf16Le(u"[Images]\r\nStretch=No\r\n[WindowPosnEtc]\r\nLeft=-1200\r\nWinState="
                    u"wsMaximized\r\n"
                    u"[Questions]\r\nWhere=/home/\u00e9l\u00e8ve/V\u00f6gel \u9ce5\r\n"),
            [](auto& c) {
                // The folder comes back as UTF-8: U+00E9 turns from one UTF-16 unit into C3 A9,
                // and U+9CE5 into E9 B3 A5. The escapes end where they should only because the
                // letters after them, such as "l", "v" and "g", are no hex digits; other wording
                // may need a split literal.
                c.stretch = false, c.left = -1200, c.state = "state max",
                c.folder = "/home/\xC3\xA9l\xC3\xA8ve/V\xC3\xB6gel \xE9\xB3\xA5/";
            }),
        Row("utf16be", Utf16Be(u"[Images]\nStretch=no\n[Questions]\nWhere=/sets/birds\n"),
            [](auto& c) { c.stretch = false, c.folder = "/sets/birds/"; }),
        Row("utf16le_bad_stretch_gives_notice", Utf16Le(u"[Images]\r\nStretch=N\u00f6\r\n"),
            [](auto& c) { c.notice = true; })),
    [](const auto& info) { return std::string(info.param.name); });

// The name exists but cannot be read as a file, and the outcome must equal that of no file at all.
// The members start as false, empty and 0, so the values checked come from the read.
TEST_F(SettingsTest, FolderAsSettingsFileGivesDefaults)
{
    dir.mkdir(orv14::kSettingsFileName);
    ReadSettings();
    EXPECT_TRUE(stretch);
    EXPECT_EQ(folder, "!!FirstCall/");
    EXPECT_EQ(window.left, 20);
}

// A file saved as "Unicode" by a Windows editor stays UTF-16 of the same byte order, with its
// line ends; every line the close does not write keeps its bytes.
TEST_F(SettingsTest, Utf16FileIsWrittenBackAsUtf16)
{
    // Holds no note and no window section, so the close has to append text of its own in UTF-16 as
    // well as change existing lines.
    Write(Utf16Le(u"; \u00e9crit \u00e0 la "
                  u"main\r\n[Questions]\r\nWhere=/old/\r\n[Images]\r\nStretch=Yes\r\n"));
    window.left = -1200, window.top = 60, window.width = 440, window.height = 580;
    stretch = false;
    folder = "/home/\xC3\xA9l\xC3\xA8ve/\xE9\xB3\xA5/";
    WriteSettings();
    // The UTF-8 folder is converted to UTF-16 for the file, the comment with its accents is
    // unchanged, and the two appended sections use the CRLF found in the file. There must be one
    // byte order mark, at the start.
    EXPECT_EQ(
        Read(),
        Utf16Le(
            u"; \u00e9crit \u00e0 la main\r\n[Questions]\r\nWhere=/home/\u00e9l\u00e8ve/\u9ce5/\r\n"
            u"[Images]\r\nStretch=No\r\n"
            + Wide(Lines({"[Please Note]", kNote, "[WindowPosnEtc]", "Left=-1200", "Top=60",
                          "Width=440", "Height=580", "WinState=wsNormal"},
                         "\r\n"))));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"orv14ini.txt"}));

    // Read into a local, because the fixture's own ReadSettings would overwrite folder, which
    // serves as the expected value below.
    const orv14::StoredSettings read = orv14::ReadSettings(services);
    EXPECT_FALSE(read.StretchImages);
    EXPECT_EQ(read.QuestionFolder, folder);
    EXPECT_EQ(read.Left, -1200);
}

TEST_F(SettingsTest, Utf16BigEndianFileKeepsItsByteOrder)
{
    // All lines but Where already hold the values of the close, so the two files may differ in
    // that one line only, with the byte order and the bare "\n" kept.
    const std::string lines =
        Lines({"[Please Note]", kNote, "[WindowPosnEtc]", "Left=20", "Top=60", "Width=440",
               "Height=580", "WinState=wsNormal", "[Images]", "Stretch=Yes", "[Questions]"});
    Write(Utf16Be(Wide(lines + "Where=/a/\n")));
    window.left = 20, window.top = 60, window.width = 440, window.height = 580;
    stretch = true;
    folder = "/b/";
    WriteSettings();
    EXPECT_EQ(Read(), Utf16Be(Wide(lines + "Where=/b/\n")));
}

// A hand-made file that reads as the values of the close is left as it is: nothing is written,
// so the close succeeds even where neither the file nor its folder may be written.
TEST_F(SettingsTest, TidyFileWithNothingChangedIsNotRewritten)
{
    // Blanks inside the brackets, around "=" and before a key, and quotes around a value, do not
    // count as differences. The comparison is by value, not by line text.
    const std::string tidy =
        Lines({"; my settings", "[Please Note]",
               "  1 = You can run ORV14 with no ini file to rebuild a basic file", "",
               "[ WindowPosnEtc ]", "Left = 20", "Top = 60", "Width = 440", "Height = 580",
               "WinState = wsNormal", "", "[Images]", "Stretch = \"Yes\"", "", "[Questions]",
               "Where = /sets/birds/"},
              "\r\n");
    Write(tidy);
    // The word struct is needed here, since the function stat hides the type of the same name.
    struct stat before { };
    ASSERT_EQ(stat(path().c_str(), &before), 0);
    window.left = 20, window.top = 60, window.width = 440, window.height = 580;
    stretch = true;
    folder = "/sets/birds/";
    WriteSettings();
    struct stat after { };
    ASSERT_EQ(stat(path().c_str(), &after), 0);
    // A save that replaces the file would give it a new inode; one that writes in place would keep
    // the inode but move the modification time. Checking both rules out either kind of write.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Read(), tidy);
}

// --- Writes that fail ---------------------------------------------------------------------

std::string ErrorText(const std::function<void()>& action)
{
    // Catches PlatformError only. Another exception passes through and fails the test, or, within
    // InChild, comes back as text starting with "exception: ", which matches no expectation.
    try {
        action();
    } catch (const orv14::PlatformError& e) {
        return e.what();
    }
    return "no error";
}

// Runs the action in a child process (for limits and identities that must not stick to the
// test process) and returns the text it reports.
std::string InChild(const std::function<std::string()>& action)
{
    // The pipe is the only way back from the child: its changes to variables stay in its own copy
    // of the memory.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string text;
        // An exception must not leave this block, or the child would unwind into the test runner
        // and go on as a second copy of it.
        try {
            text = action();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        (void)!write(fds[1], text.data(), text.size());
        // Ends the child without running destructors or flushing inherited output buffers, so the
        // fixture is torn down and buffered output printed by the parent alone.
        _exit(0);
    }
    // The parent must close its own copy of the write end, or the read loop below would never see
    // the end of the data.
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    // Reads to the end before waiting for the child. In the other order, a text larger than the
    // pipe's buffer would leave both processes waiting for each other.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Collects the ended child. Its status is not examined; a child that dies early shows as an
    // empty or cut text.
    waitpid(child, &status, 0);
    return text;
}

TEST_F(SettingsTest, UnwritableFolderRaisesWithFullPath)
{
    // A plain file, used below as if it were a folder. With "/proc/", where no file can be
    // created, and a folder that does not exist, it gives three different reasons for failure
    // under one message.
    dir.write("plain");
    for (const std::string& bad :
         {std::string("/proc/"), dir.folder() + "plain/", dir.folder() + "gone/"}) {
        programFolder = bad;
        EXPECT_EQ(ErrorText([&] { WriteSettings(); }),
                  "Unable to write to " + bad + "orv14ini.txt");
    }
    // The failed closes must not have created the absent folder or left a temporary file.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"plain"}));
}

// A full disk mid-close: the keys before the failing one are written, the rest are not, and the
// file is whole either way.
TEST_F(SettingsTest, FullDiskStopsAtTheFailingKey)
{
    // The note is already right, so the first key that needs writing is Left and the second is
    // Top.
    const std::string before = Lines(
        {"[Please Note]", kNote, "[WindowPosnEtc]", "Left=20", "Top=60", "Width=440", "Height=580",
         "WinState=wsNormal", "; mine", "[Images]", "Stretch=Yes", "[Questions]", "Where=/old/"});
    Write(before);
    window.left = -1200, window.top = -600, window.width = 440, window.height = 580;
    stretch = false;
    folder = "/new/";
    const std::string reported = InChild([&] {
        // Going over the size limit raises this signal, which would end the child. Ignored, it
        // lets the write fail with an error, as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        // "-1200" is three characters longer than "20", so the first save fits exactly. "-600" is
        // two longer than "60" and would need before.size() + 5.
        const rlim_t limit = before.size() + 3; // room for "-1200" but not then for "-600"
        const rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return std::string("setrlimit failed");
        return ErrorText([&] { WriteSettings(); });
    });
    EXPECT_EQ(reported, "Unable to write to " + path());
    // Only Left changes. Top failed, and Stretch and Where come after it, so they keep their old
    // values although the close had new ones.
    std::string expected = before;
    expected.replace(expected.find("Left=20"), 7, "Left=-1200");
    EXPECT_EQ(Read(), expected);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"orv14ini.txt"}));
}

// A close lists the folder for what killed saves left once, not at each of its key writes, and
// removes a bounded number of them.
TEST_F(SettingsTest, CloseRemovesABoundedNumberOfLeftoversOnce)
{
    // Enough for two closes to remove their full number each and still leave three.
    constexpr std::size_t kMany = 2 * orv14::kLeftoversExamined + 3;
    // One hour back, so the files look like remains of an old save and not of one still running.
    const time_t old = time(nullptr) - 3600;
    for (std::size_t i = 0; i < kMany; ++i) {
        // Starting at 10000000 keeps the suffix at eight digits, the same length as in kLeftover.
        const std::string name = ".orv14ini.txt.orv14-saving-" + std::to_string(10000000 + i);
        dir.write(name, "[Images]\nStretch=");
        // The times are set after the write, since writing stamps the file with the current time.
        const struct timespec times[2] = {{old, 0}, {old, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir.folder() + name).c_str(), times, 0), 0);
    }
    folder = "/s/";
    WriteSettings();
    // The 1 is the new settings file. This close writes several keys, so a removal at each write
    // would have taken more than kLeftoversExamined files.
    EXPECT_EQ(Entries().size(), 1 + kMany - orv14::kLeftoversExamined);
    WriteSettings();
    // The second close has the same values and nothing to write, yet it removes its share; four
    // entries remain, the settings file and three leftovers.
    EXPECT_EQ(Entries().size(), 1 + kMany - 2 * orv14::kLeftoversExamined);
}

struct ReadOnlyCase {
    const char* name;
    // 0555 forbids creating, renaming and removing entries, which a replacing save needs; 0777
    // allows it.
    std::filesystem::perms folderMode;
    // The child may run as a user who does not own the file, so the bits for others decide: 0666
    // lets it write and 0444 does not.
    std::filesystem::perms fileMode;
    std::string before;
    std::string after; // empty: the close fails and the file stays as it was
    // The default means that no limit is set in the child.
    rlim_t sizeLimit = RLIM_INFINITY;
    // Files put beside the settings file and expected there afterwards too, since a read-only
    // folder does not let the close remove them.
    std::vector<std::string> otherEntries = {};
    // Whether the user's state folder takes the record of a rewrite in place.
    std::filesystem::perms stateMode = std::filesystem::perms(0777);
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ReadOnlyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsReadOnly : public SettingsTest,
                         public ::testing::WithParamInterface<ReadOnlyCase> { };

const std::string kMine =
    "; mine\n[Images]\nStretch=No\n[Questions]\nWhere=/a/long/folder/of/question/sets/\n";
// What kMine becomes after a close with Yes, "/s/" and an untouched window. The sections it has
// keep their place, and the note and window sections are appended in the order a close writes
// them.
const std::string kMineClosed =
    Lines({"; mine", "[Images]", "Stretch=Yes", "[Questions]", "Where=/s/", "[Please Note]", kNote,
           "[WindowPosnEtc]", "Left=0", "Top=0", "Width=0", "Height=0", "WinState=wsNormal"});
// Already holds the values of that close in looser spelling, so nothing needs writing and a
// read-only file is no obstacle.
const std::string kTidy =
    Lines({"[Please Note]", " 1 = You can run ORV14 with no ini file to rebuild a basic file",
           "[WindowPosnEtc]", "Left = 0", "Top = 0", "Width = 0", "Height = 0",
           "WinState = wsNormal", "[Images]", "Stretch = Yes", "[Questions]", "Where = /s/"});
const std::string kLeftover = ".orv14ini.txt.orv14-saving-0123abcd";

// A comment line that makes `text` exactly `size` bytes long when put before it.
std::string PaddedTo(std::size_t size, const std::string& text)
{
    // The 3 counts the "; " and the line end. For size 100 and a text of 60 bytes it takes 37
    // times "x": 2 + 37 + 1 + 60 = 100. The text must be at least 3 bytes shorter than size, or
    // the unsigned subtraction wraps.
    return "; " + std::string(size - text.size() - 3, 'x') + "\n";
}
// At the size a settings file is read back at: one that a close would grow is not written at all,
// and one that a close takes exactly to that size is.
const std::string kAtTheLimit = PaddedTo(orv14::kMaxWholeFileBytes, kMine) + kMine;
// Measured against the closed text, not the one the row starts from: the file begins below the
// limit and reaches it with the last key written.
const std::string kGrowsToTheLimit = PaddedTo(orv14::kMaxWholeFileBytes, kMineClosed);

// Permission bits stop only an unprivileged user: as root, the write runs as "nobody". Where the
// folder forbids the atomic replace but the file may be written, the file is rewritten in place,
// as on Windows; the inode stays and no other entry appears.
TEST_P(SettingsReadOnly, WritesInPlaceOrRaisesAndKeepsTheOldFile)
{
    const ReadOnlyCase& c = GetParam();
    namespace fs = std::filesystem;
    // A subfolder takes the restricted mode, so the temporary folder around it can stay open for
    // the state folder and the cleanup.
    dir.mkdir("prog");
    programFolder = dir.folder() + "prog/";
    const std::string file = programFolder + orv14::kSettingsFileName;
    dir.write("prog/orv14ini.txt", c.before);
    for (const auto& other : c.otherEntries)
        dir.write("prog/" + other, "[Images]\nStretch=");
    // The modes are set only after all files are in place, because an ordinary user could not
    // create them in a 0555 folder.
    fs::permissions(file, c.fileMode);
    fs::permissions(programFolder, c.folderMode);
    // Lets the unprivileged child pass through the temporary folder to reach the two folders
    // inside it.
    fs::permissions(dir.path(), fs::perms(0755));
    // The user's state folder, where a rewrite in place keeps its record while it writes.
    const std::string state = dir.mkdir("state").string();
    fs::permissions(state, c.stateMode);
    struct stat before { };
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    stretch = true;
    folder = "/s/";
    const bool root = geteuid() == 0;
    const std::string reported = InChild([&] {
        // Set in the child only, so the test process keeps its own environment and the user's real
        // state folder is not used.
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        // The groups go first and the user id last: after setuid the process no longer has the
        // right to change its groups.
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("cannot drop privileges");
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{c.sizeLimit, c.sizeLimit};
        if (c.sizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return std::string("setrlimit failed");
        return ErrorText([&] { WriteSettings(); });
    });
    // Gives the owner write access back so that the folder can be emptied at the end. It runs
    // before the skip and the checks, which may leave the test early.
    fs::permissions(programFolder, fs::perms::owner_all, fs::perm_options::add);
    if (reported == "cannot drop privileges")
        GTEST_SKIP() << "running as root and unable to switch to an unprivileged user";
    // An empty after stands for a refused close: the error names the full path and the old bytes
    // must all be there, even if a write in place had begun.
    if (c.after.empty()) {
        EXPECT_EQ(reported, "Unable to write to " + file);
        EXPECT_EQ(ReadWholeFile(file), c.before);
    } else {
        EXPECT_EQ(reported, "no error");
        EXPECT_EQ(ReadWholeFile(file), c.after);
    }
    struct stat after { };
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // Holds for a refused close as well as for a write in place; a replaced file would have a new
    // inode and perhaps other permissions.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    std::vector<std::string> entries{".", "..", "orv14ini.txt"};
    entries.insert(entries.end(), c.otherEntries.begin(), c.otherEntries.end());
    // The expected names are sorted but the result of ListFolder is not, so this also expects
    // ListFolder to return its names in sorted order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(orv14::ListFolder(programFolder), entries);
    // Whether it was written or refused, no record of a rewrite under way is left.
    for (const auto& name : orv14::ListFolder(state + "/orv14/"))
        EXPECT_TRUE(name == "." || name == "..") << name;
}

// In the shrinking row the value of 3000 characters gives way to "/s/", so a rewrite in place must
// also cut the file or old text would trail behind. The full-disk row allows 10 bytes more than
// kMine, less than the note that is written first, so no key gets in. With a state folder that
// takes no record, the close must refuse before changing the file. A read-only file is refused
// even in a writable folder, where replacing it would be possible.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadOnly,
    ::testing::Values(
        ReadOnlyCase{"read_only_folder_writes_in_place", std::filesystem::perms(0555),
                     std::filesystem::perms(0666), kMine, kMineClosed},
        ReadOnlyCase{
            "read_only_folder_shrinking_file", std::filesystem::perms(0555),
            std::filesystem::perms(0666),
            "[Questions]\nWhere=/" + std::string(3000, 'x') + "/\n"
                + kMineClosed.substr(kMineClosed.find("[Please Note]")) + "[Images]\nStretch=Yes\n",
            "[Questions]\nWhere=/s/\n" + kMineClosed.substr(kMineClosed.find("[Please Note]"))
                + "[Images]\nStretch=Yes\n"},
        ReadOnlyCase{
            "read_only_folder_utf16", std::filesystem::perms(0555), std::filesystem::perms(0666),
            Utf16Le(Wide("[Images]\r\nStretch=No\r\n")),
            Utf16Le(Wide(Lines({"[Images]", "Stretch=Yes", "[Please Note]", kNote,
                                "[WindowPosnEtc]", "Left=0", "Top=0", "Width=0", "Height=0",
                                "WinState=wsNormal", "[Questions]", "Where=/s/"},
                               "\r\n")))},
        ReadOnlyCase{"read_only_folder_with_leftover",
                     std::filesystem::perms(0555),
                     std::filesystem::perms(0666),
                     kMine,
                     kMineClosed,
                     RLIM_INFINITY,
                     {kLeftover}},
        ReadOnlyCase{"read_only_folder_no_state_folder",
                     std::filesystem::perms(0555),
                     std::filesystem::perms(0666),
                     kMine,
                     "",
                     RLIM_INFINITY,
                     {},
                     std::filesystem::perms(0555)},
        ReadOnlyCase{"read_only_folder_full_disk", std::filesystem::perms(0555),
                     std::filesystem::perms(0666), kMine, "",
                     static_cast<rlim_t>(kMine.size() + 10)},
        ReadOnlyCase{"read_only_folder_at_the_read_limit", std::filesystem::perms(0555),
                     std::filesystem::perms(0666), kAtTheLimit, ""},
        ReadOnlyCase{"read_only_folder_grows_to_the_read_limit", std::filesystem::perms(0555),
                     std::filesystem::perms(0666),
                     kGrowsToTheLimit + "; mine\n[Images]\nStretch=No\n[Questions]\nWhere=/s/\n",
                     kGrowsToTheLimit + kMineClosed},
        ReadOnlyCase{"read_only_file", std::filesystem::perms(0777), std::filesystem::perms(0444),
                     kMine, ""},
        ReadOnlyCase{"read_only_file_and_folder", std::filesystem::perms(0555),
                     std::filesystem::perms(0444), kMine, ""},
        ReadOnlyCase{"read_only_tidy_file_unchanged", std::filesystem::perms(0555),
                     std::filesystem::perms(0444), kTidy, kTidy}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
