// The cleaner of the account page's server and user-name fields and of the "Add Sender"
// dialog's fields: removes every character that cannot be part of a server name or a
// user name.
#pragma once

#include <string>
#include <string_view>

namespace store {

enum class FilterMode { None, UserName, ServerName };

struct FilterResult {
  std::string text;  // the cleaned text
  bool removed;      // something was removed: the caller shows the mode's message once
};

// Keeps the characters of extraAllowed, and otherwise judges each character by its low
// seven bits (the byte AND 0x7F): letters, digits, "." and "-" are allowed in every mode,
// "_" and "@" in user-name mode as well; everything else, the space included, is removed.
// A multi-byte UTF-8 character is judged by its lead byte and kept or removed whole, so
// the result is never a cut sequence.
FilterResult CharacterFilter(std::string_view text, FilterMode mode, std::string_view extraAllowed);

// The messages of the two modes, passed through ExpandLineBreaks before they are shown.
inline constexpr int kInvalidUserNameTextId = 17010, kInvalidServerNameTextId = 17011;
extern const char* const kInvalidUserNameText;
extern const char* const kInvalidServerNameText;

}  // namespace store
