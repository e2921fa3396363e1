// Which message an APPEND put into INBOX, on a server that does not say so itself (no
// APPENDUID, RFC 4315 section 3): of the messages with a UID from the UIDNEXT the INBOX
// had before the APPEND on, those with the copy's Message-ID, then those whose header
// lines are the copy's. A UID is named only when exactly one message is left: a wrong one
// would keep another message from the filter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class ImapClient;

// The INBOX as EXAMINE showed it before the APPEND.
struct InboxBeforeAppend {
  uint32_t uidValidity = 0;
  uint32_t uidNext = 0;
};

struct AppendedUid {
  uint32_t uid = 0;   // 0 when no single message is the copy
  std::string why;    // then why not, as words for the person
  bool lost = false;  // the conversation has been ended
};

// client: logged in, with INBOX selected (the EXAMINE of before, still open); message: the
// bytes the APPEND sent.
AppendedUid FindAppendedMessage(ImapClient& client, const InboxBeforeAppend& before,
                                std::string_view message);

}  // namespace engine
