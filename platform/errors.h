#pragma once
// Errors that abandon the operation under way. Each event handler catches them at its
// boundary and shows the text in the error box; the program goes on.

#include <stdexcept>
#include <string>

namespace orv14 {

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kRangeCheckError = "Range check error";
inline constexpr const char* kDivisionByZero = "Division by zero";

[[noreturn]] inline void RaiseRangeError()
{
    throw PlatformError(kRangeCheckError);
}
[[noreturn]] inline void RaiseDivisionByZero()
{
    throw PlatformError(kDivisionByZero);
}
[[noreturn]] inline void RaiseWriteError(const std::string& fullPath)
{
    throw PlatformError("Unable to write to " + fullPath);
}

} // namespace orv14
