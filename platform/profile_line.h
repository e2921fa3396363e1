// How one line of a private-profile file reads: a section header, a key with its value,
// or anything else (blank lines, comments, stray text), which readers pass over.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Spaces and tabs around names and values do not count. Inline: they run several times
// for every line of every file read and every list rewritten.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline std::string_view TrimFront(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}
inline std::string_view TrimBack(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}
inline std::string_view TrimBlanks(std::string_view text) { return TrimBack(TrimFront(text)); }
inline bool IsBlankLine(std::string_view line) { return TrimFront(line).empty(); }

// Whether the line can be a section header at all: most lines are settled by this
// without a call.
inline bool MayBeHeader(std::string_view line) {
  line = TrimFront(line);
  return !line.empty() && line.front() == '[';
}

// "[name]" with optional blanks around the line and the name.
bool ParseSectionHeader(std::string_view line, std::string_view* name);
// "key=value": the key before the first "=", both trimmed. Never true for a header.
bool ParseKeyLine(std::string_view line, std::string_view* key, std::string_view* value);

// What a reader gets for the value text of a key line: one pair of matching quotes
// around the whole value is dropped, as the platform's profile reader does.
std::string_view UnquoteValue(std::string_view value);

// Whether a write of these names and value gives a line that reads back as that same
// key and value: a line break would start new lines of the writer's choosing (a value
// "x\r\n10008=0" would set another key), "=" in a key would move its end, and "]" in a
// section name or a key starting with "[" would read as a different header.
bool IsWritableSection(std::string_view section);
bool IsWritableKey(std::string_view key);
bool IsWritableValue(std::string_view value);

}  // namespace platform
