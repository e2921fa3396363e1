// The message in the reply to RETR (RFC 1939 section 7): the status line, the message
// with its lines dot-stuffed, the end line.
#pragma once

#include <cstdint>
#include <string>

#include "mailfilter/engine/fetched_message.h"

namespace engine {

// reply: from the status line to the end line, as received. A reply without its end
// line gives an incomplete message.
FetchedMessage Pop3MessageFromReply(std::string reply, int64_t literalSize, MessageHandle handle);

}  // namespace engine
