// One conversation with a mail server: the connection, the bytes of replies read ahead,
// the status texts, the person's credentials. The protocol clients speak through it; the
// check session, the account test and the quarantine restore each hold one.
//
// Status texts: the protocol's own ("Server is busy", "No new mails", ...). A lost
// connection, a time-out, a refused STARTTLS or a hostile reply give "Connection Error"
// and a second line saying why. Messages skipped (too large, refused by the server) are
// named in further lines, so they stay visible whatever the last text was.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/engine/connection.h"
#include "mailfilter/engine/reply_reader.h"
#include "mailfilter/engine/session_config.h"
#include "mailfilter/engine/socket_wait.h"

namespace engine {

class Conversation {
 public:
  Conversation(SessionConfig config, SessionServices services);
  // Closes the connection.
  virtual ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Opens the connection (TLS from the first byte when configured). false with
  // Status() = "Connection Error" (and, for TLS, a second line saying why).
  bool Connect();

  std::string Status() const;
  // Whether the last chain ended without checking the whole mailbox (login, count, a
  // fetch or the deletion pass failed); Status() says why.
  bool Failed() const { return failed_; }
  // The mailbox could not be checked to its end (see Failed()).
  void MarkFailed() { failed_ = true; }
  bool Active() const { return active_; }
  const SessionConfig& Config() const { return config_; }

  enum class Wire { Ok, Lost, TooLong };
  static constexpr size_t kReceiveSize = 64 * 1024;
  static constexpr size_t kMaxLine = 64 * 1024;

  // Sends bytes; a failed send counts as a lost connection.
  bool Send(std::string_view bytes);
  // Feeds the reader first with bytes left over from the last reply, then with received
  // bytes until it completes. Every receive waits at most the configured time-out, and the
  // whole reply at most until deadline: a server that drips a byte just inside every
  // time-out, or streams without end, cannot hold the session.
  template <typename Reader>
  Wire Read(Reader& reader, const Deadline& deadline);
  // A reply of a few lines, with a deadline of its own (ReplyDeadline(kMaxLine)).
  template <typename Reader>
  Wire Read(Reader& reader) {
    return Read(reader, ReplyDeadline(kMaxLine));
  }
  // The deadline of a reply of at most capBytes: twice the time-out, and the time capBytes
  // take at the slowest rate worth waiting for. Unbounded when the time-out is.
  Deadline ReplyDeadline(int64_t capBytes) const;
  // The deadline of a reply that may hold a message: the size cap decides.
  Deadline MessageDeadline() const { return ReplyDeadline(config_.maxMessageBytes); }
  static constexpr int64_t kSlowestBytesPerSecond = 32 * 1024;
  // One line reply; Lost and TooLong are recorded for LostWhy.
  Wire ReadLine(std::string* line);
  // Turns the connection into TLS after the server accepted the protocol's STARTTLS;
  // false after EndAtOnce.
  bool UpgradeToTls();

  void SetStatus(const std::string& text);
  // Ends the conversation without another command: "Connection Error" and the reason.
  void EndAtOnce(const std::string& why);
  const std::string& LostWhy() const { return lostWhy_; }
  void NoteSkipped(int serverNumber, const std::string& reason);
  // A line kept below the status whatever the status becomes.
  void AddNote(const std::string& note);
  void SetActive(bool active) { active_ = active; }

  // The credentials prompt, captioned with the account (or the server); false when
  // cancelled. The typed values replace the configured ones.
  bool AskCredentials();
  // The user name and password the login sends (a client may tidy them first).
  std::string& UserName() { return config_.userName; }
  std::string& Password() { return config_.password; }
  Person* PersonAtScreen() const { return services_.person; }

  // One command and its reply at a time; recursive, so an exchange may hold it across the
  // exchanges it is made of.
  std::recursive_mutex& ExchangeMutex() { return exchangeMutex_; }

 protected:
  // Bytes that arrived before a TLS handshake must never be read as if they came
  // through it (a plain-text injection would otherwise pass as the server's reply).
  void DropPending() {
    pending_.clear();
    pendingAt_ = 0;
  }
  void CloseConnection();
  std::string Caption() const;

  SessionConfig config_;
  SessionServices services_;
  std::unique_ptr<Connection> connection_;
  std::recursive_mutex exchangeMutex_;
  std::atomic<bool> failed_{false};

 private:
  std::atomic<bool> active_{false};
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
  static constexpr size_t kMaxSkippedNotes = 200;
  size_t skippedNoted_ = 0;  // "Message n skipped" notes made
  size_t moreSkipped_ = 0;   // past kMaxSkippedNotes, counted in the note at moreAt_
  size_t moreAt_ = 0;
};

template <typename Reader>
Conversation::Wire Conversation::Read(Reader& reader, const Deadline& deadline) {
  if (pendingAt_ < pending_.size()) {
    pendingAt_ += reader.Feed(std::string_view(pending_).substr(pendingAt_));
    if (pendingAt_ == pending_.size()) DropPending();
  }
  while (reader.State() == ReadState::NeedMore) {
    if (!connection_) {
      lostWhy_ = "not connected";
      return Wire::Lost;
    }
    const int left = deadline.RemainingMs();
    if (left == 0) {
      lostWhy_ = "the reply did not end within its deadline";
      return Wire::Lost;
    }
    const int wait = left < 0                ? config_.timeoutMs
                     : config_.timeoutMs < 0 ? left
                                             : std::min(left, config_.timeoutMs);
    ReceiveResult got = connection_->Receive(buffer_.data(), buffer_.size(), wait);
    // A wait the deadline cut short that ended empty: the deadline, not the time-out.
    if (got.status == ReceiveStatus::TimedOut &&
        (config_.timeoutMs < 0 || wait < config_.timeoutMs)) {
      lostWhy_ = "the reply did not end within its deadline";
      return Wire::Lost;
    }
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
