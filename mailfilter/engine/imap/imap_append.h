// Putting a message back into an IMAP mailbox: log in as the check does, then APPEND it
// to INBOX (RFC 3501 section 6.3.11) with no flags, so it comes back unseen.
#pragma once

#include <string>
#include <string_view>

#include "mailfilter/engine/session_config.h"

namespace engine {

// Connects to config's server (its port, security and time-out), logs in (the credentials
// prompt of person when config holds no password) and appends message to INBOX; the
// outcome names the appended message's UID from the server's APPENDUID, or, on a server
// without UIDPLUS, from a search of the INBOX after the APPEND (imap_appended_uid.h).
// connect: empty means ConnectTcp.
AppendOutcome AppendToInbox(const SessionConfig& config, std::string_view message, Person& person,
                            const ConnectionFactory& connect = {});

}  // namespace engine
