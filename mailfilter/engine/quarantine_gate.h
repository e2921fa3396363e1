// The gate in front of every deletion of the check: the message's text goes to the
// quarantine first, flushed to disk, and only a message whose copy is safe is deleted.
// When the copy cannot be written (disk full, no permission, a file in the way) the
// message stays on the server and the session's status says why.
#pragma once

#include <optional>
#include <string>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/quarantine_store.h"

namespace engine {

// The gate for the mailbox of config: copies go to the quarantine of app's install folder
// and are linked to the history record the batch made for the message. The copies are
// written a group at a time, and each group's are flushed to disk together with their index
// lines; the answers come once every group is. The reasons come from the batch's records;
// the history is searched only for a candidate without one (so only where the history is
// not being saved meanwhile). clock: when the copies are saved (the system clock when
// empty).
DeleteBatchGate MakeQuarantineBatchGate(store::AppState& app, const SessionConfig& config,
                                        store::QuarantineStore::Clock clock = {});
// The same gate answering a group of candidates at a time, each group once its copies and
// their index lines are on the disk, so that their messages can be deleted while the next
// group is written.
DeleteGroupGate MakeQuarantineGroupGate(store::AppState& app, const SessionConfig& config,
                                        store::QuarantineStore::Clock clock = {});

}  // namespace engine
