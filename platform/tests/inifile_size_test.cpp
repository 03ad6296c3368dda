// What reading and writing a settings file costs, counted rather than timed: the bytes held at
// the peak and the number of allocations of one operation, on files of many empty lines (a 10 MB
// file of them once took 450 MB and half a minute to read). The counts must follow the file's
// size with a small constant and must not grow with its number of lines.
//
// Its own test program, because it replaces the global allocation functions to count.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/inifile.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> current{0}, peak{0}, allocations{0};

// Each block carries its size in front, so that a release knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    if (counting.load(std::memory_order_relaxed)) {
        const std::size_t now = current.fetch_add(size) + size;
        std::size_t seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
        allocations.fetch_add(1);
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept
{
    if (!p)
        return;
    void* block = static_cast<char*>(p) - kHeader;
    const std::size_t size = *static_cast<std::size_t*>(block);
    if (counting.load(std::memory_order_relaxed)) {
        // Blocks made before counting began may be given back now: never below zero.
        std::size_t seen = current.load();
        while (!current.compare_exchange_weak(seen, seen >= size ? seen - size : 0)) { }
    }
    std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}

namespace {

using orv14::IniFile;
using orv14::testing::ReadWholeFile;
using orv14::testing::TempDir;

struct Cost {
    std::size_t peakBytes = 0;
    std::size_t allocations = 0;
};

template <class F> Cost Measure(F&& operation)
{
    current = 0;
    peak = 0;
    allocations = 0;
    counting = true;
    operation();
    counting = false;
    return {peak.load(), allocations.load()};
}

std::string Utf16Le(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct SizeCase {
    const char* name;
    bool utf16;
    const char* lineEnd;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniCost : public ::testing::TestWithParam<SizeCase> { };

// A file of empty lines with the settings' four sections at its end: reading a key, writing a
// changed key and writing an unchanged key each hold at most a small multiple of the file's size,
// and make a handful of allocations however many lines there are.
TEST_P(IniCost, FollowsTheFileSizeNotItsLineCount)
{
    const SizeCase& c = GetParam();
    constexpr std::size_t kLines = 2'000'000;
    std::string lines;
    for (std::size_t i = 0; i < kLines; ++i)
        lines += c.lineEnd;
    lines += std::string("[Images]") + c.lineEnd + "Stretch=No" + c.lineEnd;
    const std::string text = c.utf16 ? Utf16Le(lines) : lines;
    lines.clear();
    lines.shrink_to_fit();

    TempDir dir;
    const std::string path = dir.folder() + "t.ini";
    dir.write("t.ini", text);
    const std::size_t size = text.size();
    IniFile ini(path);

    std::string value;
    const Cost read = Measure([&] { value = ini.ReadString("Images", "Stretch", "Yes"); });
    EXPECT_EQ(value, "No");
    const Cost missing =
        Measure([&] { value = ini.ReadString("Questions", "Where", "!!FirstCall"); });
    EXPECT_EQ(value, "!!FirstCall");
    const Cost unchanged = Measure([&] { ini.WriteString("Images", "Stretch", "No"); });
    const Cost changed = Measure([&] { ini.WriteString("Images", "Stretch", "Yes"); });
    const Cost added = Measure([&] { ini.WriteString("Questions", "Where", "/sets/birds/"); });
    EXPECT_EQ(ini.ReadString("Images", "Stretch", ""), "Yes");
    EXPECT_EQ(ini.ReadString("Questions", "Where", ""), "/sets/birds/");
    EXPECT_EQ(ReadWholeFile(path).size(),
              size
                  + (c.utf16 ? 2 : 1)
                      * (1 + std::string("[Questions]Where=/sets/birds/").size()
                         + 2 * std::string(c.lineEnd).size()));

    const std::size_t allowance = 64 * 1024; // names, values and the path
    for (const auto& [what, cost] : {std::pair{"read", read},
                                     {"read of a missing key", missing},
                                     {"unchanged write", unchanged},
                                     {"changed write", changed},
                                     {"added key", added}}) {
        SCOPED_TRACE(what);
        EXPECT_LE(cost.peakBytes, size + allowance) << "file of " << size << " bytes";
        EXPECT_LE(cost.allocations, 100u);
        std::cout << "[          ] " << what << ": peak " << cost.peakBytes
                  << " bytes for a file of " << size << " bytes, " << cost.allocations
                  << " allocations\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniCost,
                         ::testing::Values(SizeCase{"lf", false, "\n"},
                                           SizeCase{"crlf", false, "\r\n"},
                                           SizeCase{"utf16le_crlf", true, "\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
