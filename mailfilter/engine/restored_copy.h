// A quarantine copy put back into its mailbox, by `mailfilter quarantine restore` or by the
// history window: the person's correction of the verdict. The message is remembered as
// kept by the UID the server gave it, so that a check deletes it again only for another
// reason than the one it was deleted for; and a copy is put back once.
#pragma once

#include <cstdint>
#include <string>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_config.h"
#include "mailfilter/store/quarantine_entry.h"

namespace engine {

// Whether the copy was put back before: a second copy of the message in the mailbox is
// what nobody restoring it wants.
bool WasPutBack(const std::string& installPath, uint64_t copyId);

// After a successful append of entry's copy to config's mailbox: the copy counts as put
// back, and the message is remembered as kept when outcome names its UID (else the next
// check judges it as new mail). Its text is read at the next check: no score is
// remembered for it yet.
void NotePutBack(const std::string& installPath, const SessionConfig& config,
                 const store::QuarantineEntry& entry, const AppendOutcome& outcome);

}  // namespace engine
