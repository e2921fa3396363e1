#include "mailfilter/engine/conversation.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace engine {
namespace {

std::string Compose(const std::string& status, const std::vector<std::string>& notes) {
  std::string full = status;
  for (const std::string& note : notes) full += (full.empty() ? "" : "\n") + note;
  return full;
}

}  // namespace

Conversation::Conversation(SessionConfig config, SessionServices services)
    : config_(std::move(config)), services_(std::move(services)), buffer_(kReceiveSize) {}

Conversation::~Conversation() { CloseConnection(); }

bool Conversation::Connect() {
  if (config_.security == ConnectionSecurity::Unknown) {
    SetStatus(
        "Connection Error\nunknown connection security (setting 10010): choose none, STARTTLS "
        "or TLS; nothing was sent");
    return false;
  }
  TlsMode tls = config_.security == ConnectionSecurity::Tls ? TlsMode::Implicit : TlsMode::None;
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

Deadline Conversation::ReplyDeadline(int64_t capBytes) const {
  if (config_.timeoutMs < 0) return Deadline(-1);
  const int64_t transfer = std::max<int64_t>(capBytes, 0) * 1000 / kSlowestBytesPerSecond;
  const int64_t total = 2 * static_cast<int64_t>(config_.timeoutMs) + transfer;
  return Deadline(static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
}

void Conversation::CloseConnection() {
  std::lock_guard lock(exchangeMutex_);
  if (connection_) connection_->Close();
}

bool Conversation::Send(std::string_view bytes) {
  if (connection_ && connection_->Send(bytes)) return true;
  lostWhy_ = "send failed";
  return false;
}

Conversation::Wire Conversation::ReadLine(std::string* line) {
  LineReader reader(kMaxLine);
  Wire wire = Read(reader);
  if (wire == Wire::TooLong) lostWhy_ = "reply line too long";
  *line = wire == Wire::Ok ? reader.Line() : std::string();
  return wire;
}

bool Conversation::UpgradeToTls() {
  DropPending();
  std::string why;
  if (connection_ && connection_->StartTls(config_.host, &why)) return true;
  EndAtOnce(why.empty() ? "TLS handshake failed" : why);
  return false;
}

void Conversation::EndAtOnce(const std::string& why) {
  SetStatus(why.empty() ? "Connection Error" : "Connection Error\n" + why);
  failed_ = true;
  active_ = false;
  CloseConnection();
}

void Conversation::SetStatus(const std::string& text) {
  std::string full;
  {
    std::lock_guard lock(statusMutex_);
    status_ = text;
    full = Compose(status_, notes_);
  }
  if (services_.app) services_.app->SetStatus(full);
}

void Conversation::NoteSkipped(int serverNumber, const std::string& reason) {
  std::string text;
  {
    // The status is rebuilt with every note: a bounded list of skipped messages keeps a
    // mailbox of refusals linear, and one note says how many more there were.
    std::lock_guard lock(statusMutex_);
    if (skippedNoted_ < kMaxSkippedNotes) {
      ++skippedNoted_;
      notes_.push_back("Message " + std::to_string(serverNumber) + " skipped: " + reason);
    } else {
      if (moreSkipped_++ == 0) {
        moreAt_ = notes_.size();
        notes_.emplace_back();
      }
      notes_[moreAt_] = "... and " + std::to_string(moreSkipped_) + " more messages skipped";
    }
    text = status_;
  }
  SetStatus(text);
}

void Conversation::AddNote(const std::string& note) {
  std::string text;
  {
    std::lock_guard lock(statusMutex_);
    notes_.push_back(note);
    text = status_;
  }
  SetStatus(text);
}

std::string Conversation::Status() const {
  std::lock_guard lock(statusMutex_);
  return Compose(status_, notes_);
}

std::string Conversation::Caption() const {
  return config_.accountName.empty() ? config_.host : config_.accountName;
}

bool Conversation::AskCredentials() {
  if (!services_.person) return false;
  auto typed = services_.person->AskCredentials(Caption(), {config_.userName, config_.password});
  if (!typed) return false;
  config_.userName = typed->userName;
  config_.password = typed->password;
  return true;
}

}  // namespace engine
