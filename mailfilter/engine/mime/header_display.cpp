#include "mailfilter/engine/mime/header_display.h"

#include "mailfilter/engine/mime/mime_library.h"
#include "mailfilter/engine/mime/utf8_text.h"

namespace mime {
namespace {

bool IsPlainAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80 || c == 0) return false;
  return true;
}

}  // namespace

std::string DisplayHeader(std::string_view stored) {
  // Nothing to decode: no encoded word can start and every byte is ASCII. Most senders
  // and subjects are such, and the history window shows thousands of them.
  if (IsPlainAscii(stored) && stored.find("=?") == std::string_view::npos)
    return std::string(stored);
  // The decoder reads a C string; a NUL in stored text would end it early.
  std::string text(stored);
  for (char& c : text)
    if (c == '\0') c = ' ';
  // Raw 8-bit bytes first, so that the decoder sees UTF-8 around the encoded words.
  text = Utf8OrWindows1252(text);
  char* decoded = g_mime_utils_header_decode_text(ParserOptions(), text.c_str());
  if (!decoded) return text;
  std::string result = Utf8OrWindows1252(decoded);
  g_free(decoded);
  return result;
}

std::string DisplayBody(std::string_view stored) {
  std::string result;
  result.reserve(stored.size());
  size_t at = 0;
  while (at < stored.size()) {
    size_t end = stored.find('\n', at);
    size_t next = end == std::string_view::npos ? stored.size() : end + 1;
    std::string_view line = stored.substr(at, next - at);
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
      content.remove_suffix(1);
    if (content.empty()) break;  // the end of the header lines
    result += DisplayHeader(content);
    result += line.substr(content.size());
    at = next;
  }
  result += Utf8OrWindows1252(stored.substr(at));
  return result;
}

}  // namespace mime
