// One mailbox of one check: the conversation with its server, driven as a chain of steps
// (log in and count, one fetch per message, then the batch and the deletion pass) on a
// thread of the session's own that lives as long as the chain.
//
// How the check cycle uses it:
//   auto session = MakeSession(ConfigFromAccountLine(...), services);  // session_factory.h
//   if (!session->Connect()) { /* Status() says why; the cycle stops setting up */ }
//   session->StartStep();          // returns at once; the steps run on their own threads
//   ...
//   session->WaitUntilFinished();  // joins the chain (the destructor does it too)
//   session->Status();             // the last status text, also written to AppState
//
// The step machine:
//   MessageNumber 1              LoginAndCount (greeting, login, count, fetch message 1)
//   2 .. MessageCount            FetchMessage, one per step thread
//   past MessageCount            the batch (BatchProcessor, which takes EngineLock), then
//                                DeleteMarkedAndQuit; MessageNumber back to 1
// A step that fails ends the chain; the connection is closed when the chain ends.
//
// Status texts: the protocol's own ("Server is busy", "No new mails", ...). A lost
// connection, a time-out, a refused STARTTLS or a hostile reply give "Connection Error"
// and a second line saying why. Messages skipped (too large, refused by the server) are
// named in further lines, so they stay visible whatever the last text was.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/connection.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/reply_reader.h"
#include "mailfilter/store/app_state.h"

namespace engine {

struct SessionConfig {
  char kind = 'P';  // 'P' POP3, 'I' IMAP
  std::string accountName, host, userName;
  std::string password;  // empty: the credentials prompt asks for it
  int accountIndex = 0;  // position within its kind's account list
  int port = 110;
  int timeoutMs = 180000;                // bounds every connect and every wait for a reply
  int connectionSecurity = 0;            // store::ConnectionSecurity: 0 plain, 1 STARTTLS, 2 TLS
  int64_t maxMessageBytes = 64LL << 20;  // larger messages are skipped: never judged or deleted
  bool dryRun = false;                   // judge and record, delete nothing
  int keepAlivePeriodMs = 300000;        // IMAP NOOP while the batch waits
};

using ConnectionFactory = std::function<std::unique_ptr<Connection>(
    const std::string& host, int port, int timeoutMs, TlsMode tls, std::string* error)>;

// Asked just before a message judged spam is deleted; false keeps it on the server.
using DeleteGate =
    std::function<bool(size_t batchIndex, const FetchedMessage& message, std::string* why)>;

// One message the batch judged spam, as the deletion pass is about to delete it.
struct DeleteCandidate {
  size_t batchIndex = 0;
  const FetchedMessage* message = nullptr;
  // The record the batch made of it (no body); nullptr when the batch handed back none.
  const store::HistoryRecord* record = nullptr;
};
struct DeleteAnswer {
  bool allowed = false;
  std::string why;  // when not allowed
};
// Asked once, before the deletion pass sends its first command, with every message it is
// to delete; one answer per candidate. For gates that cost less for all the messages
// together than one by one (the quarantine's copies wait for the disk once, not once per
// message). Takes the place of DeleteGate when set.
using DeleteBatchGate =
    std::function<std::vector<DeleteAnswer>(const std::vector<DeleteCandidate>& candidates)>;

// One message of a deletion pass: to delete, or kept by a gate (named in the status in
// message order, once the replies before it are read).
struct DeletionStep {
  int number = 0;  // on the server
  bool remove = false;
  std::string keptWhy;
};

struct SessionServices {
  Person* person = nullptr;         // prompts and message boxes; required
  BatchProcessor* batch = nullptr;  // required by the step machine, not by the account test
  store::AppState* app = nullptr;   // optional: every status is mirrored to SetStatus
  ConnectionFactory connect;        // empty: ConnectTcp
  DeleteGate beforeDelete;          // optional
  DeleteBatchGate beforeDeleteAll;  // optional; asked instead of beforeDelete
};

// What Login reports.
enum LoginResult : int {
  kLoginOk = 1,
  kLoginNoConnection = 0,  // the connection was lost, timed out or TLS could not be set up
  kLoginServerBusy = -1,   // the greeting was not the protocol's OK
  kLoginNoPassword = -2,   // the credentials prompt was cancelled at the first attempt
  kLoginRefused = -3,      // user name or password refused (or unusable), prompt cancelled
};

class MailboxSession {
 public:
  MailboxSession(SessionConfig config, SessionServices services);
  // Waits for the step chain and closes the connection.
  virtual ~MailboxSession();
  MailboxSession(const MailboxSession&) = delete;
  MailboxSession& operator=(const MailboxSession&) = delete;

  // The protocol operations, in their slot order.
  // Where the end marker of a message ends in chunk, or -1.
  virtual int IsEndOfMessage(std::string_view chunk) const = 0;
  virtual void KeepAlive() = 0;            // one NOOP exchange
  virtual void DeleteMarkedAndQuit() = 0;  // the deletion pass and the closing command
  virtual void QuitIfActive() = 0;         // the closing command when Active
  virtual void NextStep();                 // MessageNumber + 1, then StartStep
  virtual int LoginAndCount() = 0;         // 1 to go on, -1 to stop
  virtual int FetchMessage() = 0;          // 1 to go on, -1 when the connection is gone
  virtual void AfterReceive() {}
  virtual void BeforeReceive() {}
  // Active = 1, then one step off the caller's thread; asked from a step, the next step
  // follows it on the same chain, so at most one step of a session runs at a time.
  virtual void StartStep();
  // Greeting, optional STARTTLS and login (LoginResult).
  virtual int Login() = 0;
  // After a login of the account test: the protocol's closing command, as a courtesy.
  virtual void SayGoodbye() = 0;

  // Opens the connection (TLS from the first byte when configured). false with
  // Status() = "Connection Error" (and, for TLS, a second line saying why).
  bool Connect();
  void WaitUntilFinished();
  // Asks the chain to end at the next point where ending loses nothing: before its next
  // step (login, a fetch) or before the deletion pass. A deletion pass that has begun runs
  // to its end, so a server never holds half a pass. Nothing is deleted after the stop.
  void RequestStop() { stopRequested_ = true; }
  // Whether a step of the chain is still running or about to run.
  bool IsRunning();
  // How many messages the last batch judged, and how many of them it judged spam.
  struct Tally {
    size_t judged = 0;
    size_t spam = 0;
    size_t deleted = 0;  // of them deleted on the server, as it confirmed
  };
  Tally LastTally() const;
  std::string Status() const;
  // Whether the last chain ended without checking the whole mailbox (login, count, a
  // fetch or the deletion pass failed); Status() says why.
  bool Failed() const { return failed_; }

  int MessageNumber() const { return messageNumber_; }
  int MessageCount() const { return messageCount_; }
  bool Active() const { return active_; }
  const SessionConfig& Config() const { return config_; }
  // The messages handed to the batch and the server number of each.
  const std::vector<FetchedMessage>& Messages() const { return messages_; }
  const std::vector<int>& ServerNumbers() const { return serverNumbers_; }

 protected:
  enum class Wire { Ok, Lost, TooLong };
  static constexpr size_t kReceiveSize = 64 * 1024;
  static constexpr size_t kMaxLine = 64 * 1024;

  // Sends bytes; a failed send counts as a lost connection.
  bool Send(std::string_view bytes);
  // Feeds the reader first with bytes left over from the last reply, then with received
  // bytes until it completes. Every receive waits at most the configured time-out.
  template <typename Reader>
  Wire Read(Reader& reader);
  // One line reply; Lost and TooLong are recorded for ConnectionLost.
  Wire ReadLine(std::string* line);

  // Bytes that arrived before a TLS handshake must never be read as if they came
  // through it (a plain-text injection would otherwise pass as the server's reply).
  void DropPending() {
    pending_.clear();
    pendingAt_ = 0;
  }
  // Turns the connection into TLS after the server accepted the protocol's STARTTLS;
  // false after EndAtOnce.
  bool UpgradeToTls();

  void SetStatus(const std::string& text);
  // Ends the session without another command: "Connection Error" and the reason.
  void EndAtOnce(const std::string& why);
  const std::string& LostWhy() const { return lostWhy_; }
  void NoteSkipped(int serverNumber, const std::string& reason);
  void SetActive(bool active) { active_ = active; }
  // The mailbox could not be checked to its end (see Failed()).
  void MarkFailed() { failed_ = true; }
  // The server confirmed the deletion of count messages.
  void NoteDeleted(size_t count) { deleted_ = count; }
  void AddMessage(FetchedMessage message, int serverNumber);
  // Asks MayDelete of every message, in order; the messages to delete and those a gate
  // kept. The texts are then of no more use: they are let go on a thread of their own
  // while the pass waits for the server, rather than all at the end of the chain (a
  // mailbox's worth of memory to give back). Messages() is empty from then on;
  // ServerNumbers() stays.
  std::vector<DeletionStep> PlanDeletionPass();
  void SetMessageCount(int count) { messageCount_ = count; }

  // The batch step: judges messages_ into verdicts_.
  virtual void ProcessBatch();
  std::string Caption() const;
  // The credentials prompt; false when cancelled.
  bool AskCredentials();

  SessionConfig config_;
  SessionServices services_;
  std::unique_ptr<Connection> connection_;
  std::recursive_mutex exchangeMutex_;  // one command and its reply at a time

 private:
  int RunStep();
  // At a stop request: ends the chain without another command (POP3 deletes nothing
  // without Quit, IMAP expunges nothing without CLOSE); true when it did.
  bool StopHere();
  void RunChain();
  void FinishChain();
  // Whether the batch's verdict deletes message i and the gate lets it. *keptWhy is set to
  // why a gate kept the message (left alone when the verdict or a dry run keeps it).
  bool MayDelete(size_t batchIndex, std::optional<std::string>* keptWhy);
  void AskDeleteBatchGate();
  void ReleaseMessageTexts();

  std::atomic<int> messageNumber_{1};
  std::atomic<int> messageCount_{0};
  std::atomic<bool> active_{false};
  std::vector<FetchedMessage> messages_;
  std::vector<int> serverNumbers_;
  std::thread releasing_;  // frees the texts of ReleaseMessageTexts
  std::vector<uint8_t> verdicts_;
  std::vector<store::HistoryRecord> records_;  // the batch's record of each message, or none
  bool batchGateAsked_ = false;
  std::vector<DeleteAnswer> deleteAnswers_;  // by batch index, once the batch gate answered
  std::atomic<size_t> judged_{0}, spam_{0}, deleted_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopRequested_{false};
  std::vector<char> buffer_;
  // Bytes received after the end of the last reply, from pendingAt_ on. With commands sent
  // ahead of their replies a receive often ends inside the next reply; reading it by place
  // instead of erasing the front saves moving up to a receive's worth per reply.
  std::string pending_;
  size_t pendingAt_ = 0;
  std::string lostWhy_;

  mutable std::mutex statusMutex_;
  std::string status_;
  std::vector<std::string> notes_;

  std::mutex chainMutex_;
  std::condition_variable chainIdle_;
  std::thread current_;
  int outstanding_ = 0;
  bool inStep_ = false;
  bool another_ = false;  // the running step asked for the next one
  std::thread::id stepThread_;
};

template <typename Reader>
MailboxSession::Wire MailboxSession::Read(Reader& reader) {
  if (pendingAt_ < pending_.size()) {
    pendingAt_ += reader.Feed(std::string_view(pending_).substr(pendingAt_));
    if (pendingAt_ == pending_.size()) DropPending();
  }
  while (reader.State() == ReadState::NeedMore) {
    if (!connection_) {
      lostWhy_ = "not connected";
      return Wire::Lost;
    }
    BeforeReceive();
    ReceiveResult got = connection_->Receive(buffer_.data(), buffer_.size(), config_.timeoutMs);
    AfterReceive();
    if (got.status != ReceiveStatus::Data || got.length == 0) {
      lostWhy_ = got.status == ReceiveStatus::TimedOut ? "no answer within the time-out"
                 : got.status == ReceiveStatus::Error  ? "receive failed"
                                                       : "connection closed by the server";
      return Wire::Lost;
    }
    std::string_view bytes(buffer_.data(), got.length);
    size_t taken = reader.Feed(bytes);
    if (taken < bytes.size()) pending_.append(bytes.substr(taken));
  }
  if (reader.State() == ReadState::Complete) return Wire::Ok;
  lostWhy_ = "reply too long";
  return Wire::TooLong;
}

}  // namespace engine
