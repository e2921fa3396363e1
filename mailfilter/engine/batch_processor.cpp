#include "mailfilter/engine/batch_processor.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/life_time.h"
#include "mailfilter/engine/new_sender.h"
#include "mailfilter/engine/repeated_mail.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/pending_senders.h"
#include "mailfilter/store/sender_list_store.h"
#include "platform/ascii_case.h"

namespace engine {

// What one batch has gathered about its messages, position by position.
struct AppBatchProcessor::Batch {
  std::vector<uint8_t> verdicts;
  std::vector<std::string> repeatKeys;
  std::vector<size_t> recordIndex;            // where the message's record is (history or preview)
  std::vector<uint64_t> recordClears;         // the history's clear count when it was recorded
  std::vector<PreviewLine> preview;           // dry run
  std::vector<store::HistoryRecord> records;  // each message's record, without its body
};

// The settings and spam words of one batch, copied so that no lock but the engine lock is held
// while the batch may wait for the person's answer.
struct AppBatchProcessor::Rules {
  store::FilterSettings settings;
  std::vector<std::string> extensions;
  std::shared_ptr<const SpamMatcher> spam;
  std::vector<int32_t> weights;
  int64_t spamTotal = 0;
};

AppBatchProcessor::AppBatchProcessor(store::AppState& app, CycleState& cycle, Person& person,
                                     BatchOptions options, Clock clock)
    : app_(app), cycle_(cycle), person_(person), options_(options), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

AppBatchProcessor::Rules AppBatchProcessor::TakeRules() {
  Rules rules;
  rules.settings = app_.Settings();
  {
    std::lock_guard lock(app_.settingsMutex);
    rules.extensions = app_.ExtensionList;
  }
  std::lock_guard lock(app_.spamMutex);
  rules.spam = spamCache_.For(app_.Spam.expressions);
  rules.weights = app_.Spam.weights;
  rules.spamTotal = app_.Spam.total;
  return rules;
}

// The senders one batch put on the pending list, and the Ignore answers it used.
struct AppBatchProcessor::PendingFinds {
  std::string account;
  std::set<std::string> ignored;  // lower-case addresses answered Ignore
  std::vector<std::string> usedIgnores;
  std::vector<store::PendingSender> found;
};

NewSenderContext AppBatchProcessor::NewSenderContextFor(const Rules& rules, PendingFinds* pending) {
  NewSenderContext newSender;
  if (pending) {
    newSender.undecided = [this, pending](const std::string& name, const std::string& domain) {
      const std::string address = platform::AsciiLower(name + "@" + domain);
      if (pending->ignored.count(address)) {
        pending->usedIgnores.push_back(address);
        return kNotFriend;
      }
      const auto now = clock_();
      const int64_t seconds =
          std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
      pending->found.push_back({name, domain, pending->account, seconds, 0});
      return kUndecided;
    };
  }
  newSender.action = rules.settings.newSenderAction;
  newSender.canAsk = options_.askNewSenders;
  newSender.person = &person_;
  newSender.texts = &app_.Texts;
  newSender.addRule = [this](store::SenderList list, const std::string& name,
                             const std::string& domain) { AddSenderRule(list, name, domain); };
  return newSender;
}

ClassifyContext AppBatchProcessor::ClassifyContextFor(const Rules& rules,
                                                      const NewSenderContext& newSender) {
  ClassifyContext context;
  context.securityLevel = rules.settings.securityLevel;
  // The limit is entered in KB; the size is an octet count.
  context.sizeLimitOctets = int64_t{rules.settings.maxAttachmentKB} * 1024;
  context.extensionList = &rules.extensions;
  // The live lists: a sender added by an earlier message of the batch counts at once.
  context.senders = &app_.Senders;
  context.spam = rules.spam.get();
  context.spamWeights = &rules.weights;
  context.spamTotal = rules.spamTotal;
  context.newSender = [&newSender](const std::string& sender, const std::string& domain) {
    return HandleNewSender(sender, domain, newSender);
  };
  return context;
}

BatchOutcome AppBatchProcessor::JudgeBatch(const BatchAccount& account,
                                           const std::vector<FetchedMessage>& messages) {
  std::lock_guard engineLock(cycle_.engineLock);
  Rules rules = TakeRules();
  std::optional<PendingFinds> pending;
  if (options_.keepPendingSenders && !options_.askNewSenders && !options_.dryRun) {
    pending.emplace();
    pending->account = account.accountName.empty() ? account.host : account.accountName;
    for (const std::string& address :
         store::PendingSenderStore(app_.InstallPath).IgnoredAddresses())
      pending->ignored.insert(platform::AsciiLower(address));
  }
  NewSenderContext newSender = NewSenderContextFor(rules, pending ? &*pending : nullptr);
  ClassifyContext context = ClassifyContextFor(rules, newSender);

  Batch batch;
  std::string problem;
  PrepareOptions prepare{context.spam, context.spamWeights, !options_.dryRun,
                         rules.settings.decodedReading != 0, context.spamTotal};
  for (size_t first = 0; first < messages.size(); first += kPrepareAhead) {
    for (PreparedMessage& message : PrepareMessages(messages, first, kPrepareAhead, prepare))
      Judge(batch, account, message, context, rules.settings.mailLifeTimeDays);
  }

  ApplyRepeatedMailRule(batch, rules.settings.securityLevel);
  if (options_.dryRun) {
    std::lock_guard lock(previewMutex_);
    for (PreviewLine& line : batch.preview) preview_.push_back(std::move(line));
  } else if (!messages.empty()) {
    // One save for the whole batch, after the repeated-mail rule and before the deletion
    // pass: the file then holds every verdict the deletion acts on, with the bytes the
    // saves after each message and the rule's rewrite would leave, but it is appended to
    // and flushed to disk once instead of once per message, and the rule's changes to
    // records of this batch go out with them instead of rewriting the whole file.
    const bool saved = SaveHistory(&problem);
    FlushSenderLists();
    if (pending) SavePendingFinds(*pending);
    if (saved) problem.clear();
  }
  // An empty batch records nothing and so writes no file, as it never did.
  return {std::move(batch.verdicts), std::move(batch.records), std::move(problem)};
}

void AppBatchProcessor::SavePendingFinds(const PendingFinds& pending) {
  store::PendingSenderStore store(app_.InstallPath);
  store.ForgetIgnored(pending.usedIgnores);
  store.Add(pending.found);
}

void AppBatchProcessor::Judge(Batch& batch, const BatchAccount& account, PreparedMessage& message,
                              const ClassifyContext& context, int32_t lifeTimeDays) {
  batch.repeatKeys.push_back(std::move(message.repeatKey));
  Judgement judgement =
      Classify(message.fields, context, message.spamScore, message.partExtensions);
  if (HasOutlivedLifeTime(message.date, lifeTimeDays, clock_())) {
    judgement.verdict = kDelete;
    judgement.reason += kLifeTimeText;
  }
  batch.verdicts.push_back(judgement.verdict);
  Record(batch, account, message, judgement);
}

void AppBatchProcessor::AddSenderRule(store::SenderList list, const std::string& name,
                                      const std::string& domain) {
  if (options_.dryRun) {
    app_.Senders.Add(list, name, domain);
    return;
  }
  const bool friends = list == store::SenderList::Friends;
  const std::string fileName =
      friends ? store::SenderListStore::kFriendFile : store::SenderListStore::kBlockedFile;
  // Flushed to disk once, at the end of the batch (FlushSenderLists).
  store::SenderListStore(app_.InstallPath)
      .Append(fileName, name, domain, app_.Senders, /*flushToDisk=*/false);
  (friends ? unflushedFriends_ : unflushedBlocked_) = true;
}

// A mailbox full of new senders would otherwise wait for the disk once per sender. What
// the lists hold is written at once either way; only its reaching the disk waits, and it
// does so before any message is deleted.
void AppBatchProcessor::FlushSenderLists() {
  store::SenderListStore lists(app_.InstallPath);
  if (std::exchange(unflushedFriends_, false)) lists.Sync(store::SenderListStore::kFriendFile);
  if (std::exchange(unflushedBlocked_, false)) lists.Sync(store::SenderListStore::kBlockedFile);
}

void AppBatchProcessor::Record(Batch& batch, const BatchAccount& account, PreparedMessage& message,
                               const Judgement& judgement) {
  const MessageFields& fields = message.fields;
  batch.records.push_back(
      store::HistoryRecord{message.date, fields.sender, fields.subject, judgement.reason, {}});
  if (options_.dryRun) {
    batch.recordIndex.push_back(batch.preview.size());
    batch.preview.push_back(
        PreviewLine{account.accountName.empty() ? account.host : account.accountName, fields.sender,
                    fields.subject, judgement.verdict, judgement.reason});
    return;
  }
  // The window may clear the history while the batch waits at a prompt; a position from
  // before the clear must not change a record appended after it.
  batch.recordClears.push_back(app_.history.ClearCount());
  batch.recordIndex.push_back(app_.history.Size());
  app_.history.Append(store::HistoryRecord{std::move(message.date), fields.sender, fields.subject,
                                           judgement.reason, std::move(message.body)});
}

// Returns whether any record changed.
bool AppBatchProcessor::ApplyRepeatedMailRule(Batch& batch, int32_t level) {
  std::vector<bool> repeated = FindRepeated(batch.repeatKeys, level);
  bool changed = false;
  for (size_t i = 0; i < repeated.size(); ++i) {
    if (!repeated[i]) continue;
    batch.verdicts[i] = kDelete;
    batch.records[i].reason = kRepeatedReason;
    changed = true;
    if (options_.dryRun) {
      batch.preview[batch.recordIndex[i]].verdict = kDelete;
      batch.preview[batch.recordIndex[i]].reason = kRepeatedReason;
    } else {
      app_.history.ReplaceReason(batch.recordIndex[i], kRepeatedReason, batch.recordClears[i]);
    }
  }
  return changed;
}

bool AppBatchProcessor::SaveHistory(std::string* problem) {
  const std::string path = app_.PathOf(store::HistoryStore::kFileName);
  std::string why;
  if (store::HistoryStore::Save(path, app_.history, &why)) return true;
  *problem = "History could not be saved (" + path + ": " + why + ")";
  return false;
}

std::vector<PreviewLine> AppBatchProcessor::TakePreview() {
  std::lock_guard lock(previewMutex_);
  return std::exchange(preview_, {});
}

}  // namespace engine
