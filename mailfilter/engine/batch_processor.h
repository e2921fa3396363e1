// The batch processing of one mailbox: every fetched message is parsed, judged under the
// current security level, checked against its life time and recorded in the history;
// then the copies repeated within the batch are deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/engine/background_saves.h"
#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/batch_records.h"
#include "mailfilter/engine/classifier.h"
#include "mailfilter/engine/cycle_state.h"
#include "mailfilter/engine/new_sender.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/spam_score.h"
#include "mailfilter/engine/text_spool.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/sender_list_appends.h"
#include "platform/locale_date.h"

namespace engine {

struct BatchOptions {
  // Judge only: no file is written (no history record, no sender list line); a sender
  // made friend or blocked is remembered in memory for the rest of the run, and every
  // verdict is kept as a preview line instead.
  bool dryRun = false;
  // false when nobody is at the screen: a new sender is not asked about and the message is
  // kept for now, so nothing is deleted on a question nobody could answer.
  bool askNewSenders = true;
  // With askNewSenders false: such a sender is put on the pending list (store/
  // pending_senders.h) for the person to answer later; an Ignore answered there since
  // deletes the sender's kept mail as the prompt's Ignore would.
  bool keepPendingSenders = false;
  // false: the bodies of the history records all wait in memory until the batch saves
  // them, none in a spool file (the tests' oracle for the spool).
  bool spoolBodies = true;
};

// One judged message of a dry run.
struct PreviewLine {
  std::string account;
  std::string sender;
  std::string subject;
  uint8_t verdict = kKeep;
  std::string reason;  // as the history would hold it
};

using Clock = std::function<platform::TimePoint()>;

// Where the body of a batch's record waits: held in memory (an index into the batch's
// held bodies), or a stretch of its spool; neither for an empty body.
struct KeptBody {
  uint64_t offset = 0;
  uint32_t length = 0;
  int32_t held = -1;
};

class PrepassAhead;

class AppBatchProcessor : public BatchProcessor {
 public:
  // clock gives the current time for the life-time rule (the system clock when empty).
  // Every batch holds cycle's engine lock while it judges.
  AppBatchProcessor(store::AppState& app, CycleState& cycle, Person& person,
                    BatchOptions options = {}, Clock clock = {});

  BatchOutcome JudgeBatch(const BatchAccount& account,
                          const std::vector<FetchedMessage>& messages) override;
  // Remembered judgements (store/judged_mail_store.h): off for a dry run and under
  // Settings.ini key 10015 = 0.
  std::optional<RememberedMailbox> Remembered(const BatchAccount& account) override;
  std::optional<RememberedMailbox> RememberedAhead(const BatchAccount& account) override;
  BatchOutcome JudgeMailbox(const BatchAccount& account,
                            const std::vector<MailboxItem>& items) override;
  // The kept messages are remembered on a thread of their own while the session deletes:
  // this waits for it.
  void FinishSaves(const BatchAccount& account) override;
  // The messages are prepared on worker threads as they arrive, under the spam words of
  // when the download began; a batch under other words prepares them again.
  std::unique_ptr<DownloadPrepass> StartPrepass(const BatchAccount& account) override;

  // The preview lines of every dry-run batch so far, oldest first; hands them over.
  std::vector<PreviewLine> TakePreview();
  // For a program that reads the sender lists while its sessions connect and log in (they
  // are needed only to judge): every batch waits for loaded before it judges.
  void WaitForSenderRules(std::shared_future<void> loaded) { senderRulesLoaded_ = loaded; }
  // Makes the spam words' matcher now, on the caller's thread, so that the first batch
  // finds it made, and sets up the hashing of the fingerprints the sessions compare what
  // they remember with: for a program whose own thread only waits while its sessions log in.
  void MakeMatcherAhead();

 private:
  struct Batch;
  struct Rules;
  Rules TakeRules();
  struct PendingFinds;
  NewSenderContext NewSenderContextFor(const Rules& rules, PendingFinds* pending);
  void SavePendingFinds(const PendingFinds& pending);
  ClassifyContext ClassifyContextFor(const Rules& rules, const NewSenderContext& newSender);
  BatchOutcome JudgeItems(const BatchAccount& account, const std::vector<MailboxItem>& items,
                          bool remember);
  void Judge(Batch& batch, const BatchAccount& account, PreparedMessage& message,
             const ClassifyContext& context, const Rules& rules, const MailboxItem& item);
  static std::string RepeatKey(const Batch& batch, size_t i);
  void RecordJudged(Batch& batch, const std::vector<MailboxItem>& items);
  void RecordChanges(Batch& batch, const std::vector<MailboxItem>& items);
  void AppendToHistory(Batch& batch, size_t i, std::optional<uint64_t> clearCount);
  static void KeepBody(Batch& batch, std::string body);
  static void KeepBodyPiece(Batch& batch, const platform::SpoolPiece& piece);
  // The stretch of items [first, end) prepared: taken from ahead where it has them.
  std::vector<PreparedMessage> PrepareStretch(const std::vector<MailboxItem>& items, size_t first,
                                              size_t end, const PrepareOptions& options,
                                              PrepassAhead* ahead);
  std::string BodySpoolFolder() const;
  void SaveRemembered(const BatchAccount& account, Batch& batch,
                      const std::vector<MailboxItem>& items, const std::string& fingerprint);
  // Remembered and RememberedAhead: the mailbox read by read (the store's Mailbox or
  // MailboxOf), with today's score fingerprint; nullopt when nothing is remembered.
  std::optional<RememberedMailbox> ReadRemembered(
      const BatchAccount& account,
      const std::function<std::vector<store::JudgedMail>(RememberedMailbox*)>& read);
  bool KeepsWhatWasRemembered(const BatchAccount& account, const Batch& batch,
                              const std::vector<MailboxItem>& items);
  void AddSenderRule(store::SenderList list, const std::string& name, const std::string& domain);
  void Record(Batch& batch, const BatchAccount& account, PreparedMessage& message,
              const Judgement& judgement, bool remembered, const TextSummary* summary);
  bool ApplyRepeatedMailRule(Batch& batch, int32_t level, const std::vector<MailboxItem>& items);
  // Saves the history, then drops the records judged before historyDays; false with
  // *problem (a line for the status) when the file could not be written.
  bool SaveHistory(const Batch& batch, int32_t historyDays, std::string* problem);
  void FlushSenderLists();

  // Messages parsed and scored together on several threads before they are judged one by
  // one: enough to keep the threads busy, few enough that their texts take little room.
  static constexpr size_t kPrepareAhead = 256;
  // And no more texts at once than this: a stretch of large messages takes no more room
  // than one of small ones.
  static constexpr uint64_t kPrepareBytes = 16 << 20;
  // The bodies of the batch's records wait for the repeated-mail rule in memory up to
  // this much, in a spool file in the install folder past it.
  static constexpr size_t kHeldBodyBudget = 8 << 20;
  // Bytes of bodies appended to the history between two of the batch's saves.
  static constexpr size_t kSaveStretchBytes = 4 << 20;

  store::AppState& app_;
  CycleState& cycle_;
  Person& person_;
  BatchOptions options_;
  Clock clock_;
  SpamMatcherCache spamCache_;
  std::shared_future<void> senderRulesLoaded_;  // not valid: loaded before the cycle
  std::mutex previewMutex_;
  std::vector<PreviewLine> preview_;
  // How many messages Remembered last read of each mailbox (by its account key): a batch
  // that keeps exactly those, as they were, has nothing to save.
  std::mutex rememberedMutex_;
  std::map<std::string, size_t> rememberedCounts_;
  // The batch's additions to the sender lists, until FlushSenderLists; under the engine
  // lock, as every batch runs.
  std::unique_ptr<store::SenderListAppends> senderAppends_;
  // The remembered judgements' saves still running, by mailbox account key. Last, so that
  // they are waited for before anything else of the processor goes.
  BackgroundSaves rememberedSaves_;
};

}  // namespace engine
