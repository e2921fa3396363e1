// The message in the reply to "FETCH n (FLAGS BODY.PEEK[])" (RFC 3501 section 7.4.2):
// the untagged FETCH response with the message as its literal, the tagged completion.
#pragma once

#include <cstdint>
#include <string>

#include "mailfilter/engine/fetched_message.h"

namespace engine {

// reply: the message's untagged responses and the tagged line, as received; literalSize:
// the octet count of its first literal. No line announcing literalSize octets, or fewer
// of them, gives an incomplete message.
FetchedMessage ImapMessageFromReply(std::string reply, int64_t literalSize, MessageHandle handle);

}  // namespace engine
