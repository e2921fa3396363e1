#include "mailfilter/engine/mime/message_id.h"

#include <algorithm>

#include "mailfilter/engine/mime/mime_library.h"

namespace mime {
namespace {

// The header lines through the empty line that ends them, and no more than a bound: the
// body is never parsed for a field of the header.
std::string_view HeaderSection(std::string_view message) {
  constexpr size_t kMaxHeader = 256 * 1024;
  const size_t end = std::min(message.find("\n\r\n"), message.find("\n\n"));
  return message.substr(
      0, std::min(end == std::string_view::npos ? message.size() : end + 1, kMaxHeader));
}

}  // namespace

std::string MessageIdOf(std::string_view message) {
  const std::string_view header = HeaderSection(message);
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(header.data(), header.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser, ParserOptions());
  std::string id;
  if (parsed) {
    if (const char* value = g_mime_message_get_message_id(parsed)) id = value;
    g_object_unref(parsed);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return id;
}

}  // namespace mime
