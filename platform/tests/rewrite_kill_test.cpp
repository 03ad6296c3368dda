// The in-place rewrite (a read-only folder, a writable file) killed at the entry of each of its
// system calls in turn, one run each: strace's fault injection delivers SIGKILL at the Nth call of
// a given system call. After every kill the file must read as the old text or the new one, with
// nothing but empty lines besides: each value old or new, every line of the user's intact.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

    TempDir dir;
    namespace fs = std::filesystem;
    dir.mkdir("prog");
    const std::string folder = dir.folder() + "prog";
    const std::string file = folder + "/orv14ini.txt";
    const std::string oldText = Settings(change.before), newText = Settings(change.after);
    WriteBytes(file, oldText);
    fs::permissions(file, fs::perms(0666));
    fs::permissions(dir.path(), fs::perms(0755));
    // The folder forbids a new name, so the write has to be made in place.
    fs::permissions(folder, fs::perms(0555));
    // A leak check cannot run under a tracer: in a sanitized build the child does without it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string leakless =
        "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
    const std::vector<std::string> write{"-E",        leakless, child,       file,
                                         "Questions", "Where",  change.after};

    // One run traced to the end gives the calls of the write and must write the new text.
    const std::string tracePath = dir.folder() + "trace";
    std::vector<std::string> traced{"strace", "-qq", "-o", tracePath};
    traced.insert(traced.end(), write.begin(), write.end());
    const auto status = RunProgram(traced);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the untouched write failed: " << (status ? *status : -1);
    ASSERT_EQ(ReadWholeFile(file), newText);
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
        (lines == oldLines ? keptOld : wroteNew) += 1;
    }
    // The kills fell both before and after the change was written.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(wroteNew, 0);
    std::cout << "[          ] " << calls.size() << " kill points: " << keptOld << " left the old "
              << "text, " << wroteNew << " the new one\n";
    fs::permissions(folder, fs::perms(0755));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RewriteKill,
    ::testing::Values(Change{"growing", "/sets/B/", "/sets/B-with-a-longer-name/"},
                      Change{"shrinking", "/sets/B-with-a-longer-name/", "/sets/B/"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
