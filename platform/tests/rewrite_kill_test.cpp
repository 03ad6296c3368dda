// The in-place rewrite (a read-only folder, a writable file) killed at any instant. First at the
// entry of each of its system calls in turn, one run each: strace's fault injection delivers
// SIGKILL at the Nth call of a given system call. After every kill the file must read as the old
// text or the new one, with nothing but empty lines besides, and once opened again as at the next
// start, be exactly one of them. Then inside the one write of a tail of megabytes, which a kill
// cuts between two pages: the next opening must give the new text whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/folders.h"
#include "platform/inifile.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace {

using orv14::testing::ReadWholeFile;
using orv14::testing::TempDir;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a program with its output to /dev/null; its wait status, or nothing when it could not run.
std::optional<int> RunProgram(const std::vector<std::string>& args)
{
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return std::nullopt;
    return status;
}

bool KilledBySigkill(std::optional<int> status)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
}

bool ExitedWith(std::optional<int> status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

namespace fs = std::filesystem;

// A program folder that forbids new names, holding a settings file anyone may write, and a state
// folder of the user's (who, as root, runs the writer as "nobody").
struct ReadOnlyFolder {
    TempDir dir;
    std::string folder = dir.folder() + "prog";
    std::string file = folder + "/orv14ini.txt";
    std::string state = dir.folder() + "state";

    explicit ReadOnlyFolder(const std::string& text)
    {
        dir.mkdir("prog");
        dir.mkdir("state");
        WriteBytes(file, text);
        fs::permissions(file, fs::perms(0666));
        fs::permissions(state, fs::perms(0777));
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(folder, fs::perms(0555));
    }
    ~ReadOnlyFolder() { fs::permissions(folder, fs::perms(0755)); }

    std::string StateEnv() const { return "XDG_STATE_HOME=" + state; }
    // The records of rewrites under way in the state folder (not the temporary files that a
    // kill left while one was being written).
    std::vector<std::string> Records() const
    {
        std::vector<std::string> names;
        for (const auto& name : orv14::ListFolder(state + "/orv14/"))
            if (name.starts_with("rewrite-"))
                names.push_back(name);
        return names;
    }
    // Opens the file as the program does at its next start.
    bool Reopen() const
    {
        return ExitedWith(RunProgram({"env", StateEnv(), ORV14_REWRITE_CHILD, "--open", file}), 0);
    }
};

// A system call of the write: its name and which call of that name it is since the start (the
// count strace's "when=" takes).
struct Call {
    std::string name;
    int nth;
};

// The calls between the child's two marks in a trace written by `strace -o`.
std::vector<Call> CallsOfTheWrite(const std::string& trace)
{
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    int marks = 0;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const auto paren = line.find('(');
        if (paren == std::string::npos || paren == 0 || line[0] == '+' || line[0] == '-')
            continue;
        const std::string name = line.substr(0, paren);
        const int nth = ++seen[name];
        if (name == "getppid")
            ++marks;
        else if (marks == 1)
            calls.push_back({name, nth});
    }
    return calls;
}

// The lines of a text that are not empty, whatever their line ends.
std::vector<std::string> FilledLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string Settings(const std::string& where)
{
    return "; my own comment\n[Questions]\nWhere=" + where
        + "\n[My Own Section]\nmine=kept\n[Images]\nStretch=Yes\n";
}

struct Change {
    const char* name;
    std::string before, after; // the values of Where
};

void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.name;
}

class RewriteKill : public ::testing::TestWithParam<Change> { };

TEST_P(RewriteKill, EveryKillLeavesEachValueOldOrNewAndTheUsersLines)
{
    const Change& change = GetParam();
    const std::string child = ORV14_REWRITE_CHILD;
    // Can strace run here and deliver a signal at a chosen call?
    if (!KilledBySigkill(RunProgram({"strace", "-qq", "-o", "/dev/null", "-e", "trace=getppid",
                                     "-e", "inject=getppid:signal=KILL:when=1", child, "--probe"})))
        GTEST_SKIP() << "strace cannot inject a signal here (not installed, or tracing is not "
                        "permitted)";

    const std::string oldText = Settings(change.before), newText = Settings(change.after);
    // The folder forbids a new name, so the write has to be made in place.
    const ReadOnlyFolder prog(oldText);
    const std::string& file = prog.file;
    // A leak check cannot run under a tracer: in a sanitized build the child does without it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string leakless =
        "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    const std::vector<std::string> write{"-E", leakless,    "-E",    prog.StateEnv(), child,
                                         file, "Questions", "Where", change.after};

    // One run traced to the end gives the calls of the write and must write the new text.
    const std::string tracePath = prog.dir.folder() + "trace";
    std::vector<std::string> traced{"strace", "-qq", "-o", tracePath};
    traced.insert(traced.end(), write.begin(), write.end());
    const auto status = RunProgram(traced);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the untouched write failed: " << (status ? *status : -1);
    ASSERT_EQ(ReadWholeFile(file), newText);
    ASSERT_TRUE(prog.Records().empty());
    const std::vector<Call> calls = CallsOfTheWrite(ReadWholeFile(tracePath));
    ASSERT_GT(calls.size(), 5u);

    const std::vector<std::string> oldLines = FilledLines(oldText), newLines = FilledLines(newText);
    int keptOld = 0, wroteNew = 0;
    for (const Call& call : calls) {
        const std::string where = call.name + " #" + std::to_string(call.nth);
        WriteBytes(file, oldText);
        std::vector<std::string> killed{
            "strace", "-qq",
            "-o",     "/dev/null",
            "-e",     "trace=" + call.name,
            "-e",     "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.nth)};
        killed.insert(killed.end(), write.begin(), write.end());
        ASSERT_TRUE(KilledBySigkill(RunProgram(killed))) << "no kill at " << where;

        const std::string text = ReadWholeFile(file);
        const auto value = orv14::ini::Lookup(text, "Questions", "Where");
        ASSERT_TRUE(value == change.before || value == change.after)
            << "killed at " << where << ", Where reads " << value.value_or("(nothing)");
        EXPECT_EQ(orv14::ini::Lookup(text, "My Own Section", "mine"), "kept") << where;
        EXPECT_EQ(orv14::ini::Lookup(text, "Images", "Stretch"), "Yes") << where;
        const std::vector<std::string> lines = FilledLines(text);
        ASSERT_TRUE(lines == oldLines || lines == newLines)
            << "killed at " << where << ", the file holds:\n"
            << text;

        ASSERT_TRUE(prog.Reopen()) << where;
        const std::string reopened = ReadWholeFile(file);
        ASSERT_TRUE(reopened == oldText || reopened == newText)
            << "killed at " << where << ", after the next start the file holds:\n"
            << reopened;
        EXPECT_TRUE(prog.Records().empty()) << where;
        (reopened == oldText ? keptOld : wroteNew) += 1;
    }
    // The kills fell both before and after the change was written.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(wroteNew, 0);
    std::cout << "[          ] " << calls.size() << " kill points: " << keptOld << " left the old "
              << "text, " << wroteNew << " the new one\n";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RewriteKill,
    ::testing::Values(Change{"growing", "/sets/B/", "/sets/B-with-a-longer-name/"},
                      Change{"shrinking", "/sets/B-with-a-longer-name/", "/sets/B/"}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file with a question folder and, after it, 12 MB of the user's own lines, each of its
// own content, so that moving them by a few bytes changes nearly every byte. The page cache fills
// a file in large pages (2 MB here), and a kill stops a write only between two of them.
std::string BigSettings(const std::string& where)
{
    static const std::string mine = [] {
        std::string lines = "[My Own Section]\n";
        for (int i = 0; lines.size() < 12 * 1024 * 1024; ++i)
            lines += "line" + std::to_string(i) + "=" + std::to_string(i * 7919LL % 100003) + "\n";
        return lines + "[Images]\nStretch=Yes\n";
    }();
    return "; my own comment\n[Questions]\nWhere=" + where + "\n" + mine;
}

// What the file is when the next start opens it after the kill.
enum class Then { Untouched, FileEditedSince, RecordCut };

struct MidWrite {
    const char* name;
    bool growing;
    double cutAt; // how far into the rewritten tail the kill falls
    Then then;
};

void PrintTo(const MidWrite& c, std::ostream* os)
{
    *os << c.name;
}

class RewriteKillMidWrite : public ::testing::TestWithParam<MidWrite> { };

// The kill lands inside the write (the watched bytes show it: one already new, a later one still
// old, and the file is neither text), and the next opening finishes the rewrite: the new text
// whole. A file that someone changed after the kill, or a record that is not whole, is left alone.
TEST_P(RewriteKillMidWrite, NextOpeningGivesTheNewTextWhole)
{
    const MidWrite& c = GetParam();
    const std::string shortWhere = "/sets/B/", longWhere = "/sets/B-with-a-longer-name/";
    const std::string oldText = BigSettings(c.growing ? shortWhere : longWhere);
    const std::string newText = BigSettings(c.growing ? longWhere : shortWhere);
    const ReadOnlyFolder prog(oldText);

    // The watched bytes differ between the two texts, the later one within both.
    const std::size_t end = std::min(oldText.size(), newText.size());
    const auto differingFrom = [&](std::size_t i) {
        while (i < end && oldText[i] == newText[i])
            ++i;
        return i;
    };
    const std::size_t pos = differingFrom(0);
    const std::size_t cut = differingFrom(pos + static_cast<std::size_t>((end - pos) * c.cutAt));
    std::size_t last = end - 64;
    while (last > cut && oldText[last] == newText[last])
        --last;
    ASSERT_GT(last - pos, std::size_t{1024 * 1024}) << "the tail is not many pages long";

    bool landed = false;
    for (int attempt = 0; attempt < 10 && !landed; ++attempt) {
        WriteBytes(prog.file, oldText);
        const auto status =
            RunProgram({"env", prog.StateEnv(), ORV14_REWRITE_CHILD, "--kill-in-write", prog.file,
                        "Questions", "Where", c.growing ? longWhere : shortWhere,
                        std::to_string(cut), std::to_string(last)});
        ASSERT_TRUE(KilledBySigkill(status) || ExitedWith(status, 4))
            << "the writer ended otherwise: " << (status ? *status : -1);
        const std::string text = ReadWholeFile(prog.file);
        landed =
            KilledBySigkill(status) && text[cut] == newText[cut] && text[last] == oldText[last];
        if (!landed)
            continue;
        ASSERT_NE(text, oldText);
        ASSERT_NE(text, newText);
        ASSERT_EQ(prog.Records().size(), 1u);
        std::string expected = newText;
        if (c.then == Then::FileEditedSince) {
            expected = "; written anew by the user\n[Questions]\nWhere=/mine/\n";
            WriteBytes(prog.file, expected);
        } else if (c.then == Then::RecordCut) {
            const std::string record = prog.state + "/orv14/" + prog.Records()[0];
            fs::resize_file(record, fs::file_size(record) - 1);
            expected = text;
        }
        ASSERT_TRUE(prog.Reopen());
        EXPECT_TRUE(ReadWholeFile(prog.file) == expected) << "the file is not what was expected";
        EXPECT_TRUE(prog.Records().empty());
        std::size_t stopped = cut;
        while (stopped < text.size() && text[stopped] == newText[stopped])
            ++stopped;
        std::cout << "[          ] the write stopped at byte " << stopped << " of "
                  << newText.size() << ", at attempt " << attempt + 1 << "\n";
    }
    EXPECT_TRUE(landed) << "no kill landed inside the write";
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, RewriteKillMidWrite,
    ::testing::Values(MidWrite{"growing_early", true, 0.0, Then::Untouched},
                      MidWrite{"growing_late", true, 0.7, Then::Untouched},
                      MidWrite{"shrinking_midway", false, 0.4, Then::Untouched},
                      MidWrite{"file_edited_since", true, 0.5, Then::FileEditedSince},
                      MidWrite{"record_cut", false, 0.5, Then::RecordCut}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
