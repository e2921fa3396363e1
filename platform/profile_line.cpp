#include "platform/profile_line.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A plain loop: find_first_of calls memchr over the set once per character of the text.
bool HasLineBreak(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsBlankLine(std::string_view line) { return TrimBlanks(line).empty(); }

bool ParseSectionHeader(std::string_view line, std::string_view* name) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == line.npos) return false;
  *name = TrimBlanks(line.substr(1, close - 1));
  return true;
}

bool ParseKeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view ignored;
  if (ParseSectionHeader(line, &ignored)) return false;
  size_t equals = line.find('=');
  if (equals == line.npos) return false;
  *key = TrimBlanks(line.substr(0, equals));
  *value = TrimBlanks(line.substr(equals + 1));
  return true;
}

std::string_view UnquoteValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool IsWritableSection(std::string_view section) {
  return !HasLineBreak(section) && section.find(']') == section.npos;
}

bool IsWritableKey(std::string_view key) {
  key = TrimBlanks(key);
  return !key.empty() && key.front() != '[' && !HasLineBreak(key) && key.find('=') == key.npos;
}

bool IsWritableValue(std::string_view value) { return !HasLineBreak(value); }

}  // namespace platform
