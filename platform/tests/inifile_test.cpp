#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "testsupport/temp_dir.h"

using orv14::IniFile;
using orv14::PlatformError;
using orv14::testing::TempDir;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// --- Reading ------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::string expected; // "DEF" is the default passed in
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, GivesStoredValueOrDefault)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    dir.write("t.ini", c.file);
    const IniFile ini(dir.folder() + "t.ini");
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, ::testing::Values(
    ReadCase{"plain", "[A]\nK=v\n", "A", "K", "v"},
    ReadCase{"missing_key", "[A]\nX=v\n", "A", "K", "DEF"},
    ReadCase{"missing_section", "[B]\nK=v\n", "A", "K", "DEF"},
    ReadCase{"key_of_next_section_not_taken", "[A]\nX=1\n[B]\nK=v\n", "A", "K", "DEF"},
    ReadCase{"empty_value_is_not_default", "[A]\nK=\n", "A", "K", ""},
    ReadCase{"blank_value_is_empty", "[A]\nK=   \t\n", "A", "K", ""},
    ReadCase{"names_ignore_ascii_case", "[images]\nSTRETCH=No\n", "Images", "Stretch", "No"},
    ReadCase{"non_ascii_names_match_exactly", "[\xC3\xA9]\nK=v\n", "\xC3\x89", "K", "DEF"},
    ReadCase{"blanks_around_names_and_value", "  [ A ]  \n\t K \t=  two words \t\n", "A", "K", "two words"},
    ReadCase{"double_quotes_removed", "[A]\nK=\"  /a b/ \"\n", "A", "K", "  /a b/ "},
    ReadCase{"single_quotes_removed", "[A]\nK='x'\n", "A", "K", "x"},
    ReadCase{"mismatched_quotes_kept", "[A]\nK=\"x'\n", "A", "K", "\"x'"},
    ReadCase{"lone_quote_kept", "[A]\nK=\"\n", "A", "K", "\""},
    ReadCase{"value_may_hold_equals", "[A]\nK=a=b\n", "A", "K", "a=b"},
    ReadCase{"first_of_duplicate_keys", "[A]\nK=1\nK=2\n", "A", "K", "1"},
    ReadCase{"first_of_duplicate_sections", "[A]\nX=1\n[A]\nK=2\n", "A", "K", "DEF"},
    ReadCase{"other_lines_ignored", "[A]\ngarbage\n; K=comment\n[unclosed\n=nokey\nK=v\n", "A", "K", "v"},
    ReadCase{"text_after_header_ignored", "[A] ; note\nK=v\n", "A", "K", "v"},
    ReadCase{"entry_before_any_section", "K=v\n[A]\n", "A", "K", "DEF"},
    ReadCase{"crlf", "[A]\r\nK=v\r\nL=w\r\n", "A", "K", "v"},
    ReadCase{"cr_only", "[A]\rX=1\rK=v\r", "A", "K", "v"},
    ReadCase{"mixed_line_ends", "[A]\n\rX=1\r\n\nK=v", "A", "K", "v"},
    ReadCase{"bom_before_header", kBom + "[A]\nK=v\n", "A", "K", "v"},
    ReadCase{"bom_only_at_start", "[A]\n" + kBom + "K=v\n", "A", "K", "DEF"},
    ReadCase{"value_cut_at_2047", "[A]\nK=" + std::string(3000, 'x') + "\n", "A", "K", std::string(2047, 'x')},
    ReadCase{"value_of_2047_whole", "[A]\nK=\"" + std::string(2047, 'y') + "\"\n", "A", "K", std::string(2047, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniRead, MissingOrUnreadableFileGivesDefaults)
{
    TempDir dir;
    const IniFile missing(dir.folder() + "none.ini");
    EXPECT_EQ(missing.ReadString("A", "K", "DEF"), "DEF");
    EXPECT_EQ(missing.ReadInteger("A", "K", 7), 7);
    dir.mkdir("folder.ini");
    EXPECT_EQ(IniFile(dir.folder() + "folder.ini").ReadString("A", "K", "DEF"), "DEF");
    dir.write("plain");
    EXPECT_EQ(IniFile(dir.folder() + "plain/x.ini").ReadString("A", "K", "DEF"), "DEF");
}

TEST(IniRead, IntegersFromFile)
{
    TempDir dir;
    dir.write("t.ini", "[W]\nLeft=-1200\nTop= $10 \nBad=abc\nEmpty=\n");
    const IniFile ini(dir.folder() + "t.ini");
    EXPECT_EQ(ini.ReadInteger("W", "Left", 20), -1200);
    EXPECT_EQ(ini.ReadInteger("w", "TOP", 60), 16);
    EXPECT_EQ(ini.ReadInteger("W", "Bad", 20), 20);
    EXPECT_EQ(ini.ReadInteger("W", "Empty", 5), 5);
    EXPECT_EQ(ini.ReadInteger("W", "Missing", 440), 440);
}

TEST(IniParseInteger, DecimalAndHexWithinSigned32Bit)
{
    const std::vector<std::pair<std::string, std::optional<int>>> cases{
        {"0", 0}, {"42", 42}, {"-1200", -1200}, {"+7", 7}, {"007", 7},
        {"$10", 16}, {"0x10", 16}, {"0X1f", 31}, {"$aBc", 0xABC}, {"-$10", -16},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"$7FFFFFFF", INT_MAX},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"$80000000", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {"$FFFFFFFFFFFFFFFFFFFF", std::nullopt},
        {"", std::nullopt}, {"abc", std::nullopt}, {"12a", std::nullopt}, {"1 2", std::nullopt},
        {"1.5", std::nullopt}, {"-", std::nullopt}, {"$", std::nullopt}, {"0x", std::nullopt},
        {"$g", std::nullopt}, {"0x-1", std::nullopt}, {"--1", std::nullopt}, {"10h", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(orv14::ini::ParseInteger(text), expected) << '"' << text << '"';
}

// --- Writing ------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<std::string> before; // nothing: no file
    std::string section, key, value;
    std::string after;
    std::string readBack;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyTheWrittenLine)
{
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    if (c.before)
        dir.write("t.ini", *c.before);
    IniFile ini(path);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadBytes(path), c.after);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, ::testing::Values(
    WriteCase{"creates_missing_file", std::nullopt, "S", "K", "v", "[S]\nK=v\n", "v"},
    WriteCase{"replaces_where_it_stands",
        "; top\r\n[A]\r\nx = 1\r\n  k  =  old  \r\n\r\n[B]\r\nK=b\r\n", "A", "K", "new",
        "; top\r\n[A]\r\nx = 1\r\nk=new\r\n\r\n[B]\r\nK=b\r\n", "new"},
    WriteCase{"adds_key_after_last_entry",
        "[A]\nx=1\n; trailing note\n\n[B]\ny=2\n", "a", "K", "v",
        "[A]\nx=1\nK=v\n; trailing note\n\n[B]\ny=2\n", "v"},
    WriteCase{"adds_key_to_section_without_entries",
        "[A]\n; nothing yet\n[B]\n", "A", "K", "v", "[A]\nK=v\n; nothing yet\n[B]\n", "v"},
    WriteCase{"adds_section_at_end_with_crlf",
        "[A]\r\nx=1\r\n", "S", "K", "v", "[A]\r\nx=1\r\n[S]\r\nK=v\r\n", "v"},
    WriteCase{"adds_section_at_end_with_cr",
        "[A]\rx=1\r", "S", "K", "v", "[A]\rx=1\r[S]\rK=v\r", "v"},
    WriteCase{"terminates_last_line_before_adding_key",
        "[A]\r\nx=1", "A", "K", "v", "[A]\r\nx=1\r\nK=v\r\n", "v"},
    WriteCase{"terminates_last_line_before_adding_section",
        "[A]\nx=1", "S", "K", "v", "[A]\nx=1\n[S]\nK=v\n", "v"},
    WriteCase{"replaces_unterminated_last_line", "[A]\nK=1", "A", "K", "2", "[A]\nK=2", "2"},
    WriteCase{"keeps_byte_order_mark", kBom + "[A]\nK=1\n", "A", "K", "2", kBom + "[A]\nK=2\n", "2"},
    WriteCase{"byte_order_mark_only", kBom, "S", "K", "v", kBom + "[S]\nK=v\n", "v"},
    WriteCase{"empty_file", "", "S", "K", "v", "[S]\nK=v\n", "v"},
    WriteCase{"empty_value", "[A]\nK=1\n", "A", "K", "", "[A]\nK=\n", ""},
    WriteCase{"blank_edged_value_quoted", std::nullopt, "S", "K", " a ", "[S]\nK=\" a \"\n", " a "},
    WriteCase{"quoted_value_quoted_again", std::nullopt, "S", "K", "'q'", "[S]\nK=\"'q'\"\n", "'q'"},
    WriteCase{"line_break_ends_value", std::nullopt, "S", "K", "a\n[X]\r\nb", "[S]\nK=a\n", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> Entries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& name : orv14::ListFolder(dir.folder()))
        if (name != "." && name != "..")
            names.push_back(name);
    return names;
}

TEST(IniReplace, KeepsPermissionsAndSymlinkAndSkipsUnchangedWrites)
{
    TempDir dir;
    const std::string real = dir.folder() + "real.ini";
    dir.write("real.ini", "[A]\nK=1\n");
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink("real.ini", dir.path() / "link.ini");

    IniFile ini(dir.folder() + "link.ini");
    ini.WriteInteger("A", "K", -5);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.ini"));
    EXPECT_EQ(ReadBytes(real), "[A]\nK=-5\n");
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const ino_t inode = st.st_ino;
    ini.WriteString("a", "k", "-5");
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "an unchanged value rewrote the file";
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.ini", "real.ini"}));

    const mode_t oldMask = umask(022);
    IniFile(dir.folder() + "new.ini").WriteString("A", "K", "v");
    umask(oldMask);
    ASSERT_EQ(stat((dir.folder() + "new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Failures that stop root as well as anyone else.
TEST(IniReplace, FailedWriteRaisesAndLeavesNothingBehind)
{
    TempDir dir;
    dir.write("plain", "keep");
    dir.mkdir("folder.ini");
    const std::vector<std::string> paths{
        dir.folder() + "gone/t.ini",  // missing folder
        dir.folder() + "plain/t.ini", // a path through a regular file
        dir.folder() + "folder.ini",  // a folder where the file should be
        "/proc/orv14-t.ini",          // a folder nobody can create files in
    };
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
    EXPECT_EQ(ReadBytes(dir.folder() + "plain"), "keep");
    EXPECT_TRUE(orv14::ListFolder(dir.folder() + "folder.ini/").size() == 2);
}

// A writer killed at random moments never leaves a mixed, cut or empty file: each time the file
// is exactly one version, and the versions only move forward.
TEST(IniReplace, KilledWriterLeavesOneWholeVersion)
{
    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    const std::string head = "; kept\n[Other]\nA=1\n\n[Test]\nPayload=";
    const std::string tail = "\nAfter=2\n[Z]\nB=3\n";
    const auto payload = [](long v) {
        return std::to_string(v) + ":" + std::string(1000 + (v * 7919) % 150000, static_cast<char>('a' + v % 26));
    };
    const auto fileFor = [&](long v) { return head + payload(v) + tail; };
    dir.write("t.ini", fileFor(0));

    std::mt19937 rng(10812);
    long last = 0;
    constexpr int kKills = 100;
    for (int round = 0; round < kKills; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                IniFile ini(path);
                for (long v = last + 1;; ++v)
                    ini.WriteString("Test", "Payload", payload(v));
            } catch (...) {
            }
            _exit(1);
        }
        usleep(static_cast<useconds_t>(rng() % 15000));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;

        const std::string bytes = ReadBytes(path);
        ASSERT_EQ(bytes.compare(0, head.size(), head), 0) << "round " << round;
        const long version = std::stol(bytes.substr(head.size(), 12));
        ASSERT_EQ(bytes, fileFor(version)) << "round " << round;
        ASSERT_GE(version, last);
        last = version;
    }
    EXPECT_GT(last, 0) << "no write finished before any kill";
}

} // namespace
