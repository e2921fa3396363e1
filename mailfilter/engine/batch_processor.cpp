#include "mailfilter/engine/batch_processor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/life_time.h"
#include "mailfilter/engine/new_sender.h"
#include "mailfilter/engine/repeated_mail.h"
#include "mailfilter/engine/score_fingerprint.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/judged_mail_store.h"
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
  // What each message's verdict read, to be remembered of it when it is kept.
  std::vector<store::JudgedMail> summaries;
  // Remembered messages: their record goes into the history only when the verdict
  // changed, which is known once the repeated-mail rule has run; until then it is here,
  // with the body where the text was downloaded again.
  std::vector<bool> deferred;
  std::vector<std::string> deferredBodies;
  SentDates sentDates;  // the life-time rule's reading of each date text
};

namespace {

// Where a deferred record is not yet: in no history.
constexpr size_t kNotInHistory = static_cast<size_t>(-1);

// A remembered message as the batch's judgement reads a downloaded one.
PreparedMessage PreparedFrom(const store::JudgedMail& mail) {
  PreparedMessage prepared;
  prepared.fields =
      MessageFields{mail.sender, mail.domain, {}, mail.subject, mail.size, mail.attachments};
  prepared.spamScore = mail.spamScore;
  prepared.date = mail.date;
  prepared.repeatKey = mail.repeatKey;
  prepared.partExtensions = mail.partExtensions;
  return prepared;
}

bool IsUpheldRestore(const MailboxItem& item, const std::string& reason) {
  return item.remembered && item.remembered->restored && !reason.empty() &&
         reason == item.remembered->reason;
}

store::JudgedMail SummaryOf(const PreparedMessage& message, const std::string& fingerprint) {
  store::JudgedMail mail;
  mail.sender = message.fields.sender;
  mail.domain = message.fields.domain;
  mail.subject = message.fields.subject;
  mail.date = message.date;
  mail.size = message.fields.size;
  mail.attachments = message.fields.attachments;
  mail.partExtensions = message.partExtensions;
  mail.repeatKey = message.repeatKey;
  mail.spamScore = message.spamScore;
  mail.fingerprint = fingerprint;
  return mail;
}

}  // namespace

// The settings and spam words of one batch, copied so that no lock but the engine lock is held
// while the batch may wait for the person's answer.
struct AppBatchProcessor::Rules {
  store::FilterSettings settings;
  std::vector<std::string> extensions;
  std::shared_ptr<const SpamMatcher> spam;
  std::vector<int32_t> weights;
  int64_t spamTotal = 0;
  std::string fingerprint;  // of the spam words and the reading they are scored on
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
    rules.extensions = app_.extensionList;
  }
  std::lock_guard lock(app_.spamMutex);
  rules.spam = spamCache_.For(app_.spam.expressions);
  rules.weights = app_.spam.weights;
  rules.spamTotal = app_.spam.total;
  rules.fingerprint = ScoreFingerprint(app_.spam.expressions, rules.weights, rules.spamTotal,
                                       rules.settings.decodedReading != 0);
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
  newSender.texts = &app_.texts;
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
  context.senders = &app_.senders;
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
  std::vector<MailboxItem> items;
  items.reserve(messages.size());
  for (const FetchedMessage& message : messages) items.push_back({message.handle, &message, {}});
  return JudgeItems(account, items, /*remember=*/false);
}

std::optional<RememberedMailbox> AppBatchProcessor::Remembered(const BatchAccount& account) {
  if (options_.dryRun || account.mailbox.account.empty()) return std::nullopt;
  // Asked while the session holds its connection: without the engine lock, which a batch
  // waiting for the person holds.
  const store::FilterSettings settings = app_.Settings();
  if (settings.rememberJudged == 0) return std::nullopt;
  std::string fingerprint;
  {
    std::lock_guard lock(app_.spamMutex);
    fingerprint = ScoreFingerprint(app_.spam.expressions, app_.spam.weights, app_.spam.total,
                                   settings.decodedReading != 0);
  }
  return RememberedMailbox{store::JudgedMailStore(app_.installPath).Mailbox(account.mailbox),
                           std::move(fingerprint)};
}

BatchOutcome AppBatchProcessor::JudgeMailbox(const BatchAccount& account,
                                             const std::vector<MailboxItem>& items) {
  return JudgeItems(account, items, /*remember=*/!options_.dryRun);
}

BatchOutcome AppBatchProcessor::JudgeItems(const BatchAccount& account,
                                           const std::vector<MailboxItem>& items, bool remember) {
  std::lock_guard engineLock(cycle_.engineLock);
  Rules rules = TakeRules();
  std::optional<PendingFinds> pending;
  if (options_.keepPendingSenders && !options_.askNewSenders && !options_.dryRun) {
    pending.emplace();
    pending->account = account.accountName.empty() ? account.host : account.accountName;
    for (const std::string& address :
         store::PendingSenderStore(app_.installPath).IgnoredAddresses())
      pending->ignored.insert(platform::AsciiLower(address));
  }
  NewSenderContext newSender = NewSenderContextFor(rules, pending ? &*pending : nullptr);
  ClassifyContext context = ClassifyContextFor(rules, newSender);

  Batch batch;
  std::string problem;
  PrepareOptions prepare{context.spam, context.spamWeights, !options_.dryRun,
                         rules.settings.decodedReading != 0, context.spamTotal};
  for (size_t first = 0; first < items.size(); first += kPrepareAhead) {
    const size_t end = std::min(items.size(), first + kPrepareAhead);
    std::vector<const FetchedMessage*> texts;
    for (size_t i = first; i < end; ++i)
      if (items[i].text) texts.push_back(items[i].text);
    std::vector<PreparedMessage> prepared = PrepareMessages(texts, prepare);
    size_t next = 0;
    for (size_t i = first; i < end; ++i) {
      PreparedMessage message =
          items[i].text ? std::move(prepared[next++]) : PreparedFrom(*items[i].remembered);
      Judge(batch, account, message, context, rules, items[i]);
    }
  }

  ApplyRepeatedMailRule(batch, rules.settings.securityLevel, items);
  RecordChanges(batch, items);
  BatchOutcome outcome;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].text && batch.verdicts[i] == kDelete) outcome.needText.push_back(i);
  if (options_.dryRun) {
    std::lock_guard lock(previewMutex_);
    for (PreviewLine& line : batch.preview) preview_.push_back(std::move(line));
  } else if (!items.empty() || remember) {
    // One save for the whole batch, after the repeated-mail rule and before the deletion
    // pass: the file then holds every verdict the deletion acts on, with the bytes the
    // saves after each message and the rule's rewrite would leave, but it is appended to
    // and flushed to disk once instead of once per message, and the rule's changes to
    // records of this batch go out with them instead of rewriting the whole file.
    const bool saved =
        items.empty() ||
        SaveHistory(store::Bounded(rules.settings, &store::FilterSettings::historyDays), &problem);
    FlushSenderLists();
    if (pending) SavePendingFinds(*pending);
    if (saved) problem.clear();
    // After the history: a crash between the two saves leaves messages that are judged
    // (and recorded) once more, never a kept message taken for spam or spam for kept. A
    // history that could not be saved is not taken as recorded: nothing is remembered.
    if (remember && saved) SaveRemembered(account, batch, items);
  }
  // An empty batch records nothing and so writes no file, as it never did.
  outcome.verdicts = std::move(batch.verdicts);
  outcome.records = std::move(batch.records);
  outcome.problem = std::move(problem);
  return outcome;
}

// The kept messages with a UID, as their judgement read them; deleted ones are gone from
// the server once the deletion pass has run, and one a gate keeps is judged anew next time.
void AppBatchProcessor::SaveRemembered(const BatchAccount& account, Batch& batch,
                                       const std::vector<MailboxItem>& items) {
  std::vector<store::JudgedMail> kept;
  for (size_t i = 0; i < items.size(); ++i) {
    if (batch.verdicts[i] != kKeep || items[i].handle.uid.empty()) continue;
    store::JudgedMail mail = std::move(batch.summaries[i]);
    mail.uid = items[i].handle.uid;
    // A restored message stays the person's correction, with the reason it corrects.
    if (items[i].remembered && items[i].remembered->restored) {
      mail.restored = true;
      mail.reason = items[i].remembered->reason;
    }
    kept.push_back(std::move(mail));
  }
  store::JudgedMailStore(app_.installPath).SaveMailbox(account.mailbox, kept);
}

// A remembered message was kept when it was last judged: its record goes into the history
// only when the whole batch's judgement now deletes it.
void AppBatchProcessor::RecordChanges(Batch& batch, const std::vector<MailboxItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!batch.deferred[i] || batch.verdicts[i] == kKeep) continue;
    if (options_.dryRun) {
      batch.preview[batch.recordIndex[i]].verdict = batch.verdicts[i];
      batch.preview[batch.recordIndex[i]].reason = batch.records[i].reason;
      continue;
    }
    store::HistoryRecord record = batch.records[i];
    record.body = std::move(batch.deferredBodies[i]);
    app_.history.Append(std::move(record));
  }
}

void AppBatchProcessor::SavePendingFinds(const PendingFinds& pending) {
  store::PendingSenderStore store(app_.installPath);
  store.ForgetIgnored(pending.usedIgnores);
  store.Add(pending.found);
}

void AppBatchProcessor::Judge(Batch& batch, const BatchAccount& account, PreparedMessage& message,
                              const ClassifyContext& context, const Rules& rules,
                              const MailboxItem& item) {
  batch.repeatKeys.push_back(message.repeatKey);
  Judgement judgement =
      Classify(message.fields, context, message.spamScore, message.partExtensions);
  if (HasOutlivedLifeTime(message.date, rules.settings.mailLifeTimeDays, clock_(),
                          &batch.sentDates)) {
    judgement.verdict = kDelete;
    judgement.reason += kLifeTimeText;
  }
  // The person put it back after it was deleted for this very reason: kept, until a rule
  // changed since deletes it for another.
  if (IsUpheldRestore(item, judgement.reason)) judgement = Judgement{};
  batch.verdicts.push_back(judgement.verdict);
  if (item.remembered && !item.text)
    batch.summaries.push_back(*item.remembered);
  else
    batch.summaries.push_back(SummaryOf(message, rules.fingerprint));
  Record(batch, account, message, judgement, item.remembered != nullptr);
}

void AppBatchProcessor::AddSenderRule(store::SenderList list, const std::string& name,
                                      const std::string& domain) {
  if (options_.dryRun) {
    app_.senders.Add(list, name, domain);
    return;
  }
  const bool friends = list == store::SenderList::Friends;
  const std::string fileName =
      friends ? store::SenderListStore::kFriendFile : store::SenderListStore::kBlockedFile;
  // Flushed to disk once, at the end of the batch (FlushSenderLists).
  store::SenderListStore(app_.installPath)
      .Append(fileName, name, domain, app_.senders, /*flushToDisk=*/false);
  (friends ? unflushedFriends_ : unflushedBlocked_) = true;
}

// A mailbox full of new senders would otherwise wait for the disk once per sender. What
// the lists hold is written at once either way; only its reaching the disk waits, and it
// does so before any message is deleted.
void AppBatchProcessor::FlushSenderLists() {
  store::SenderListStore lists(app_.installPath);
  if (std::exchange(unflushedFriends_, false)) lists.Sync(store::SenderListStore::kFriendFile);
  if (std::exchange(unflushedBlocked_, false)) lists.Sync(store::SenderListStore::kBlockedFile);
}

void AppBatchProcessor::Record(Batch& batch, const BatchAccount& account, PreparedMessage& message,
                               const Judgement& judgement, bool remembered) {
  const MessageFields& fields = message.fields;
  batch.records.push_back(
      store::HistoryRecord{message.date, fields.sender, fields.subject, judgement.reason, {}});
  batch.deferred.push_back(remembered);
  batch.deferredBodies.emplace_back();
  if (options_.dryRun) {
    batch.recordIndex.push_back(batch.preview.size());
    batch.preview.push_back(
        PreviewLine{account.accountName.empty() ? account.host : account.accountName, fields.sender,
                    fields.subject, judgement.verdict, judgement.reason});
    return;
  }
  if (remembered) {
    batch.recordClears.push_back(0);
    batch.recordIndex.push_back(kNotInHistory);
    // Only a record that goes into the history needs the body, and only a deleting
    // verdict can send it there.
    if (judgement.verdict == kDelete) batch.deferredBodies.back() = std::move(message.body);
    return;
  }
  // The window may clear the history while the batch waits at a prompt; a position from
  // before the clear must not change a record appended after it.
  batch.recordClears.push_back(app_.history.ClearCount());
  batch.recordIndex.push_back(app_.history.Size());
  // The record keeps the start of the searched text; a deleted message is whole in the
  // quarantine, a kept one on the server.
  message.body.resize(store::history_format::CapBody(message.body).size());
  app_.history.Append(store::HistoryRecord{std::move(message.date), fields.sender, fields.subject,
                                           judgement.reason, std::move(message.body)});
}

// Returns whether any record changed.
bool AppBatchProcessor::ApplyRepeatedMailRule(Batch& batch, int32_t level,
                                              const std::vector<MailboxItem>& items) {
  std::vector<bool> repeated = FindRepeated(batch.repeatKeys, level);
  bool changed = false;
  for (size_t i = 0; i < repeated.size(); ++i) {
    if (!repeated[i] || IsUpheldRestore(items[i], kRepeatedReason)) continue;
    batch.verdicts[i] = kDelete;
    batch.records[i].reason = kRepeatedReason;
    changed = true;
    if (options_.dryRun) {
      batch.preview[batch.recordIndex[i]].verdict = kDelete;
      batch.preview[batch.recordIndex[i]].reason = kRepeatedReason;
    } else if (batch.recordIndex[i] != kNotInHistory) {
      app_.history.ReplaceReason(batch.recordIndex[i], kRepeatedReason, batch.recordClears[i]);
    }
  }
  return changed;
}

// The save lets the batch's records go from memory; the retention after it drops the
// records judged longest ago from the file.
bool AppBatchProcessor::SaveHistory(int32_t historyDays, std::string* problem) {
  const std::string path = app_.PathOf(store::HistoryStore::kFileName);
  std::string why;
  if (!store::HistoryStore::Save(path, app_.history, clock_(), &why)) {
    *problem = "History could not be saved (" + path + ": " + why + ")";
    return false;
  }
  store::HistoryStore::ApplyRetention(path, app_.history, historyDays, clock_());
  return true;
}

std::vector<PreviewLine> AppBatchProcessor::TakePreview() {
  std::lock_guard lock(previewMutex_);
  return std::exchange(preview_, {});
}

}  // namespace engine
