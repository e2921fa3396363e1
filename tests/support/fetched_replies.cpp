#include "tests/support/fetched_replies.h"

#include "mailfilter/engine/protocol.h"

namespace testsupport {

engine::FetchedMessage Pop3Reply(std::string reply, int sequence) {
  return engine::ProtocolNamed("POP3")->messageFromReply(std::move(reply), -1, {sequence});
}

engine::FetchedMessage ImapReply(std::string reply, int64_t literalSize, int sequence) {
  return engine::ProtocolNamed("IMAP")->messageFromReply(std::move(reply), literalSize, {sequence});
}

}  // namespace testsupport
