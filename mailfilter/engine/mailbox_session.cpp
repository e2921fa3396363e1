#include "mailfilter/engine/mailbox_session.h"

#include <malloc.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace engine {

MailboxSession::MailboxSession(SessionConfig config, SessionServices services)
    : config_(std::move(config)), services_(std::move(services)), buffer_(kReceiveSize) {}

MailboxSession::~MailboxSession() {
  WaitUntilFinished();
  if (connection_) connection_->Close();
  if (releasing_.joinable()) releasing_.join();
}

bool MailboxSession::Connect() {
  TlsMode tls = config_.connectionSecurity == 2 ? TlsMode::Implicit : TlsMode::None;
  std::string error;
  connection_ = services_.connect
                    ? services_.connect(config_.host, config_.port, config_.timeoutMs, tls, &error)
                    : ConnectTcp(config_.host, config_.port, config_.timeoutMs, tls, &error);
  if (connection_) return true;
  // Which certificate check failed is worth a line; a refused plain connect is not.
  SetStatus(tls == TlsMode::Implicit && !error.empty() ? "Connection Error\n" + error
                                                       : "Connection Error");
  return false;
}

void MailboxSession::StartStep() {
  active_ = true;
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
  SetStatus("Stopped before the deletion pass; nothing was deleted");
  active_ = false;
  messageNumber_ = 1;
  FinishChain();
  return true;
}

int MailboxSession::RunStep() {
  if (StopHere()) return -1;
  if (messageNumber_ == 1) {
    failed_ = false;
    deleted_ = 0;
    if (LoginAndCount() != 1) {
      failed_ = true;
      FinishChain();
      return -1;
    }
    NextStep();
    return 1;
  }
  if (messageNumber_ <= messageCount_) {
    if (FetchMessage() != 1) {
      failed_ = true;
      FinishChain();
      return -1;
    }
    NextStep();
    return 1;
  }
  ProcessBatch();
  if (StopHere()) return -1;
  DeleteMarkedAndQuit();
  messageNumber_ = 1;
  FinishChain();
  return 1;
}

// The chain is over: release the connection rather than leave it to the server's idle
// time-out, and the fetched texts, which can be large.
void MailboxSession::FinishChain() {
  std::lock_guard lock(exchangeMutex_);
  if (connection_) connection_->Close();
  if (releasing_.joinable()) releasing_.join();
  std::vector<FetchedMessage>().swap(messages_);
  std::vector<store::HistoryRecord>().swap(records_);
  std::vector<DeleteAnswer>().swap(deleteAnswers_);
}

void MailboxSession::ProcessBatch() {
  BatchAccount account{config_.accountName, config_.host, config_.kind, config_.accountIndex};
  BatchOutcome outcome =
      services_.batch ? services_.batch->JudgeBatch(account, messages_) : BatchOutcome{};
  verdicts_ = std::move(outcome.verdicts);
  records_ = std::move(outcome.records);
  if (records_.size() != verdicts_.size()) records_.clear();
  batchGateAsked_ = false;
  deleteAnswers_.clear();
  judged_ = verdicts_.size();
  spam_ = static_cast<size_t>(std::count(verdicts_.begin(), verdicts_.end(), kDelete));
}

MailboxSession::Tally MailboxSession::LastTally() const { return {judged_, spam_, deleted_}; }

bool MailboxSession::MayDelete(size_t batchIndex, std::optional<std::string>* keptWhy) {
  // A batch that answered for fewer messages than it was given keeps the rest.
  if (batchIndex >= verdicts_.size() || verdicts_[batchIndex] != kDelete) return false;
  if (config_.dryRun) return false;
  std::string why;
  if (services_.beforeDeleteAll) {
    AskDeleteBatchGate();
    if (deleteAnswers_[batchIndex].allowed) return true;
    why = deleteAnswers_[batchIndex].why;
  } else {
    if (!services_.beforeDelete) return true;
    if (services_.beforeDelete(batchIndex, messages_[batchIndex], &why)) return true;
  }
  *keptWhy = std::move(why);
  return false;
}

// With the first deletion of the pass: every message it will be asked about, at once.
void MailboxSession::AskDeleteBatchGate() {
  if (std::exchange(batchGateAsked_, true)) return;
  std::vector<DeleteCandidate> candidates;
  const size_t count = std::min(verdicts_.size(), messages_.size());
  for (size_t i = 0; i < count; ++i) {
    if (verdicts_[i] != kDelete) continue;
    candidates.push_back({i, &messages_[i], records_.empty() ? nullptr : &records_[i]});
  }
  std::vector<DeleteAnswer> answers = services_.beforeDeleteAll(candidates);
  deleteAnswers_.assign(messages_.size(), DeleteAnswer{false, "no answer from the gate"});
  for (size_t k = 0; k < candidates.size() && k < answers.size(); ++k)
    deleteAnswers_[candidates[k].batchIndex] = std::move(answers[k]);
}

std::vector<DeletionStep> MailboxSession::PlanDeletionPass() {
  std::vector<DeletionStep> steps;
  for (size_t i = 0; i < messages_.size(); ++i) {
    std::optional<std::string> keptWhy;
    const bool remove = MayDelete(i, &keptWhy);
    if (remove || keptWhy) steps.push_back({serverNumbers_[i], remove, keptWhy.value_or("")});
  }
  ReleaseMessageTexts();
  return steps;
}

void MailboxSession::ReleaseMessageTexts() {
  if (releasing_.joinable()) releasing_.join();
  auto release = [texts = std::move(messages_)]() mutable {
    std::vector<FetchedMessage>().swap(texts);
    ::malloc_trim(0);  // the pages themselves, not only the allocator's hold on them
  };
  messages_.clear();
  try {
    releasing_ = std::thread(std::move(release));
  } catch (const std::system_error&) {
    release();  // no thread to be had: here and now
  }
}

void MailboxSession::AddMessage(FetchedMessage message, int serverNumber) {
  messages_.push_back(std::move(message));
  serverNumbers_.push_back(serverNumber);
}

bool MailboxSession::Send(std::string_view bytes) {
  if (connection_ && connection_->Send(bytes)) return true;
  lostWhy_ = "send failed";
  return false;
}

MailboxSession::Wire MailboxSession::ReadLine(std::string* line) {
  LineReader reader(kMaxLine);
  Wire wire = Read(reader);
  if (wire == Wire::TooLong) lostWhy_ = "reply line too long";
  *line = wire == Wire::Ok ? reader.Line() : std::string();
  return wire;
}

bool MailboxSession::UpgradeToTls() {
  DropPending();
  std::string why;
  if (connection_ && connection_->StartTls(config_.host, &why)) return true;
  EndAtOnce(why.empty() ? "TLS handshake failed" : why);
  return false;
}

void MailboxSession::EndAtOnce(const std::string& why) {
  SetStatus(why.empty() ? "Connection Error" : "Connection Error\n" + why);
  failed_ = true;
  active_ = false;
  std::lock_guard lock(exchangeMutex_);
  if (connection_) connection_->Close();
}

namespace {

std::string Compose(const std::string& status, const std::vector<std::string>& notes) {
  std::string full = status;
  for (const std::string& note : notes) full += (full.empty() ? "" : "\n") + note;
  return full;
}

}  // namespace

void MailboxSession::SetStatus(const std::string& text) {
  std::string full;
  {
    std::lock_guard lock(statusMutex_);
    status_ = text;
    full = Compose(status_, notes_);
  }
  if (services_.app) services_.app->SetStatus(full);
}

void MailboxSession::NoteSkipped(int serverNumber, const std::string& reason) {
  std::string text;
  {
    std::lock_guard lock(statusMutex_);
    notes_.push_back("Message " + std::to_string(serverNumber) + " skipped: " + reason);
    text = status_;
  }
  SetStatus(text);
}

std::string MailboxSession::Status() const {
  std::lock_guard lock(statusMutex_);
  return Compose(status_, notes_);
}

std::string MailboxSession::Caption() const {
  return config_.accountName.empty() ? config_.host : config_.accountName;
}

bool MailboxSession::AskCredentials() {
  if (!services_.person) return false;
  auto typed = services_.person->AskCredentials(Caption(), {config_.userName, config_.password});
  if (!typed) return false;
  config_.userName = typed->userName;
  config_.password = typed->password;
  return true;
}

}  // namespace engine
