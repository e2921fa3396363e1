// Messages as the sessions hand them to the batch, made from the replies a server sent.
#pragma once

#include <cstdint>
#include <string>

#include "mailfilter/engine/fetched_message.h"

namespace testsupport {

// reply: RETR's, from the "+OK" line to the end line.
engine::FetchedMessage Pop3Reply(std::string reply, int sequence = 1);
// reply: FETCH's untagged responses and tagged line; literalSize: the message literal's.
engine::FetchedMessage ImapReply(std::string reply, int64_t literalSize, int sequence = 1);

}  // namespace testsupport
