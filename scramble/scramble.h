#pragma once
// Texts the program keeps only in scrambled form, and the rule that turns them back into words.
// The stored forms themselves are in "scramble/stored_texts.h", made when the program is built.

#include <string>
#include <string_view>

namespace orv14 {

// The key every stored text of the program was scrambled with.
extern const std::string_view MessageKey;

// Returned instead of a result that holds a character above code 126.
inline constexpr std::string_view kUnscrambleErrorText =
    "qErr:Invalid char in result.. changes needed in PX52tov.";

// Turns a stored text back into its plain text with the given key. Characters are taken as
// unsigned bytes. Throws PlatformError ("Range check error") for a text or key longer than 255,
// a code below 32 or an offset that leaves 0..255, and ("Division by zero") for an empty key
// with a non-empty stored text.
std::string UnscrambleWithKey(std::string_view key, std::string_view stored);

// UnscrambleWithKey with MessageKey.
std::string UnscrambleText(std::string_view stored);

// Version date of this module, shown in the About text.
std::string ScramblerVersion();

} // namespace orv14
