/*
 * Pins down UnscrambleWithKey through a table of single cases and a sweep over printable inputs,
 * then checks the fixed key, the module date and the error text. A case's Outcome decides whether
 * a returned text or the message of a PlatformError is compared. Some cases give inputs that would
 * fail in more than one way, which fixes the order of the checks.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/errors.h"
#include "scramble/scramble.h"

namespace {

using orv14::UnscrambleWithKey;

// Written out again instead of taken from the header, so a change to the header's text makes a
// test fail.
const std::string kErrorText = "qErr:Invalid char in result.. changes needed in PX52tov.";
// No character repeats, so a wrong key index gives a wrong character instead of passing unseen.
const std::string kDistinctKey36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The stored text whose every character equals the key character used at its position.
std::string KeyWalk(const std::string& key, std::size_t length)
{
    // With key "xyz" and length 4 the indexes are 1, 2, 0, 1, giving "yzxy". The key must not be
    // empty, as its size is the divisor.
    std::string stored;
    for (std::size_t i = 1; i <= length; ++i)
        stored += key[i % key.size()];
    return stored;
}

// The error text is an ordinary return value, so cases that expect it use Text.
enum class Outcome { Text, RangeError, DivisionByZero };

struct Case {
    const char* name;
    std::string key;
    std::string stored;
    Outcome outcome;
    std::string expected; // for Outcome::Text
};

// Keeps test listings readable: a case prints as its name.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class UnscrambleWithKeyTest : public ::testing::TestWithParam<Case> { };

TEST_P(UnscrambleWithKeyTest, GivesTextOrFails)
{
    const Case& c = GetParam();
    switch (c.outcome) {
    case Outcome::Text: {
        const std::string result = UnscrambleWithKey(c.key, c.stored);
        EXPECT_EQ(result, c.expected);
        // The error text has its own length of 56, whatever the length of the stored text.
        if (result != kErrorText) {
            EXPECT_EQ(result.size(), c.stored.size());
        }
        break;
    }
    case Outcome::RangeError:
    case Outcome::DivisionByZero: {
        const std::string message =
            c.outcome == Outcome::RangeError ? "Range check error" : "Division by zero";
        try {
            const std::string result = UnscrambleWithKey(c.key, c.stored);
            ADD_FAILURE() << "expected \"" << message << "\", got a result of " << result.size()
                          << " characters";
        } catch (const orv14::PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        break;
    }
    }
}

// Uses kErrorText and kDistinctKey36, so it must stay below them: objects in one file are
// initialized in order. In printable_round_trip, '.' (offset 14) against 'e' (offset 69) gives 14
// + 95 - 69 = 40, code 72, 'H'. At the upper end, key 'A' (offset 33) with stored code 225 gives
// 193 + 95 - 33 = 255, still in range, while 226 gives 256 and raises.
const Case kCases[] = {
    // Empty stored text: nothing to divide, whatever the key.
    {"empty_stored_with_message_key", std::string(orv14::MessageKey), "", Outcome::Text, ""},
    {"empty_stored_with_empty_key", "", "", Outcome::Text, ""},
    {"empty_stored_with_key_of_255", std::string(255, 'A'), "", Outcome::Text, ""},
    {"empty_stored_with_key_of_256", std::string(256, 'A'), "", Outcome::RangeError, ""},

    // Lengths are checked before any character or the key is looked at.
    {"stored_of_255_accepted", "A", std::string(255, 'B'), Outcome::Text, std::string(255, '!')},
    {"stored_of_256_fails_before_division", "", std::string(256, 'B'), Outcome::RangeError, ""},
    {"key_of_255_accepted", std::string(255, 'A'), "C", Outcome::Text, "\""},
    {"key_of_256_fails", std::string(256, 'A'), "C", Outcome::RangeError, ""},

    // Codes below 32 in the stored text, found before the key is used.
    {"carriage_return_fails", std::string(orv14::MessageKey), "ab\rcd", Outcome::RangeError, ""},
    {"code_31_fails", "A", "\x1f", Outcome::RangeError, ""},
    {"control_char_fails_before_division", "", "\r", Outcome::RangeError, ""},
    {"empty_key_with_text_divides_by_zero", "", "A", Outcome::DivisionByZero, ""},

    // Key index (i mod m): position 1 takes the key's second character.
    {"stored_equal_to_key_char_gives_space", "xyz", "yzxy", Outcome::Text, "    "},
    {"key_index_i_mod_36_at_1_35_36_37", kDistinctKey36, KeyWalk(kDistinctKey36, 37), Outcome::Text,
     std::string(37, ' ')},
    {"single_char_key_used_everywhere", "A", "BCD~", Outcome::Text, "!\"#]"},
    {"offset_below_key_wraps_around", "z", "A", Outcome::Text, "F"},
    {"printable_round_trip", "Key", "._8RiWeq;Xf0dy", Outcome::Text, "Hello, world~ "},

    // Stored codes above 126 against a printable key character.
    {"code_94_above_key_unscrambles", "A", "\x9f", Outcome::Text, "~"},
    {"code_95_above_key_gives_error_text", "A", "ab\xa0", Outcome::Text, kErrorText},
    {"code_160_above_key_gives_error_text", "A", "\xe1", Outcome::Text, kErrorText},
    {"code_161_above_key_fails", "A", "\xe2", Outcome::RangeError, ""},

    // Key characters outside the alphabet, checked only where used.
    {"key_code_127_gives_lowest_value", "\x7f", " ", Outcome::Text, " "},
    {"key_code_128_gives_negative_value", "\x80", " ", Outcome::RangeError, ""},
    {"key_code_below_32_used_fails", "A\t", "b", Outcome::RangeError, ""},
    {"key_code_below_32_unused_ignored", "\tA", "b", Outcome::Text, "A"},
};

INSTANTIATE_TEST_SUITE_P(Unscramble, UnscrambleWithKeyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores
                             // here, so the case names must keep to that.
                             return std::string(info.param.name);
                         });

// Within the printable alphabet the rule is subtraction of offsets modulo 95.
TEST(UnscrambleWithKey, PrintableInputsSubtractOffsetsModulo95)
{
    for (int k = 32; k <= 126; ++k) {
        for (int s = 32; s <= 126; ++s) {
            const std::string key{static_cast<char>(k)};
            const std::string stored{static_cast<char>(s)};
            // The 95 is added before the % because C++ keeps the sign of a negative dividend: for
            // s = 65 and k = 122, -57 + 95 = 38, giving code 70.
            const int want = 32 + ((s - 32) - (k - 32) + 95) % 95;
            ASSERT_EQ(UnscrambleWithKey(key, stored), std::string(1, static_cast<char>(want)))
                << "key code " << k << ", stored code " << s;
        }
    }
}

TEST(UnscrambleText, UsesMessageKeyFromItsSecondCharacter)
{
    const std::string key(orv14::MessageKey);
    ASSERT_EQ(key.size(), 36u);
    for (const char c : key)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << "key character " << int(c);
    // 37 positions run past the end of the 36-character key: position 36 takes the first character
    // and position 37 the second again.
    EXPECT_EQ(orv14::UnscrambleText(KeyWalk(key, 37)), std::string(37, ' '));
    EXPECT_EQ(orv14::UnscrambleText(""), "");
}

TEST(ScramblerVersion, IsTheModuleDate)
{
    EXPECT_EQ(orv14::ScramblerVersion(), "2 July 2009");
    EXPECT_EQ(kErrorText.size(), 56u);
    EXPECT_EQ(orv14::kUnscrambleErrorText, kErrorText);
}

} // namespace
