// Putting a message back into an IMAP mailbox: log in as the check does, then APPEND it
// to INBOX (RFC 3501 section 6.3.11) with no flags, so it comes back unseen.
#pragma once

#include <string>
#include <string_view>

#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/store/filter_settings.h"
#include "mailfilter/store/quarantine_entry.h"

namespace engine {

struct AppendOutcome {
  bool appended = false;
  std::string status;  // why not, as a line for the person; empty when appended
};

// Connects to config's server (its port, security and time-out), logs in (the credentials
// prompt of person when config holds no password) and appends message to INBOX.
// connect: empty means ConnectTcp.
AppendOutcome AppendToInbox(const SessionConfig& config, std::string_view message, Person& person,
                            const ConnectionFactory& connect = {});

// Where a copy from source goes back to: the IMAP account of the account file with the
// same name, server and user (its saved password, none when it holds "*"), else that
// server and user without a password, so the credentials prompt asks. The port, the
// security and the time-out come from settings.
SessionConfig RestoreConfig(const store::QuarantineSource& source, const std::string& installPath,
                            const store::FilterSettings& settings);

}  // namespace engine
