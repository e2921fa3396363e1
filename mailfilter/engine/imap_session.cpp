#include "mailfilter/engine/imap_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <sstream>
#include <thread>

#include "mailfilter/engine/imap_quote.h"

namespace engine {
namespace {

constexpr const char* kLoginFailedText =
    "Can't login at this time\r\nServer refuses connection or invalid password";
constexpr const char* kLoginFailedCaption = "Login Faild";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// "* 12 EXISTS": the number, or -1 when line is not an EXISTS line.
int ExistsOnLine(const std::string& line) {
  std::istringstream words(Upper(line));
  std::string star, number, name;
  if (!(words >> star >> number >> name) || star != "*" || name != "EXISTS") return -1;
  if (number.empty() || number.size() > 9) return -1;
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::stoi(number);
}

}  // namespace

int ExistsCount(const std::string& reply) {
  int count = -1;
  std::istringstream lines(reply);
  // The last EXISTS line counts: a server may report new mail again within the reply.
  for (std::string line; std::getline(lines, line);)
    if (int found = ExistsOnLine(line); found >= 0) count = found;
  return count;
}

ImapSession::~ImapSession() { WaitUntilFinished(); }

int ImapSession::IsEndOfMessage(std::string_view chunk) const {
  size_t at = chunk.find("A654 OK");
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

ImapReplyLimits ImapSession::Limits() const {
  ImapReplyLimits limits;
  limits.maxLine = kMaxLine;
  limits.maxLiteral = config_.maxMessageBytes;
  return limits;
}

ImapSession::Reply ImapSession::Command(const std::string& tag, const std::string& command,
                                        std::string* text, std::string* taggedLine) {
  std::lock_guard lock(exchangeMutex_);
  ImapReplyReader reader(tag, Limits());
  Wire wire = Send(command) ? Read(reader) : Wire::Lost;
  if (wire != Wire::Ok) {
    EndAtOnce(wire == Wire::TooLong ? reader.Why() : LostWhy());
    return Reply::Lost;
  }
  if (text) *text = std::move(reader.Text());
  if (taggedLine) *taggedLine = reader.TaggedLine();
  return reader.TaggedOk() ? Reply::Ok : Reply::Refused;
}

// Before any credential (RFC 3501 section 6.2.1). No greeting follows the handshake, and
// what the server advertised before it no longer counts.
bool ImapSession::StartTls() {
  Reply reply = Command("a000", "a000 STARTTLS\r\n");
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Refused) {
    EndAtOnce("server does not offer STARTTLS");
    return false;
  }
  literalPlus_ = false;
  return UpgradeToTls();
}

// A refusal with a response code of RFC 5530 that means "try again later".
static bool IsTemporaryRefusal(const std::string& taggedLine) {
  for (const char* code : {"[UNAVAILABLE]", "[INUSE]"})
    if (taggedLine.find(code) != std::string::npos) return true;
  return false;
}

int ImapSession::Login() {
  std::lock_guard lock(exchangeMutex_);
  std::string greeting;
  if (ReadLine(&greeting) != Wire::Ok) {
    EndAtOnce(LostWhy());
    return kLoginNoConnection;
  }
  if (greeting.compare(0, 4, "* OK") != 0) {
    SetStatus("Server is busy");
    return kLoginServerBusy;
  }
  SetActive(true);
  literalPlus_ = Upper(greeting).find("LITERAL+") != std::string::npos;
  if (config_.connectionSecurity == 1 && !StartTls()) return kLoginNoConnection;
  if (config_.password.empty() && !AskCredentials()) {
    SetStatus("Password is not given, can't continue");
    return kLoginNoPassword;
  }
  std::string tagged;
  Reply reply = SendLogin(&tagged);
  if (reply == Reply::Lost) return kLoginNoConnection;
  if (reply == Reply::Refused && IsTemporaryRefusal(tagged)) {
    // "Not now" (RFC 5530), not "wrong password": no box, the next check tries again.
    SetStatus("Server refuses connection at current time, try again later");
    return kLoginServerBusy;
  }
  if (reply == Reply::Refused) {
    if (services_.person)
      services_.person->ShowMessage(kLoginFailedText, kLoginFailedCaption, MessageIcon::Error);
    SetStatus("Faild due to incorrect user name or password");
    return kLoginRefused;
  }
  return kLoginOk;
}

// LOGIN with both fields as IMAP strings; a synchronising literal waits for the server's
// "+" before its bytes go out (RFC 3501 section 7.5).
ImapSession::Reply ImapSession::SendLogin(std::string* taggedLine) {
  ImapCommandPieces command =
      BuildImapCommand("a001", "LOGIN", {config_.userName, config_.password}, literalPlus_);
  for (size_t i = 0; i + 1 < command.pieces.size(); ++i) {
    ImapReplyReader reader("a001", Limits(), /*stopAtContinuation=*/true);
    Wire wire = Send(command.pieces[i]) ? Read(reader) : Wire::Lost;
    if (wire != Wire::Ok) {
      EndAtOnce(wire == Wire::TooLong ? reader.Why() : LostWhy());
      return Reply::Lost;
    }
    if (!reader.Continuation()) return Reply::Refused;
  }
  return Command("a001", command.pieces.back(), nullptr, taggedLine);
}

int ImapSession::LoginAndCount() {
  nextFetch_ = 1;
  fetchedAhead_.clear();
  if (Login() != kLoginOk) return -1;
  std::string reply;
  if (Command("A142", "A142 SELECT INBOX\r\n", &reply) == Reply::Lost) return -1;
  int count = ExistsCount(reply);
  if (count < 0) {
    SendClose();
    SetStatus("Connection fail for unknown reasons");
    MarkFailed();
    return 1;
  }
  SetMessageCount(count);
  if (count == 0) {
    SendClose();
    SetStatus("No new mails");
    return 1;
  }
  return FetchMessage();
}

// The reply is read so the expunge has happened before the connection is closed; true
// when it was the tagged OK.
bool ImapSession::SendClose() {
  std::lock_guard lock(exchangeMutex_);
  bool closed = false;
  if (Send("A341 CLOSE\r\n")) {
    ImapReplyReader reader("A341", Limits());
    closed = Read(reader) == Wire::Ok && reader.TaggedOk();
  }
  SetActive(false);
  return closed;
}

void ImapSession::KeepAlive() { Command("a002", "a002 NOOP\r\n"); }

void ImapSession::QuitIfActive() {
  if (!Active()) return;
  SendClose();
  SetStatus("Ending connection to server");
}

void ImapSession::SayGoodbye() { Command("a004", "a004 LOGOUT\r\n"); }

void ImapSession::ProcessBatch() {
  {
    std::lock_guard lock(keepAliveMutex_);
    batchDone_ = false;
  }
  std::thread ticker([this] {
    const auto period = std::chrono::milliseconds(config_.keepAlivePeriodMs);
    std::unique_lock lock(keepAliveMutex_);
    while (!keepAliveStop_.wait_for(lock, period, [this] { return batchDone_; })) {
      lock.unlock();
      KeepAlive();
      lock.lock();
    }
  });
  MailboxSession::ProcessBatch();
  {
    std::lock_guard lock(keepAliveMutex_);
    batchDone_ = true;
  }
  keepAliveStop_.notify_all();
  ticker.join();
}

}  // namespace engine
