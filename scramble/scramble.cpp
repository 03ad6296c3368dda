/*
 * Turns a scrambled text back into words by subtracting the key's offsets from the text's offsets
 * modulo 95. UnscrambleText supplies the fixed key to UnscrambleWithKey, which checks the lengths,
 * then the stored characters, then the key characters it uses, so the earliest stage that fails
 * decides the error.
 */
#include "scramble/scramble.h"

#include <array>
#include <cstdint>

#include "platform/errors.h"
#include "scramble/message_key.h"

namespace orv14 {

const std::string_view MessageKey = detail::kMessageKeyValue;

namespace {
constexpr std::size_t kMaxLength = 255; // lengths are held as 8-bit counts
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;
constexpr int kAlphabetSize = 95;

int Code(char c)
{
    return static_cast<unsigned char>(c);
}
} // namespace

std::string UnscrambleWithKey(std::string_view key, std::string_view stored)
{
    if (stored.size() > kMaxLength || key.size() > kMaxLength)
        RaiseRangeError();
    // Lossless only after the length check: a size of 256 would become 0 here.
    const auto n = static_cast<std::uint8_t>(stored.size());
    const auto m = static_cast<std::uint8_t>(key.size());

    std::array<int, kMaxLength> offset{};
    for (int i = 1; i <= n; ++i) {
        const int code = Code(stored[i - 1]);
        if (code < kFirstPrintable)
            RaiseRangeError();
        offset[i - 1] = code - kFirstPrintable;
    }

    // Position i takes the key character at index (i mod m): the second one first.
    for (int i = 1; i <= n; ++i) {
        // Checked inside the loop, so an empty key passes with an empty text.
        if (m == 0)
            RaiseDivisionByZero();
        const int keyCode = Code(key[i % m]);
        if (keyCode < kFirstPrintable)
            RaiseRangeError();
        // Adding 95 keeps printable inputs from going negative: stored 'A' (offset 33) with key
        // 'z' (offset 90) gives 38, code 70, 'F'.
        const int v = offset[i - 1] + kAlphabetSize - (keyCode - kFirstPrintable);
        if (v < 0 || v > 255)
            RaiseRangeError();
        offset[i - 1] = v;
    }

    std::string result(n, '\0');
    bool printable = true;
    for (int i = 1; i <= n; ++i) {
        int v = offset[i - 1];
        if (v > kAlphabetSize - 1)
            v -= kAlphabetSize; // once only: inputs outside the alphabet are caught below
        const int code = v + kFirstPrintable;
        // One code above 126 replaces the whole result below, not just that character.
        printable = printable && code <= kLastPrintable;
        result[i - 1] = static_cast<char>(static_cast<unsigned char>(code));
    }
    if (!printable)
        return std::string(kUnscrambleErrorText);
    return result;
}

std::string UnscrambleText(std::string_view stored)
{
    return UnscrambleWithKey(MessageKey, stored);
}

std::string ScramblerVersion()
{
    return "2 July 2009";
}

} // namespace orv14
