#include "mailfilter/engine/mime/header_display.h"

#include <optional>

#include "mailfilter/engine/mime/html_text.h"
#include "mailfilter/engine/mime/mime_library.h"
#include "mailfilter/engine/mime/parser_input.h"
#include "mailfilter/engine/mime/part_text.h"
#include "mailfilter/engine/mime/utf8_text.h"

namespace mime {
namespace {

// Real subjects and senders are far shorter; a record's may be as long as its message.
constexpr size_t kMaxDecodedHeader = 2048;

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
  // The decoder takes time in the square of the length of text full of encoded words that
  // never close: only the start of an overlong text is decoded, the rest shown as it is.
  if (stored.size() > kMaxDecodedHeader)
    return DisplayHeader(stored.substr(0, kMaxDecodedHeader)) +
           Utf8OrWindows1252(stored.substr(kMaxDecodedHeader));
  // Raw 8-bit bytes first, so that the decoder sees UTF-8 around the encoded words (and
  // no NUL, which would end its C string early).
  std::string text = Utf8OrWindows1252(stored);
  char* decoded = g_mime_utils_header_decode_text(ParserOptions(), text.c_str());
  if (!decoded) return text;
  std::string result = Utf8OrWindows1252(decoded);
  g_free(decoded);
  return result;
}

namespace {

// The most of a part's content the "Mail Body" view decodes.
constexpr size_t kMaxShownBytes = size_t{16} << 20;

// The stored text of a part (its header lines, an empty line, its content) read by GMime;
// the content decoded when the part is text that travels encoded (base64, quoted-
// printable, another charset, HTML). nullopt when it is not such a part.
std::optional<std::string> DecodedContent(std::string_view part) {
  // The stored first part begins with the rest of its boundary line, which is no header.
  size_t first = part.find('\n');
  if (first != std::string_view::npos && part.substr(0, first).find(':') == std::string_view::npos)
    part.remove_prefix(first + 1);
  bool cut = false;
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(ParserInput(part, {}, &cut));
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeObject* object = g_mime_parser_construct_part(parser, ParserOptions());
  std::optional<std::string> text;
  if (object && GMIME_IS_TEXT_PART(object)) {
    GMimePart* leaf = GMIME_PART(object);
    const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(leaf);
    const bool encoded = encoding == GMIME_CONTENT_ENCODING_BASE64 ||
                         encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                         encoding == GMIME_CONTENT_ENCODING_UUENCODE;
    const bool html =
        g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "html");
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    const bool otherCharset = charset && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
                              g_ascii_strcasecmp(charset, "us-ascii") != 0;
    if (encoded || html || otherCharset) {
      text = PartText(leaf, kMaxShownBytes);
      if (html) text = HtmlVisibleText(*text, kMaxShownBytes);
    }
  }
  if (object) g_object_unref(object);
  g_object_unref(parser);
  g_object_unref(stream);
  return text;
}

}  // namespace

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
    result += DisplayHeader(content);
    result += line.substr(content.size());
    at = next;
    if (content.empty()) break;  // the end of the header lines
  }
  // What a mail program shows of an encoded text part: its text.
  if (std::optional<std::string> decoded = DecodedContent(stored)) return result + *decoded;
  return result + Utf8OrWindows1252(stored.substr(at));
}

}  // namespace mime
