// Counter texts: a date text, four spaces and a count ("<date>    4").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shield {

inline constexpr std::string_view kCountSeparator = "    ";

// Reads a number the way text conversion does: leading white space skipped, an optional
// sign, then decimal digits up to the first other character; 0 when there are none.
// Values beyond 32 bits are held at the nearest limit instead of wrapping.
int32_t ReadNumber(std::string_view text);
// The characters before the last run of spaces, which is the date text whether or not
// the locale's date holds spaces of its own ("24 Dec 2026    5" gives "24 Dec 2026");
// empty when the text has no space.
std::string DateKey(std::string_view counterText);
// The number after the last space, or of the whole text when it has no space.
int32_t CountOf(std::string_view counterText);
// The text with everything after its last space replaced by count (the whole text when
// it has no space).
std::string WithCount(std::string_view counterText, int32_t count);
// A fresh counter text: the date text, four spaces, "0".
std::string StartedCounterText(const std::string& dateText);
// value + 1, held at the 32-bit limit.
int32_t Incremented(int32_t value);

}  // namespace shield
