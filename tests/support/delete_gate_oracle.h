// Deletion gates asked about one message at a time, just before it is deleted. The
// deletion pass asks its DeleteBatchGate about all its messages at once; the copy before
// each deletion here is the reference the quarantine's batch gate is held to (the same
// files, the same index, the same refusals), and AskEach lets a test refuse single
// messages without writing a batch gate.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "mailfilter/engine/fetched_message.h"
#include "mailfilter/engine/session_config.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/quarantine_store.h"

namespace testsupport {

// false keeps the message on the server, *why saying why.
using MessageGate =
    std::function<bool(size_t batchIndex, const engine::FetchedMessage& message, std::string* why)>;

// The batch gate that asks gate about every candidate in turn.
engine::DeleteBatchGate AskEach(MessageGate gate);

// A copy in the quarantine of app's install folder before each deletion, saved and flushed
// on its own (QuarantineStore::Save), with the reason of the newest deleted history record
// of the message. clock: when the copy is saved (the system clock when empty).
MessageGate CopyBeforeEachDeletion(store::AppState& app, const engine::SessionConfig& config,
                                   store::QuarantineStore::Clock clock = {});

}  // namespace testsupport
