#include "mailfilter/engine/mime/part_text.h"

#include <algorithm>
#include <vector>

#include "mailfilter/engine/mime/utf8_text.h"

namespace mime {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Charsets whose bytes need no conversion to be UTF-8, or that are so often declared for
// text that is not (8-bit text sent as us-ascii): both take the UTF-8 or Windows-1252
// reading instead of an iconv conversion that would stop at the first surprise.
bool NeedsNoConversion(const char* charset) {
  if (!charset) return true;
  const std::string name = AsciiLower(charset);
  return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}

void AddFilter(GMimeStream* filtered, GMimeFilter* filter) {
  if (!filter) return;
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
  g_object_unref(filter);
}

std::string ReadUpTo(GMimeStream* stream, size_t maxBytes) {
  std::string text;
  std::vector<char> buffer(kReadChunk);
  while (text.size() < maxBytes) {
    size_t want = std::min(kReadChunk, maxBytes - text.size());
    ssize_t got = g_mime_stream_read(stream, buffer.data(), want);
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(got));
  }
  return text;
}

}  // namespace

std::string PartText(GMimePart* part, size_t maxBytes, bool* verbatim) {
  if (verbatim) *verbatim = false;
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content || maxBytes == 0) return {};
  GMimeStream* source = g_mime_data_wrapper_get_stream(content);
  if (!source) return {};
  bool unchanged = true;
  g_mime_stream_reset(source);
  GMimeStream* filtered = g_mime_stream_filter_new(source);
  switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE:
      AddFilter(filtered,
                g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(content), FALSE));
      unchanged = false;
      break;
    default:
      break;
  }
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  // g_mime_filter_charset_new gives NULL for a charset iconv does not know: the fallback
  // reading below takes over.
  if (!NeedsNoConversion(charset)) {
    AddFilter(filtered, g_mime_filter_charset_new(charset, "UTF-8"));
    unchanged = false;
  }
  std::string text = ReadUpTo(filtered, maxBytes);
  if (text.size() >= maxBytes) unchanged = false;  // perhaps not all of it
  g_object_unref(filtered);
  g_mime_stream_reset(source);
  // No conversion, or one that met bytes outside its charset: what goes on is UTF-8.
  if (!MakeUtf8(text)) unchanged = false;
  if (verbatim) *verbatim = unchanged;
  return text;
}

}  // namespace mime
