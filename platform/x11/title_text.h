// Title texts as X11 properties carry them, and cutting UTF-8 by characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::x11 {

enum class TextEncoding { Latin1, Utf8, CompoundText };

// The property bytes as UTF-8. COMPOUND_TEXT is read as Latin-1 with embedded UTF-8
// segments (ESC % G ... ESC % @), which is what toolkits write for other scripts; its
// other designations are skipped.
std::string DecodeTitle(std::string_view bytes, TextEncoding encoding);
// The text as Latin-1 when every character fits, for WM_NAME of type STRING.
bool ToLatin1(std::string_view utf8, std::string* latin1);

// The number of characters (code points) of a UTF-8 text.
size_t CharCount(std::string_view utf8);
// The first maxChars characters; never splits a character.
std::string FirstChars(std::string_view utf8, size_t maxChars);
// The text without its first count characters.
std::string WithoutFirstChars(std::string_view utf8, size_t count);

}  // namespace platform::x11
