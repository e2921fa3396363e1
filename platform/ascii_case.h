// Letter case folding for names the programs compare without regard to case (registry
// keys and values, ini sections and keys). Only ASCII letters fold: the names are the
// programs' own and bytes of other scripts must stay exactly as they were stored.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace platform
