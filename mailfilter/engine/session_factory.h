// Building the session for one account line of the check cycle.
#pragma once

#include <memory>
#include <string>

#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/store/filter_settings.h"
#include "mailfilter/store/quarantine_entry.h"

namespace engine {

// The session of config's protocol.
std::unique_ptr<MailboxSession> MakeSession(SessionConfig config, SessionServices services);

// The configuration of one engine account line ("account name|server|user name|password",
// the password "*" when none is stored): field 1 the account name, field 2 the server,
// field 3 the user name, the rest of the line the password (so a password may hold "|").
// The port, time-out, security and size limit come from settings.
SessionConfig ConfigFromAccountLine(const Protocol& protocol, const std::string& line,
                                    int accountIndex, const store::FilterSettings& settings);

// The parts of a configuration the settings decide, shared with the account test.
void ApplySettings(SessionConfig& config, const store::FilterSettings& settings);

// Where a quarantine copy from source goes back to: the account of the account file with
// the same protocol, name, server and user (its saved password, none when it holds "*"),
// else that server and user without a password, so the credentials prompt asks. The port,
// the security and the time-out come from settings.
SessionConfig RestoreConfig(const store::QuarantineSource& source, const std::string& installPath,
                            const store::FilterSettings& settings);

}  // namespace engine
