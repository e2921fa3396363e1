#include "mailfilter/engine/mime/utf8_text.h"

#include <algorithm>

#include "mailfilter/engine/mime/mime_library.h"

namespace mime {
namespace {

// Takes a g_malloc'ed string.
std::string Adopt(char* text) {
  if (!text) return {};
  std::string result(text);
  g_free(text);
  return result;
}

}  // namespace

std::string Utf8OrWindows1252(std::string_view bytes) {
  std::string text(bytes);
  MakeUtf8(text);
  return text;
}

bool MakeUtf8(std::string& text) {
  // A NUL shows as nothing, and the C strings below would end at it, hiding the rest.
  const bool noNul = text.find('\0') == std::string::npos;
  if (!noNul) std::replace(text.begin(), text.end(), '\0', ' ');
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return noNul;
  // GMime tries the fallback charsets of the options in turn (UTF-8, then Windows-1252)
  // and keeps the first that converts, or the one with the fewest bad bytes.
  std::string decoded = Adopt(g_mime_utils_decode_8bit(ParserOptions(), text.data(), text.size()));
  if (!g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr))
    decoded = Adopt(g_utf8_make_valid(decoded.data(), static_cast<gssize>(decoded.size())));
  text = std::move(decoded);
  return false;
}

void CutUtf8(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  size_t end = maxBytes;
  // Continuation bytes are 10xxxxxx: step back to the byte that starts the character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace mime
