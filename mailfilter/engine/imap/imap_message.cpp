#include "mailfilter/engine/imap/imap_message.h"

#include <string_view>

#include "mailfilter/engine/reply_reader.h"

namespace engine {
namespace {

// Where the literal starts in reply; false when no line announces literalSize octets or
// fewer arrived.
bool FindLiteral(std::string_view reply, int64_t literalSize, size_t* start) {
  if (literalSize < 0) return false;
  for (size_t at = 0; at < reply.size();) {
    size_t end = reply.find('\n', at);
    if (end == std::string_view::npos) return false;
    std::string_view line = reply.substr(at, end + 1 - at);
    at = end + 1;
    int64_t announced = AnnouncedLiteral(line);
    if (announced < 0) continue;
    if (announced != literalSize || reply.size() - at < static_cast<uint64_t>(literalSize))
      return false;
    *start = at;
    return true;
  }
  return false;
}

}  // namespace

FetchedMessage ImapMessageFromReply(std::string reply, int64_t literalSize, MessageHandle handle) {
  FetchedMessage message;
  message.handle = handle;
  message.size = literalSize;
  size_t start = 0;
  if (!FindLiteral(reply, literalSize, &start)) {
    message.reply.Edit().head = std::move(reply);
    return message;
  }
  const size_t end = start + static_cast<size_t>(literalSize);
  message.complete = true;
  message.reply.Edit().head = reply.substr(0, start);
  message.reply.Edit().tail = reply.substr(end);
  // The literal is moved in place rather than copied.
  reply.resize(end);
  reply.erase(0, start);
  message.text = std::move(reply);
  return message;
}

}  // namespace engine
