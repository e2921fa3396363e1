// Turning bytes of unknown or broken charset into UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace mime {

// bytes itself when it is valid UTF-8; otherwise read as Windows-1252 (the few bytes
// Windows-1252 leaves undefined become replacement characters). NUL bytes become spaces.
// Never fails.
std::string Utf8OrWindows1252(std::string_view bytes);
// The same in place; true when text was left as it was (valid UTF-8 without NUL bytes).
bool MakeUtf8(std::string& text);

// text cut to at most maxBytes, at the start of a UTF-8 character.
void CutUtf8(std::string& text, size_t maxBytes);

// ASCII letters in lower case; other bytes unchanged.
std::string AsciiLower(std::string_view text);

}  // namespace mime
