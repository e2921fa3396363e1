#include "platform/profile_line.h"

#include <cstring>

namespace platform {
namespace {

// Two vectorised memchr passes beat one loop testing each character for both breaks
// (find_first_of would call memchr over the set once per character of the text).
bool HasLineBreak(std::string_view text) {
  if (text.empty()) return false;  // an empty view may have no data for memchr
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

}  // namespace

bool ParseSectionHeader(std::string_view line, std::string_view* name) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == line.npos) return false;
  *name = TrimBlanks(line.substr(1, close - 1));
  return true;
}

// Trimmed once, a line is split without trimming the same blanks again.
bool ParseKeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  line = TrimBlanks(line);
  if (!line.empty() && line.front() == '[' && line.find(']') != line.npos) return false;  // header
  size_t equals = line.find('=');
  if (equals == line.npos) return false;
  *key = TrimBack(line.substr(0, equals));
  *value = TrimFront(line.substr(equals + 1));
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
