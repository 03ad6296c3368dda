/*
 * Checks the generated stored texts against their plain wording and searches built binaries for
 * wording left readable. PlainTexts reads the wording from the source tree, kStoredTexts gives the
 * stored forms, and the name joins the two. The binary checks read whole files as bytes and look
 * for the wording both as single bytes and as UTF-16.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "scramble/tools/plain_text_file.h"
#include "testsupport/whole_file.h"

namespace {

namespace stored = orv14::stored;
using orv14::testing::ReadWholeFile;

// Every stored text the program uses, by the name its wording carries in plain_texts.txt.
const std::map<std::string, std::string_view> kStoredTexts = {
    {"StartupLabel", stored::StartupLabel},
    {"DeveloperMarker", stored::DeveloperMarker},
    {"StartupTag", stored::StartupTag},
    {"FolderProblem1", stored::FolderProblem1},
    {"FolderProblem2", stored::FolderProblem2},
    {"FolderProblem3", stored::FolderProblem3},
    {"FolderProblem4", stored::FolderProblem4},
    {"About1", stored::About1},
    {"About2", stored::About2},
    {"About3", stored::About3},
    {"About4", stored::About4},
    {"About5", stored::About5},
    {"About6", stored::About6},
    {"About7", stored::About7},
    {"About8", stored::About8},
    {"TooFew1", stored::TooFew1},
    {"TooFew2", stored::TooFew2},
    {"TooFew3", stored::TooFew3},
};

// Read at run time, so that this test's own binary holds no plain wording either.
std::map<std::string, std::string> PlainTexts()
{
    // ReadPlainTexts refuses a repeated name, so emplace has no duplicate to drop.
    std::map<std::string, std::string> plain;
    for (auto& t :
         orv14::scramblesource::ReadPlainTexts(ORV14_SOURCE_DIR "/scramble/plain_texts.txt"))
        plain.emplace(std::move(t.name), std::move(t.text));
    return plain;
}

TEST(StoredTexts, EachHasItsPlainWordingAndNoMore)
{
    const auto plain = PlainTexts();
    // Both maps iterate in name order, so the lists compare directly whatever the order of lines
    // in the file, and a name missing on either side shows up.
    std::vector<std::string> plainNames, storedNames;
    for (const auto& [name, text] : plain)
        plainNames.push_back(name);
    for (const auto& [name, text] : kStoredTexts)
        storedNames.push_back(name);
    EXPECT_EQ(plainNames, storedNames);
}

TEST(StoredTexts, UnscrambleToTheirPlainWording)
{
    const auto plain = PlainTexts();
    for (const auto& [name, storedText] : kStoredTexts) {
        SCOPED_TRACE(name);
        const auto it = plain.find(name);
        // Stops the whole test, since the iterator is dereferenced next.
        ASSERT_NE(it, plain.end());
        const std::string& wording = it->second;
        ASSERT_FALSE(wording.empty());
        // Scrambling works character by character, so the lengths match; the loop below relies on
        // this when it indexes both with i.
        ASSERT_EQ(storedText.size(), wording.size());
        EXPECT_EQ(orv14::UnscrambleText(storedText), wording);
        for (std::size_t i = 0; i < storedText.size(); ++i) {
            const auto code = static_cast<unsigned char>(storedText[i]);
            EXPECT_TRUE(code >= 32 && code <= 126) << "stored code " << int(code) << " at " << i;
            // The key has no space, so no character may stand as it is in the wording.
            EXPECT_NE(storedText[i], wording[i]) << "character " << i << " left readable";
        }
    }
}

// Shorter wording would turn up by chance among the bytes of any sizeable program.
constexpr std::size_t kMinSearchLength = 6;

bool Holds(const std::string& bytes, std::string_view needle)
{
    // The searcher refers to the needle's characters without copying them, so they must outlive
    // it; a temporary from Utf16Le lasts until the call has returned.
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    return std::search(bytes.begin(), bytes.end(), searcher) != bytes.end();
}

// Meant for ASCII only: each character becomes its byte followed by a zero byte, so "Hi" gives 48
// 00 69 00 in hex.
std::string Utf16Le(std::string_view ascii)
{
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

void ExpectNoPlainWording(const char* path)
{
    const std::string bytes = ReadWholeFile(path);
    // An empty read would let the searches below pass without looking at anything. A failed ASSERT
    // leaves only this function, not the calling test.
    ASSERT_GT(bytes.size(), 0u) << path << " could not be read";
    for (const auto& [name, wording] : PlainTexts()) {
        if (wording.size() < kMinSearchLength)
            continue;
        EXPECT_FALSE(Holds(bytes, wording)) << path << " holds the wording of " << name;
        EXPECT_FALSE(Holds(bytes, Utf16Le(wording)))
            << path << " holds the UTF-16 wording of " << name;
    }
}

TEST(StoredTexts, ProgramHoldsNoPlainWording)
{
    ExpectNoPlainWording(ORV14_PROGRAM_FILE);
}

// This test uses every stored text, so its binary must hold every stored form and no wording.
TEST(StoredTexts, BinaryUsingEveryTextHoldsStoredFormsOnly)
{
    const std::string bytes = ReadWholeFile(ORV14_SCRAMBLE_TESTS_FILE);
    ASSERT_GT(bytes.size(), 0u);
    for (const auto& [name, storedText] : kStoredTexts) {
        // Short forms are skipped, because finding one by chance would prove nothing.
        if (storedText.size() >= kMinSearchLength) {
            EXPECT_TRUE(Holds(bytes, storedText)) << "stored form of " << name << " not found";
        }
    }
    ExpectNoPlainWording(ORV14_SCRAMBLE_TESTS_FILE);
}

} // namespace
