#include "popupshield/core/counter_text.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace shield {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min(value, kLimit - 1));
}

std::string DateKey(std::string_view counterText) {
  size_t end = counterText.rfind(' ');
  if (end == std::string_view::npos) return std::string();
  while (end > 0 && counterText[end - 1] == ' ') --end;
  return std::string(counterText.substr(0, end));
}

int32_t CountOf(std::string_view counterText) {
  const size_t space = counterText.rfind(' ');
  if (space == std::string_view::npos) return ReadNumber(counterText);
  return ReadNumber(counterText.substr(space + 1));
}

std::string WithCount(std::string_view counterText, int32_t count) {
  const size_t space = counterText.rfind(' ');
  const std::string digits = std::to_string(count);
  if (space == std::string_view::npos) return digits;
  return std::string(counterText.substr(0, space + 1)) + digits;
}

std::string StartedCounterText(const std::string& dateText) {
  return dateText + std::string(kCountSeparator) + "0";
}

int32_t Incremented(int32_t value) {
  return value == std::numeric_limits<int32_t>::max() ? value : value + 1;
}

}  // namespace shield
