#include "mailfilter/engine/batch_processor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/batch_prepass_ahead.h"
#include "mailfilter/engine/free_memory.h"
#include "mailfilter/engine/life_time.h"
#include "mailfilter/engine/new_sender.h"
#include "mailfilter/engine/repeated_mail.h"
#include "mailfilter/engine/score_fingerprint.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/judged_mail_store.h"
#include "mailfilter/store/pending_senders.h"
#include "mailfilter/store/sender_list_appends.h"
#include "platform/ascii_case.h"
#include "platform/durable_file.h"

namespace engine {

// What one batch has gathered about its messages, position by position.
struct AppBatchProcessor::Batch {
  Batch(const std::string& spoolFolder, size_t bodyBudget) : bodySpool(spoolFolder, bodyBudget) {}
  // Room for count messages at once: a large mailbox's vectors would otherwise hold up to
  // twice the room they need.
  void Reserve(size_t count) {
    verdicts.reserve(count);
    records.Reserve(count);
    deferred.reserve(count);
    bodies.reserve(count);
  }

  // The history's clear count when message i was judged: that of the last run starting
  // at or before i. The window clears the history seldom, so a run covers many messages.
  uint64_t ClearCountOf(size_t i) const {
    auto after = std::upper_bound(clearRuns.begin(), clearRuns.end(), i,
                                  [](size_t at, const auto& run) { return at < run.first; });
    return after == clearRuns.begin() ? 0 : std::prev(after)->second;
  }
  void NoteClearCount(size_t i, uint64_t clearCount) {
    if (clearRuns.empty() || clearRuns.back().second != clearCount)
      clearRuns.emplace_back(i, clearCount);
  }

  std::vector<uint8_t> verdicts;
  // Each message's repeat key by position, where it is not the one its record and size
  // make (the usual case, which RepeatKey works out again when the rule needs it).
  std::map<size_t, std::string> repeatKeys;
  std::vector<size_t> recordIndex;  // dry run: where the message's preview line is
  std::vector<std::pair<size_t, uint64_t>> clearRuns;  // (first message, clear count)
  std::vector<PreviewLine> preview;                    // dry run
  // Each message's record without its body, its size, and what a downloaded message's
  // verdict read beyond those and its repeat key, to be remembered of it when it is kept
  // (none for the others: a deleting verdict stands, and a message judged from what was
  // remembered is remembered as it was).
  BatchRecords records;
  // Remembered messages: their record goes into the history only when the verdict
  // changed, which is known once the repeated-mail rule has run.
  std::vector<bool> deferred;
  SentDates sentDates;  // the life-time rule's reading of each date text
  // The body each record takes into the history, once the repeated-mail rule has settled
  // the reasons: empty where no record goes there; in memory up to the budget (held), in
  // the spool past it.
  std::vector<KeptBody> bodies;
  std::vector<std::string> heldBodies;
  TextSpool bodySpool;
  std::shared_ptr<const platform::SpoolFile> bodyFile;  // the spool's, once a body went there
  // The history's saves along the way: body bytes appended since the last, and whether
  // one was made (its bytes then await the flush of the last save).
  size_t unsavedBodyBytes = 0;
  bool savedWithoutFlush = false;
  bool stretchSaveFailed = false;
};

namespace {

// The repeat key MessageSummary makes of a message's sender, subject, size and date.
std::string MadeRepeatKey(std::string_view sender, std::string_view subject, int64_t size,
                          std::string_view date) {
  std::string key;
  key.append(sender).append(subject).append(std::to_string(size)).append(date);
  return key;
}

// The records as the outcome hands them on: those of the messages to delete, which the
// quarantine's copies are named after; an empty one for each kept message.
std::vector<store::HistoryRecord> OutcomeRecords(const BatchRecords& records,
                                                 const std::vector<uint8_t>& verdicts) {
  std::vector<store::HistoryRecord> outcome(records.Size());
  for (size_t i = 0; i < records.Size(); ++i)
    if (i < verdicts.size() && verdicts[i] == kDelete) outcome[i] = records.Whole(i);
  return outcome;
}

// The records of the messages the verdicts delete, in order (no body).
std::vector<store::HistoryRecord> DeletedRecords(const BatchRecords& records,
                                                 const std::vector<uint8_t>& verdicts) {
  std::vector<store::HistoryRecord> deleted;
  for (size_t i = 0; i < records.Size() && i < verdicts.size(); ++i)
    if (verdicts[i] == kDelete) deleted.push_back(records.Whole(i));
  return deleted;
}

// The messages [first, end) of items to prepare together: at most count of them, and no
// more texts than bytes (at least one message, however large).
size_t StretchEnd(const std::vector<MailboxItem>& items, size_t first, size_t count,
                  uint64_t bytes) {
  size_t end = first;
  uint64_t taken = 0;
  while (end < items.size() && end - first < count) {
    const uint64_t size = items[end].text ? TextBytes(*items[end].text) : 0;
    if (end > first && taken + size > bytes) break;
    taken += size;
    ++end;
  }
  return end;
}

// Message i's repeat key: the one noted for it in keys, else the one its record makes.
std::string RepeatKeyOf(const BatchRecords& records, const std::map<size_t, std::string>& keys,
                        size_t i) {
  if (auto key = keys.find(i); key != keys.end()) return key->second;
  return MadeRepeatKey(records.From(i), records.Subject(i), records.MessageSize(i),
                       records.Date(i));
}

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

// What is remembered of message i, from its record, its repeat key and its summary.
store::JudgedMail JudgedMailOf(const BatchRecords& records, size_t i, std::string repeatKey,
                               const std::string& fingerprint) {
  TextSummary summary = records.Summary(i).value_or(TextSummary{});
  store::JudgedMail mail;
  mail.sender = records.From(i);
  mail.domain = std::move(summary.domain);
  mail.subject = records.Subject(i);
  mail.date = records.Date(i);
  mail.size = records.MessageSize(i);
  mail.attachments = std::move(summary.attachments);
  mail.partExtensions = std::move(summary.partExtensions);
  mail.repeatKey = std::move(repeatKey);
  mail.spamScore = summary.spamScore;
  mail.fingerprint = fingerprint;
  return mail;
}

// What the save of a batch's kept messages takes of the batch, so that it can run on after
// the batch is over, beside the deletion pass: of the records only those of the kept
// downloaded messages, whose remembered form is made whole only as the save reaches it.
struct KeptMails {
  struct Kept {
    size_t at = 0;  // the message's place among records, when it was downloaded
    std::string uid;
    // What was remembered of it, if anything; whole where it was judged from this alone.
    std::unique_ptr<const store::JudgedMail> remembered;
    bool downloaded = false;
  };
  std::vector<Kept> kept;
  BatchRecords records;
  std::map<size_t, std::string> repeatKeys;  // by place among records
  std::string fingerprint;

  // Message i of the batch, kept under uid.
  void Add(const BatchRecords& batchRecords, const std::map<size_t, std::string>& batchKeys,
           size_t i, const std::string& uid, const MailboxItem& item) {
    Kept& one = kept.emplace_back();
    one.uid = uid;
    // The session lets its remembered mails go once the batch is over.
    if (item.remembered)
      one.remembered = std::make_unique<const store::JudgedMail>(*item.remembered);
    one.downloaded = item.text != nullptr;
    if (!one.downloaded) return;
    one.at = records.Size();
    const std::optional<TextSummary> summary = batchRecords.Summary(i);
    records.Add(batchRecords.Date(i), batchRecords.From(i), batchRecords.Subject(i),
                batchRecords.Reason(i), batchRecords.MessageSize(i), summary ? &*summary : nullptr);
    if (auto key = batchKeys.find(i); key != batchKeys.end())
      repeatKeys.emplace(one.at, key->second);
  }

  store::JudgedMail MailOf(size_t k) const {
    const Kept& one = kept[k];
    store::JudgedMail mail =
        one.remembered && !one.downloaded
            ? *one.remembered
            : JudgedMailOf(records, one.at, RepeatKeyOf(records, repeatKeys, one.at), fingerprint);
    mail.uid = one.uid;
    // A restored message stays the person's correction, with the reason it corrects.
    if (one.remembered && one.remembered->restored) {
      mail.restored = true;
      mail.reason = one.remembered->reason;
    }
    return mail;
  }
};

}  // namespace

std::string AppBatchProcessor::RepeatKey(const Batch& batch, size_t i) {
  return RepeatKeyOf(batch.records, batch.repeatKeys, i);
}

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

void AppBatchProcessor::MakeMatcherAhead() {
  // The process's first hash loads the crypto library's configuration and providers, a
  // millisecond or two the sessions' reads of what they remember would otherwise wait.
  ScoreFingerprint({}, {}, 0, false);
  std::vector<std::string> expressions;
  {
    std::lock_guard lock(app_.spamMutex);
    expressions = app_.spam.expressions;
  }
  spamCache_.For(expressions);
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
  for (const FetchedMessage& message : messages) items.push_back({&message.handle, &message, {}});
  return JudgeItems(account, items, /*remember=*/false);
}

std::optional<RememberedMailbox> AppBatchProcessor::Remembered(const BatchAccount& account) {
  return ReadRemembered(account, [&](RememberedMailbox*) {
    return store::JudgedMailStore(app_.installPath).Mailbox(account.mailbox);
  });
}

std::optional<RememberedMailbox> AppBatchProcessor::RememberedAhead(const BatchAccount& account) {
  return ReadRemembered(account, [&](RememberedMailbox* remembered) {
    return store::JudgedMailStore(app_.installPath)
        .MailboxOf(account.mailbox.account, &remembered->uidValidity);
  });
}

std::optional<RememberedMailbox> AppBatchProcessor::ReadRemembered(
    const BatchAccount& account,
    const std::function<std::vector<store::JudgedMail>(RememberedMailbox*)>& read) {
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
  RememberedMailbox remembered;
  remembered.fingerprint = std::move(fingerprint);
  // What the mailbox's last batch saves is read only once it is on disk.
  rememberedSaves_.Wait(account.mailbox.account);
  remembered.mails = read(&remembered);
  std::lock_guard lock(rememberedMutex_);
  rememberedCounts_[account.mailbox.account] = remembered.mails.size();
  return remembered;
}

BatchOutcome AppBatchProcessor::JudgeMailbox(const BatchAccount& account,
                                             const std::vector<MailboxItem>& items) {
  return JudgeItems(account, items, /*remember=*/!options_.dryRun);
}

std::string AppBatchProcessor::BodySpoolFolder() const {
  return options_.dryRun || !options_.spoolBodies ? std::string() : app_.installPath;
}

std::unique_ptr<DownloadPrepass> AppBatchProcessor::StartPrepass(const BatchAccount&) {
  // Without the engine lock, which a batch waiting for the person holds: the batch checks
  // the rules again under it.
  PrepassRules rules;
  rules.decodedReading = app_.Settings().decodedReading != 0;
  rules.keepBody = !options_.dryRun;
  {
    std::lock_guard lock(app_.spamMutex);
    rules.spam = spamCache_.For(app_.spam.expressions);
    rules.weights = app_.spam.weights;
    rules.spamTotal = app_.spam.total;
  }
  return std::make_unique<PrepassAhead>(std::move(rules), BodySpoolFolder());
}

std::vector<PreparedMessage> AppBatchProcessor::PrepareStretch(
    const std::vector<MailboxItem>& items, size_t first, size_t end, const PrepareOptions& options,
    PrepassAhead* ahead) {
  std::vector<PreparedMessage> prepared(end - first);
  std::vector<const FetchedMessage*> texts;
  std::vector<size_t> positions;
  for (size_t i = first; i < end; ++i) {
    if (!items[i].text) {
      prepared[i - first] = PreparedFrom(*items[i].remembered);
      continue;
    }
    if (ahead && ahead->Take(*items[i].text, &prepared[i - first])) continue;
    texts.push_back(items[i].text);
    positions.push_back(i - first);
  }
  if (texts.empty()) return prepared;
  std::vector<PreparedMessage> made = PrepareMessages(texts, options);
  for (size_t k = 0; k < made.size(); ++k) prepared[positions[k]] = std::move(made[k]);
  return prepared;
}

BatchOutcome AppBatchProcessor::JudgeItems(const BatchAccount& account,
                                           const std::vector<MailboxItem>& items, bool remember) {
  std::lock_guard engineLock(cycle_.engineLock);
  if (senderRulesLoaded_.valid()) senderRulesLoaded_.wait();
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

  Batch batch(BodySpoolFolder(), kHeldBodyBudget);
  batch.Reserve(items.size());
  std::string problem;
  PrepareOptions prepare{context.spam, context.spamWeights, !options_.dryRun,
                         rules.settings.decodedReading != 0, context.spamTotal};
  // What was prepared during the download counts only under the rules of now.
  auto* ahead = dynamic_cast<PrepassAhead*>(account.prepass);
  if (ahead) {
    ahead->Finish();
    const PrepassRules now{rules.spam, rules.weights, rules.spamTotal,
                           rules.settings.decodedReading != 0, !options_.dryRun};
    if (!ahead->Rules().SameAs(now)) ahead = nullptr;
  }
  // The bodies it spooled stay where they are; those the batch spools go after them.
  if (ahead && ahead->Spool()) {
    batch.bodySpool.ContinueIn(ahead->Spool());
    batch.bodyFile = ahead->Spool();
  }
  uint64_t preparedBytes = 0;
  for (size_t first = 0, end; first < items.size(); first = end) {
    // No more texts at once than kPrepareBytes, read back from the session's spool as
    // they are prepared.
    end = StretchEnd(items, first, kPrepareAhead, kPrepareBytes);
    for (size_t i = first; i < end; ++i)
      if (items[i].text) preparedBytes += TextBytes(*items[i].text);
    std::vector<PreparedMessage> prepared = PrepareStretch(items, first, end, prepare, ahead);
    for (size_t i = first; i < end; ++i)
      Judge(batch, account, prepared[i - first], context, rules, items[i]);
  }

  // The stretches' texts came and went on the preparing threads' heaps, which hold on to
  // the room; what follows asks for room on this thread's.
  GiveBackFreeMemoryAfter(preparedBytes);
  ApplyRepeatedMailRule(batch, rules.settings.securityLevel, items);
  // Final: the deletion's copies can be made while the history is saved.
  if (account.verdictsSettled)
    account.verdictsSettled(batch.verdicts, DeletedRecords(batch.records, batch.verdicts));
  if (!options_.dryRun) RecordJudged(batch, items);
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
        SaveHistory(batch, store::Bounded(rules.settings, &store::FilterSettings::historyDays),
                    &problem);
    FlushSenderLists();
    if (pending) SavePendingFinds(*pending);
    if (saved) problem.clear();
    // After the history: a crash between the two saves leaves messages that are judged
    // (and recorded) once more, never a kept message taken for spam or spam for kept. A
    // history that could not be saved is not taken as recorded: nothing is remembered.
    if (remember && saved) SaveRemembered(account, batch, items, rules.fingerprint);
  }
  // An empty batch records nothing and so writes no file, as it never did.
  outcome.records = OutcomeRecords(batch.records, batch.verdicts);
  outcome.verdicts = std::move(batch.verdicts);
  outcome.problem = std::move(problem);
  return outcome;
}

// The kept messages with a UID, as their judgement read them; deleted ones are gone from
// the server once the deletion pass has run, and one a gate keeps is judged anew next time.
// Saved on a thread of its own while the deletion pass runs: the history holds every
// verdict by now, and what is remembered holds kept messages only, so whether a crash
// comes before its commit or after, the next check deletes no kept message and keeps no
// spam.
void AppBatchProcessor::SaveRemembered(const BatchAccount& account, Batch& batch,
                                       const std::vector<MailboxItem>& items,
                                       const std::string& fingerprint) {
  if (KeepsWhatWasRemembered(account, batch, items)) return;
  auto mails = std::make_shared<KeptMails>();
  for (size_t i = 0; i < items.size(); ++i)
    if (batch.verdicts[i] == kKeep && !items[i].handle->uid.empty())
      mails->Add(batch.records, batch.repeatKeys, i, items[i].handle->uid, items[i]);
  mails->fingerprint = fingerprint;
  rememberedSaves_.Start(
      account.mailbox.account, [installPath = app_.installPath, mailbox = account.mailbox, mails] {
        auto uidOf = [&](size_t k) { return std::string_view(mails->kept[k].uid); };
        auto mailOf = [&](size_t k) { return mails->MailOf(k); };
        store::JudgedMailStore(installPath).SaveMailbox(mailbox, mails->kept.size(), uidOf, mailOf);
      });
}

void AppBatchProcessor::FinishSaves(const BatchAccount& account) {
  rememberedSaves_.Wait(account.mailbox.account);
}

// The timer's usual case: every message the batch keeps was judged from what was
// remembered of it, and every message remembered is still kept. The file then holds
// exactly what SaveMailbox would make it hold, so it is neither read again nor written. A
// mailbox remembered as empty is saved all the same, as a new UIDVALIDITY must be.
bool AppBatchProcessor::KeepsWhatWasRemembered(const BatchAccount& account, const Batch& batch,
                                               const std::vector<MailboxItem>& items) {
  size_t remembered = 0;
  {
    std::lock_guard lock(rememberedMutex_);
    auto found = rememberedCounts_.find(account.mailbox.account);
    if (found == rememberedCounts_.end() || found->second == 0) return false;
    remembered = found->second;
  }
  // Two listings of one UID are one remembered message, as they are one row of the file.
  std::unordered_set<const store::JudgedMail*> kept;
  kept.reserve(remembered);
  for (size_t i = 0; i < items.size(); ++i) {
    if (batch.verdicts[i] != kKeep || items[i].handle->uid.empty()) continue;
    if (items[i].text || !items[i].remembered) return false;
    kept.insert(items[i].remembered);
  }
  return kept.size() == remembered;
}

// A remembered message was kept when it was last judged: its record goes into the history
// only when the whole batch's judgement now deletes it.
void AppBatchProcessor::RecordChanges(Batch& batch, const std::vector<MailboxItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!batch.deferred[i] || batch.verdicts[i] == kKeep) continue;
    if (options_.dryRun) {
      batch.preview[batch.recordIndex[i]].verdict = batch.verdicts[i];
      batch.preview[batch.recordIndex[i]].reason = batch.records.Reason(i);
      continue;
    }
    AppendToHistory(batch, i, /*clearCount=*/std::nullopt);
  }
}

// The records of the messages judged anew, in order, with the reasons the repeated-mail
// rule settled: the history gets them as it did when each was appended at its judgement
// and the rule changed its reason after, and the bodies need not all be held until then.
void AppBatchProcessor::RecordJudged(Batch& batch, const std::vector<MailboxItem>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!batch.deferred[i]) AppendToHistory(batch, i, batch.ClearCountOf(i));
}

// Message i's record with its body. Not when the window cleared the history since the
// message was judged (clearCount), as a record appended before a clear goes with it. The
// records are saved a stretch at a time, without waiting for the disk: the batch's last
// save flushes them all.
void AppBatchProcessor::AppendToHistory(Batch& batch, size_t i,
                                        std::optional<uint64_t> clearCount) {
  store::HistoryRecord record = batch.records.Whole(i);
  const KeptBody body = std::exchange(batch.bodies[i], {});
  if (body.held >= 0) {
    record.body = std::exchange(batch.heldBodies[static_cast<size_t>(body.held)], {});
  } else if (body.length > 0) {
    const platform::SpoolPiece piece{batch.bodyFile, body.offset, body.length};
    if (!piece.Read(&record.body)) record.body.clear();
  }
  const size_t bytes = record.body.size();
  if (clearCount)
    app_.history.AppendUnlessCleared(std::move(record), *clearCount);
  else
    app_.history.Append(std::move(record));
  batch.unsavedBodyBytes += bytes;
  if (batch.unsavedBodyBytes < kSaveStretchBytes || batch.stretchSaveFailed) return;
  batch.unsavedBodyBytes = 0;
  // A stretch that cannot be saved stays in memory for the batch's last save to try again.
  if (store::HistoryStore::Save(app_.PathOf(store::HistoryStore::kFileName), app_.history, clock_(),
                                nullptr, store::HistoryStore::Flush::Later))
    batch.savedWithoutFlush = true;
  else
    batch.stretchSaveFailed = true;
}

void AppBatchProcessor::SavePendingFinds(const PendingFinds& pending) {
  store::PendingSenderStore store(app_.installPath);
  store.ForgetIgnored(pending.usedIgnores);
  store.Add(pending.found);
}

void AppBatchProcessor::Judge(Batch& batch, const BatchAccount& account, PreparedMessage& message,
                              const ClassifyContext& context, const Rules& rules,
                              const MailboxItem& item) {
  // The record will hold sender, subject and date; of the key, only what they do not make.
  // What the batch keeps is copied, not moved, here and below: the prepared message was
  // made on another thread, whose heap its big texts come and go on, and small lasting
  // pieces left there would keep that heap from giving the room back.
  const bool madeKey = MadeRepeatKey(message.fields.sender, message.fields.subject,
                                     message.fields.size, message.date) == message.repeatKey;
  if (!madeKey) batch.repeatKeys.emplace(batch.verdicts.size(), message.repeatKey);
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
  std::optional<TextSummary> summary;
  if (item.text && judgement.verdict == kKeep) {
    summary = TextSummary{message.fields.domain, message.fields.attachments, message.partExtensions,
                          message.spamScore};
  }
  Record(batch, account, message, judgement, item.remembered != nullptr,
         summary ? &*summary : nullptr);
  batch.verdicts.push_back(judgement.verdict);
}

void AppBatchProcessor::AddSenderRule(store::SenderList list, const std::string& name,
                                      const std::string& domain) {
  if (options_.dryRun) {
    app_.senders.Add(list, name, domain);
    return;
  }
  // Flushed to disk once, at the end of the batch (FlushSenderLists).
  if (!senderAppends_)
    senderAppends_ = std::make_unique<store::SenderListAppends>(app_.installPath);
  senderAppends_->Append(list, name, domain, app_.senders);
}

// A mailbox full of new senders would otherwise wait for the disk once per sender. What
// the lists hold is written at once either way; only its reaching the disk waits, and it
// does so before any message is deleted.
void AppBatchProcessor::FlushSenderLists() {
  if (!senderAppends_) return;
  senderAppends_->Sync();
  senderAppends_.reset();
}

void AppBatchProcessor::Record(Batch& batch, const BatchAccount& account, PreparedMessage& message,
                               const Judgement& judgement, bool remembered,
                               const TextSummary* summary) {
  const MessageFields& fields = message.fields;
  const size_t i = batch.records.Size();
  batch.records.Add(message.date, fields.sender, fields.subject, judgement.reason, fields.size,
                    summary);
  batch.deferred.push_back(remembered);
  batch.bodies.emplace_back();
  if (options_.dryRun) {
    batch.recordIndex.push_back(batch.preview.size());
    batch.preview.push_back(
        PreviewLine{account.accountName.empty() ? account.host : account.accountName, fields.sender,
                    fields.subject, judgement.verdict, judgement.reason});
    return;
  }
  // The record keeps the start of the searched text; a deleted message is whole in the
  // quarantine, a kept one on the server.
  message.body.resize(store::history_format::CapBody(message.body).size());
  const auto keep = [&] {
    if (message.bodyPiece)
      KeepBodyPiece(batch, message.bodyPiece);
    else
      KeepBody(batch, std::move(message.body));
  };
  if (remembered) {
    // Only a record that goes into the history needs the body, and only a deleting
    // verdict can send it there.
    if (judgement.verdict == kDelete) keep();
    return;
  }
  // The window may clear the history while the batch waits at a prompt; a record of a
  // message judged before the clear goes with it.
  batch.NoteClearCount(i, app_.history.ClearCount());
  keep();
}

// A body already in the batch's spool file (prepared during the download), left there.
void AppBatchProcessor::KeepBodyPiece(Batch& batch, const platform::SpoolPiece& piece) {
  KeptBody& kept = batch.bodies.back();
  kept.offset = piece.offset;
  kept.length = static_cast<uint32_t>(piece.length);
}

// The body of the newest record, for the history: in memory up to the budget, in the
// spool past it.
void AppBatchProcessor::KeepBody(Batch& batch, std::string body) {
  platform::SpoolPiece piece;
  batch.bodySpool.Keep(&body, &piece);
  KeptBody& kept = batch.bodies.back();
  if (piece) {
    if (!batch.bodyFile) batch.bodyFile = piece.file;
    kept.offset = piece.offset;
    kept.length = piece.length;
    return;
  }
  if (body.empty()) return;
  kept.held = static_cast<int32_t>(batch.heldBodies.size());
  batch.heldBodies.push_back(std::move(body));
}

// Returns whether any record changed.
bool AppBatchProcessor::ApplyRepeatedMailRule(Batch& batch, int32_t level,
                                              const std::vector<MailboxItem>& items) {
  // The keys are made from the records as the rule asks for them, not all held at once.
  std::vector<bool> repeated = FindRepeated(
      batch.records.Size(), [&batch](size_t i) { return RepeatKey(batch, i); }, level);
  bool changed = false;
  for (size_t i = 0; i < repeated.size(); ++i) {
    if (!repeated[i] || IsUpheldRestore(items[i], kRepeatedReason)) continue;
    batch.verdicts[i] = kDelete;
    batch.records.SetReason(i, kRepeatedReason);
    changed = true;
    if (options_.dryRun) {
      batch.preview[batch.recordIndex[i]].verdict = kDelete;
      batch.preview[batch.recordIndex[i]].reason = kRepeatedReason;
    }
  }
  return changed;
}

// The save lets the batch's records go from memory, and waits until they are on the disk
// with those its stretches saved before; the retention after it drops the records judged
// longest ago from the file.
bool AppBatchProcessor::SaveHistory(const Batch& batch, int32_t historyDays, std::string* problem) {
  const std::string path = app_.PathOf(store::HistoryStore::kFileName);
  std::string why;
  if (!store::HistoryStore::Save(path, app_.history, clock_(), &why)) {
    *problem = "History could not be saved (" + path + ": " + why + ")";
    return false;
  }
  // The last save flushed the files when it had records left to write; else this does.
  if (batch.savedWithoutFlush && !store::HistoryStore::Sync(path)) {
    *problem = "History could not be saved (" + path + ": " + std::strerror(errno) + ")";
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
