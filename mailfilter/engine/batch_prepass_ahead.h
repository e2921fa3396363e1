// The batch's preparation of messages (batch_prepass.h) while they are still being
// downloaded: the session hands over each message as it arrives, worker threads parse and
// score it at once under the spam words taken when the download began, and the batch then
// takes the results instead of preparing the messages after the download.
//
// What a prepared message holds until it is judged stays small and does not grow with the
// mailbox: its fields and its history body (capped as the record will hold it) are packed
// into one piece, kept in memory while the pieces held stay within a budget and in an
// owner-only spool file past it. The batch judges a body in the spool where it is, without
// reading it back before the history does.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/spam_score.h"
#include "platform/spool_file.h"

namespace engine {

// What preparing a message depends on, copied when the download begins. A batch that runs
// under other rules prepares its messages again.
struct PrepassRules {
  std::shared_ptr<const SpamMatcher> spam;
  std::vector<int32_t> weights;
  int64_t spamTotal = 0;
  bool decodedReading = false;
  bool keepBody = true;

  PrepareOptions Options() const {
    return {spam.get(), &weights, keepBody, decodedReading, spamTotal};
  }
  // The same preparation: the same words (the matcher or one of the same expressions),
  // weights, total, reading and body.
  bool SameAs(const PrepassRules& other) const;
};

class PrepassAhead : public DownloadPrepass {
 public:
  // spoolFolder empty: every prepared message is held in memory.
  PrepassAhead(PrepassRules rules, std::string spoolFolder);
  // Stops the workers without waiting for what is left.
  ~PrepassAhead() override;
  PrepassAhead(const PrepassAhead&) = delete;
  PrepassAhead& operator=(const PrepassAhead&) = delete;

  void Add(const FetchedMessage& message) override;
  // Waits until every message added so far is prepared; the workers then end.
  void Finish();
  const PrepassRules& Rules() const { return rules_; }

  // The prepared message, when message is the next one added (or one after it, the ones
  // between skipped) and its preparation succeeded: *prepared then has its body, or
  // bodyPiece where the body is in the spool. Asked in the order of the additions, after
  // Finish. false: the batch prepares message itself.
  bool Take(const FetchedMessage& message, PreparedMessage* prepared);
  // The spool the bodies of Take are in; nullptr while none was needed. After Finish.
  std::shared_ptr<platform::SpoolFile> Spool() const { return spool_; }

  // Pieces held in memory up to this many bytes, in the spool past them.
  static constexpr size_t kHeldBudget = 1 << 20;

 private:
  struct Entry {
    uint64_t offset = 0;  // in the spool, or the index into held_
    uint32_t headLength = 0;
    uint32_t bodyLength = 0;
    int64_t size = 0;  // of the message, which Take checks against
    int32_t sequence = 0;
    enum State : uint8_t { kWaiting, kHeld, kSpooled, kFailed } state = kWaiting;
  };
  struct Waiting {
    size_t index;
    FetchedMessage message;
    size_t textBytes;  // of its text and frame in memory (not spooled)
  };

  void Work();
  static void Pack(const PreparedMessage& prepared, std::string* piece, Entry* entry);
  void Store(const std::vector<Waiting>& handOff, std::vector<std::string>& pieces,
             std::vector<Entry>& made);
  bool Spool(const std::vector<std::string>& pieces, std::vector<Entry>& made);
  void StartWorkers();
  void DoneWithText(size_t textBytes);

  // Messages handed to a worker at once.
  static constexpr size_t kHandOff = 8;
  // The most messages waiting for a worker at once.
  static constexpr size_t kMaxWaiting = 512;
  // And the most bytes of texts in memory copied for them.
  static constexpr size_t kMaxWaitingTextBytes = 2 << 20;

  const PrepassRules rules_;
  const std::string spoolFolder_;

  std::mutex mutex_;  // guards everything below but the spool
  std::condition_variable arrived_, drained_;
  std::deque<Waiting> waiting_;
  std::vector<Entry> entries_;
  std::vector<std::string> held_;
  size_t heldBytes_ = 0;
  size_t waitingTextBytes_ = 0;  // Waiting::textBytes of the messages not yet prepared
  size_t busy_ = 0;              // messages taken by a worker and not yet stored
  size_t idle_ = 0;              // workers waiting for messages
  bool flushing_ = false;        // Finish: a hand-off shorter than kHandOff is worth a worker too
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  bool started_ = false;

  std::mutex spoolMutex_;  // one append at a time
  std::shared_ptr<platform::SpoolFile> spool_;
  bool spoolUnavailable_ = false;

  size_t cursor_ = 0;  // Take's place among the entries
};

}  // namespace engine
