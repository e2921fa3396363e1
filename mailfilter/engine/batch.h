// What a mailbox session hands over when it has fetched its whole mailbox, and the
// judgement it gets back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailfilter/engine/fetched_message.h"
#include "mailfilter/store/history.h"

namespace engine {

struct Protocol;

enum Verdict : uint8_t { kDelete = 0, kKeep = 1 };

struct BatchAccount {
  std::string accountName;
  std::string host;
  const Protocol* protocol = nullptr;
  int accountIndex = 0;
};

// The verdicts of a batch and, where the processor keeps a history, the record it made
// for each message (date, sender, subject and reason as they stand after the whole batch;
// no body), so that the deletion pass need not search the history for them.
struct BatchOutcome {
  std::vector<uint8_t> verdicts;
  std::vector<store::HistoryRecord> records;  // empty, or one per verdict
  std::string problem{};  // for the status: what the batch could not do ("" when nothing)
};

class BatchProcessor {
 public:
  virtual ~BatchProcessor() = default;
  // Judges every message in fetch order: one verdict per message, and the records made of
  // them. Takes the engine lock (CycleState) itself; may ask the person about new senders.
  virtual BatchOutcome JudgeBatch(const BatchAccount& account,
                                  const std::vector<FetchedMessage>& messages) = 0;
};

}  // namespace engine
