#include "mailfilter/engine/mailbox_session.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <utility>

#include "mailfilter/engine/free_memory.h"
#include "mailfilter/engine/mime/library_functions.h"
#include "mailfilter/engine/run_aside.h"

namespace engine {

MailboxSession::MailboxSession(SessionConfig config, SessionServices services)
    : Conversation(std::move(config), std::move(services)),
      spool_(services_.spoolFolder, kHeldTextBudget) {
  KeepHeapTopsSmall();
}

MailboxSession::~MailboxSession() {
  WaitUntilFinished();
  CloseConnection();
  if (releasing_.joinable()) releasing_.join();
  if (forgetting_.joinable()) forgetting_.join();
}

void MailboxSession::StartStep() {
  SetActive(true);
  std::lock_guard lock(chainMutex_);
  // Asked from inside a step (NextStep): the chain's thread runs the next step as soon as
  // this one returns. Starting a thread per step would cost more than a message's download
  // on a fast link, and one thread per chain keeps the steps one at a time all the same.
  if (inStep_ && std::this_thread::get_id() == stepThread_) {
    another_ = true;
    return;
  }
  ++outstanding_;
  // A new chain joins the one before it, so no thread is left unjoined.
  std::thread previous = std::move(current_);
  current_ = std::thread([this, previous = std::move(previous)]() mutable {
    if (previous.joinable()) previous.join();
    RunChain();
    std::lock_guard done(chainMutex_);
    if (--outstanding_ == 0) chainIdle_.notify_all();
  });
}

void MailboxSession::RunChain() {
  for (;;) {
    {
      std::lock_guard lock(chainMutex_);
      stepThread_ = std::this_thread::get_id();
      inStep_ = true;
      another_ = false;
    }
    RunStep();
    std::lock_guard lock(chainMutex_);
    inStep_ = false;
    if (!another_) return;
  }
}

void MailboxSession::NextStep() {
  ++messageNumber_;
  StartStep();
}

bool MailboxSession::IsRunning() {
  std::lock_guard lock(chainMutex_);
  return outstanding_ > 0;
}

void MailboxSession::WaitUntilFinished() {
  std::unique_lock lock(chainMutex_);
  chainIdle_.wait(lock, [this] { return outstanding_ == 0; });
  std::thread last = std::move(current_);
  lock.unlock();
  if (last.joinable()) last.join();
}

bool MailboxSession::StopHere() {
  if (!stopRequested_) return false;
  SetStatus("Stopped before the check was done; nothing was deleted");
  SetActive(false);
  messageNumber_ = 1;
  FinishChain();
  return true;
}

void MailboxSession::RunStep() {
  if (StopHere()) return;
  if (messageNumber_ == 1) {
    failed_ = false;
    deleted_ = 0;
    refusedRun_ = 0;
    plan_.Clear();
    prepass_.reset();
    prepassAsked_ = false;
    if (forgetting_.joinable()) forgetting_.join();
    remembered_.reset();
    uidValidity_.clear();
    spool_.Forget();
    if (!LoginAndCount()) {
      failed_ = true;
      return FinishChain();
    }
    return NextStep();
  }
  if (messageNumber_ <= messageCount_) {
    if (!WantsText(messageNumber_)) return NextStep();
    if (!ReadyToRead() || !FetchMessage()) {
      failed_ = true;
      return FinishChain();
    }
    return NextStep();
  }
  ProcessBatch();
  DeleteMarkedAndQuit();
  if (services_.batch) services_.batch->FinishSaves(AccountForBatch());
  messageNumber_ = 1;
  FinishChain();
}

// The chain is over: release the connection rather than leave it to the server's idle
// time-out, and the fetched texts, which can be large.
void MailboxSession::FinishChain() {
  std::lock_guard lock(exchangeMutex_);
  CloseConnection();
  if (releasing_.joinable()) releasing_.join();
  gateRun_.reset();  // a pass that ended early: the gate is done with the texts first
  downloaded_.Clear();
  std::vector<FetchedMessage>().swap(messages_);
  prepass_.reset();
  spool_.Forget();  // the spool file goes with the last message that was in it
  std::vector<store::HistoryRecord>().swap(deleteRecords_);
}

void MailboxSession::SetListing(std::vector<MessageHandle> handles, std::string uidValidity) {
  listing_ = std::move(handles);
  uidValidity_ = std::move(uidValidity);
  PlanFromListing();
}

BatchAccount MailboxSession::AccountForBatch() const {
  return {config_.accountName,
          config_.host,
          config_.protocol,
          config_.accountIndex,
          {MailboxAccountKey(config_), uidValidity_},
          prepass_.get()};
}

void MailboxSession::StartReadingRemembered() {
  if (!services_.batch) return;
  BatchAccount account = AccountForBatch();
  account.mailbox.uidValidity.clear();  // not known yet: an IMAP mailbox is not open
  BatchProcessor* batch = services_.batch;
  try {
    rememberedRead_ = std::async(std::launch::async,
                                 [batch, account] { return batch->RememberedAhead(account); });
  } catch (const std::system_error&) {
    rememberedRead_ = {};  // no thread to be had: PlanFromListing reads it itself
  }
}

void MailboxSession::PlanFromListing() {
  std::vector<MessageHandle> listing = std::exchange(listing_, {});
  // A read started ahead is waited for whatever happens, so that no thread outlives it.
  std::optional<std::optional<RememberedMailbox>> readAhead;
  if (rememberedRead_.valid()) {
    readAhead = rememberedRead_.get();
    // Remembered under another UIDVALIDITY: read again under this one, which forgets it.
    if (*readAhead && (*readAhead)->uidValidity && *(*readAhead)->uidValidity != uidValidity_)
      readAhead.reset();
  }
  if (!services_.batch || listing.empty() ||
      listing.size() != static_cast<size_t>(messageCount_.load()))
    return;
  remembered_ = readAhead ? std::move(*readAhead) : services_.batch->Remembered(AccountForBatch());
  if (!remembered_) return;
  for (const MessageHandle& handle : listing) {
    if (!handle.uid.empty()) continue;
    // Judged the old way: everything downloaded. Said once per check, so that a slow
    // check of a large mailbox has its reason beside it.
    AddNote(
        "The server names its messages by no unique id: every message is downloaded and "
        "judged again at each check");
    remembered_.reset();
    return;
  }
  if (remembered_) plan_ = PlannedMailbox(PlanMailbox(std::move(listing), *remembered_));
}

bool MailboxSession::ReadyToRead() {
  if (readerReady_) return true;
  const std::string why = mime::LibraryProblem();
  if (!why.empty()) {
    SetStatus(why);
    SetActive(false);
    return false;
  }
  readerReady_ = true;
  return true;
}

bool MailboxSession::WantsText(int number) const {
  if (plan_.Empty() || number < 1 || static_cast<size_t>(number) > plan_.Size()) return true;
  return plan_.Download(static_cast<size_t>(number) - 1);
}

BatchOutcome MailboxSession::JudgeRememberedMailbox() {
  // Server order: what was downloaded (a message skipped as too large or refused is not
  // judged, as ever) and what was remembered, each with its place on the server.
  std::vector<FetchedMessage> downloaded = std::exchange(messages_, {});
  serverNumbers_.clear();
  messages_.reserve(plan_.Size());
  serverNumbers_.reserve(plan_.Size());
  size_t next = 0;
  std::vector<const store::JudgedMail*> remembered;
  remembered.reserve(plan_.Size());
  std::vector<bool> hasText;
  for (size_t p = 0; p < plan_.Size(); ++p) {
    const int sequence = plan_.Sequence(p);
    if (plan_.Download(p)) {
      while (next < downloaded.size() && downloaded[next].handle.sequence < sequence) ++next;
      if (next == downloaded.size() || downloaded[next].handle.sequence != sequence) continue;
      downloaded[next].handle.uid = plan_.Handle(p).uid;
      remembered.push_back(plan_.Remembered(p));
      hasText.push_back(true);
      messages_.push_back(std::move(downloaded[next++]));
    } else {
      FetchedMessage placeholder;  // no text: a gate asked about it refuses the deletion
      placeholder.handle = plan_.Handle(p);
      placeholder.size = plan_.Remembered(p)->size;
      remembered.push_back(plan_.Remembered(p));
      hasText.push_back(false);
      messages_.push_back(std::move(placeholder));
    }
    serverNumbers_.push_back(sequence);
  }
  std::vector<FetchedMessage>().swap(downloaded);  // moved from: only its room is left
  plan_.Clear();                                   // what the loop above needed of it
  std::vector<MailboxItem> items;
  items.reserve(messages_.size());
  for (size_t i = 0; i < messages_.size(); ++i)
    items.push_back({&messages_[i].handle, hasText[i] ? &messages_[i] : nullptr, remembered[i]});
  std::vector<const store::JudgedMail*>().swap(remembered);  // the items hold it now
  std::vector<bool>().swap(hasText);
  BatchOutcome outcome = services_.batch->JudgeMailbox(JudgingAccount(), items);
  std::vector<MailboxItem>().swap(items);
  for (size_t i : outcome.needText) {
    FetchedMessage again;
    std::lock_guard lock(exchangeMutex_);
    if (i < messages_.size() && FetchAgain(messages_[i].handle, &again)) {
      again.handle = messages_[i].handle;
      KeepInSpool(spool_, &again);
      messages_[i] = std::move(again);
    }
  }
  ForgetRememberedAside();
  return outcome;
}

// Off this thread: what was remembered of a large mailbox is thousands of small pieces,
// whose freeing would hold up the deletion pass and the logout by a millisecond or more.
// Nothing points into it once the batch is judged.
void MailboxSession::ForgetRememberedAside() {
  if (!remembered_) return;
  auto forget = [held = std::move(*remembered_)]() mutable {
    std::vector<store::JudgedMail>().swap(held.mails);
  };
  remembered_.reset();
  RunAside(forgetting_, std::move(forget));
}

void MailboxSession::ProcessBatch() {
  SpoolHeldTexts();
  // The downloads' buffers came and went between the messages' small lasting pieces: the
  // pages they left free are given back before the batch asks for room of its own.
  const uint64_t downloaded = downloaded_.TextBytes();
  GiveBackFreeMemoryAfter(downloaded);
  messages_ = downloaded_.TakeAll();
  gateRun_.reset();
  passBegun_ = passPlanned_ = false;
  BatchOutcome outcome;
  if (services_.batch && !plan_.Empty())
    outcome = JudgeRememberedMailbox();
  else if (services_.batch)
    outcome = services_.batch->JudgeBatch(JudgingAccount(), messages_);
  // What was prepared during the download has been judged: its room goes before the
  // deletion pass asks for room of its own.
  ReleasePrepass();
  verdicts_ = std::move(outcome.verdicts);
  KeepDeleteRecords(std::move(outcome.records));
  if (!outcome.problem.empty()) AddNote(outcome.problem);
  judged_ = verdicts_.size();
  spam_ = static_cast<size_t>(std::count(verdicts_.begin(), verdicts_.end(), kDelete));
  // What the batch held while it saved is gone: its room too, before the deletion pass
  // asks for room for the quarantine's copies.
  GiveBackFreeMemoryAfter(downloaded);
}

// Only the deleted messages' records are asked for again, by the quarantine gate: a large
// mailbox's kept messages would otherwise hold an empty record each until the pass is done.
void MailboxSession::KeepDeleteRecords(std::vector<store::HistoryRecord> records) {
  std::vector<store::HistoryRecord>().swap(deleteRecords_);
  // A gate the batch started holds its own.
  haveRecords_ = !gateRun_ && records.size() == verdicts_.size();
  if (!haveRecords_) return;
  deleteRecords_.reserve(
      static_cast<size_t>(std::count(verdicts_.begin(), verdicts_.end(), kDelete)));
  for (size_t i = 0; i < verdicts_.size(); ++i)
    if (verdicts_[i] == kDelete) deleteRecords_.push_back(std::move(records[i]));
}

// A download that went past the budget has a spool file already: the texts it held in
// memory go there too, so that the batch, which needs them no more once prepared, does
// not hold them beside what it gathers of a large mailbox. A download within the budget
// keeps them where they are: no file for a small mailbox.
void MailboxSession::SpoolHeldTexts() {
  if (spool_.HeldBytes() > 0) downloaded_.MoveHeldToSpool(spool_);
}

// Off this thread: the bodies the preparation spooled go with it, and closing a large
// unnamed file makes the kernel drop all its pages then and there, which for a large
// mailbox takes longer than the deletion pass's first steps.
void MailboxSession::ReleasePrepass() {
  if (!prepass_) return;
  RunAside(releasing_, [prepass = std::move(prepass_)]() mutable { prepass.reset(); });
}

MailboxSession::Tally MailboxSession::LastTally() const { return {judged_, spam_, deleted_}; }

BatchAccount MailboxSession::JudgingAccount() {
  BatchAccount account = AccountForBatch();
  account.verdictsSettled = [this](const std::vector<uint8_t>& verdicts,
                                   std::vector<store::HistoryRecord> records) {
    StartGateEarly(verdicts, std::move(records));
  };
  return account;
}

bool MailboxSession::VerdictDeletes(size_t i) const {
  // A batch that answered for fewer messages than it was given keeps the rest.
  return !config_.dryRun && i < verdicts_.size() && verdicts_[i] == kDelete;
}

// The gate that answers a group of candidates at a time, or the one that answers for all
// of them at once, as one group.
DeleteGroupGate MailboxSession::DeleteGate() const {
  return services_.deleteGroups ? services_.deleteGroups : AsOneGroup(services_.beforeDeleteAll);
}

void MailboxSession::StartGateEarly(const std::vector<uint8_t>& verdicts,
                                    std::vector<store::HistoryRecord> records) {
  if (config_.dryRun || gateRun_ || !HasDeleteGate() || verdicts.size() != messages_.size() ||
      records.size() != static_cast<size_t>(std::count(verdicts.begin(), verdicts.end(), kDelete)))
    return;
  std::vector<DeleteCandidate> candidates;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    if (verdicts[i] != kDelete) continue;
    // One judged from what was remembered gets its text only after the batch: the gate is
    // asked about all of them then, in one run, so that no copy stands for two messages.
    if (!messages_[i].complete) return;
    candidates.push_back({i, &messages_[i], &records[candidates.size()]});
  }
  gateRun_ =
      std::make_unique<DeleteGateRun>(DeleteGate(), std::move(candidates), std::move(records));
}

void MailboxSession::StartGate() {
  if (gateRun_ || !HasDeleteGate()) return;
  std::vector<DeleteCandidate> candidates;
  const size_t count = std::min(verdicts_.size(), messages_.size());
  size_t deleted = 0;  // deletions before i: the place of i's record in deleteRecords_
  for (size_t i = 0; i < count; ++i) {
    if (verdicts_[i] != kDelete) continue;
    if (!config_.dryRun)
      candidates.push_back({i, &messages_[i], haveRecords_ ? &deleteRecords_[deleted] : nullptr});
    ++deleted;
  }
  if (candidates.empty()) return;
  gateRun_ = std::make_unique<DeleteGateRun>(DeleteGate(), std::move(candidates),
                                             std::vector<store::HistoryRecord>{});
}

std::vector<DeletionStep> MailboxSession::NextDeletionSteps(bool wait) {
  std::vector<DeletionStep> steps;
  if (passPlanned_) return steps;
  if (!std::exchange(passBegun_, true)) {
    nextStep_ = nextCandidate_ = 0;
    StartGate();
  }
  static const std::vector<DeleteCandidate> kNone;
  const std::vector<DeleteCandidate>& candidates = gateRun_ ? gateRun_->Candidates() : kNone;
  for (;;) {
    const size_t answered = gateRun_ ? gateRun_->Answered(nextCandidate_, false) : 0;
    for (; nextStep_ < messages_.size(); ++nextStep_) {
      const size_t i = nextStep_;
      if (!VerdictDeletes(i)) continue;
      const int number = serverNumbers_[i];
      if (!HasDeleteGate()) {
        steps.push_back({number, messages_[i].handle.uid, true, ""});
        continue;
      }
      // Candidates the verdicts no longer delete are passed over; a message the gate was
      // not asked about is kept.
      while (nextCandidate_ < candidates.size() && candidates[nextCandidate_].batchIndex < i)
        ++nextCandidate_;
      if (nextCandidate_ == candidates.size() || candidates[nextCandidate_].batchIndex != i) {
        steps.push_back({number, messages_[i].handle.uid, false, "no answer from the gate"});
        continue;
      }
      if (nextCandidate_ >= answered) break;  // its copy is not safe yet
      const DeleteAnswer& answer = gateRun_->Answer(nextCandidate_++);
      steps.push_back(
          {number, messages_[i].handle.uid, answer.allowed, answer.allowed ? "" : answer.why});
    }
    if (nextStep_ >= messages_.size()) {
      if (gateRun_) gateRun_->Join();
      passPlanned_ = true;
      ReleaseMessageTexts();
      return steps;
    }
    if (!steps.empty() || !wait || !gateRun_) return steps;
    gateRun_->Answered(nextCandidate_, true);
  }
}

std::vector<DeletionStep> MailboxSession::PlanDeletionPass() {
  std::vector<DeletionStep> steps;
  while (!passPlanned_)
    for (DeletionStep& step : NextDeletionSteps(true)) steps.push_back(std::move(step));
  return steps;
}

uint64_t MailboxSession::DownloadedBytes() const {
  uint64_t downloaded = 0;
  for (const FetchedMessage& message : messages_)
    downloaded += std::max<uint64_t>(message.text.capacity(), TextBytes(message));
  return downloaded;
}

void MailboxSession::ReleaseMessageTexts() {
  if (releasing_.joinable()) releasing_.join();
  // A check that downloaded little (the mailbox was remembered) has little to give back:
  // a trim of the whole heap would cost it more than all else it did.
  if (DownloadedBytes() < kTrimAfterBytes) {
    std::vector<FetchedMessage>().swap(messages_);
    spool_.Forget();
    return;
  }
  auto release = [texts = std::move(messages_)]() mutable {
    std::vector<FetchedMessage>().swap(texts);
    GiveBackFreeMemory();  // the pages themselves, not only the allocator's hold on them
  };
  messages_.clear();
  spool_.Forget();
  RunAside(releasing_, std::move(release));
}

void MailboxSession::SetMessageCount(int count) {
  messageCount_ = count;
  // The room for every message at once rather than by doubling, which at its worst holds
  // twice the room and, while it grows, the old room beside the new; not more than a
  // sane mailbox needs on a count the server alone vouches for.
  constexpr int kReserveAtMost = 1 << 16;
  if (count > 0) downloaded_.Reserve(static_cast<size_t>(std::min(count, kReserveAtMost)));
}

bool MailboxSession::RefusedRunGoesOn() {
  if (++refusedRun_ < kMaxRefusedRun) return true;
  EndAtOnce("the server refused " + std::to_string(kMaxRefusedRun) +
            " messages in a row; nothing was deleted");
  return false;
}

void MailboxSession::AddMessage(FetchedMessage message) {
  KeepInSpool(spool_, &message);
  if (!std::exchange(prepassAsked_, true) && services_.batch)
    prepass_ = services_.batch->StartPrepass(AccountForBatch());
  if (prepass_) prepass_->Add(message);
  serverNumbers_.push_back(message.handle.sequence);
  downloaded_.Add(std::move(message));
}

}  // namespace engine
