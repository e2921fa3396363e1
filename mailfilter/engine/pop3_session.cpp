#include "mailfilter/engine/pop3_session.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace engine {
namespace {

constexpr const char* kLoginFailedText =
    "Can't login at this time\r\nServer refuses connection or invalid password";
constexpr const char* kLoginFailedCaption = "Login Faild";

// A typed or stored password may carry the line end of the field it came from; the first
// CR and the first LF go, as they always have.
void RemoveFirstLineBreaks(std::string& text) {
  if (size_t cr = text.find('\r'); cr != std::string::npos) text.erase(cr, 1);
  if (size_t lf = text.find('\n'); lf != std::string::npos) text.erase(lf, 1);
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

bool IsOk(const std::string& line) { return line.rfind("+OK", 0) == 0; }

// "+OK 3 1234": the count after the first four characters, 0 when there is no number.
int CountFromStat(const std::string& line) {
  if (line.size() <= 4) return 0;
  long long count = std::strtoll(line.c_str() + 4, nullptr, 10);
  if (count < 0) return 0;
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

}  // namespace

Pop3Session::~Pop3Session() { WaitUntilFinished(); }

int Pop3Session::IsEndOfMessage(std::string_view chunk) const {
  size_t end = FindPop3EndMarker({}, chunk);
  return end == std::string_view::npos ? -1 : static_cast<int>(end - 4);
}

Pop3Session::Reply Pop3Session::Command(const std::string& command, std::string* line) {
  std::lock_guard lock(exchangeMutex_);
  std::string reply;
  if (!Send(command) || ReadLine(&reply) != Wire::Ok) {
    EndAtOnce(LostWhy());
    return Reply::Lost;
  }
  bool ok = IsOk(reply);
  if (line) *line = std::move(reply);
  return ok ? Reply::Ok : Reply::Refused;
}

// After the greeting and before any credential (RFC 2595 section 4). The server sends no
// new greeting after the handshake.
bool Pop3Session::StartTls() {
  Reply reply = Command("STLS\r\n");
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Refused) {
    EndAtOnce("server does not offer STARTTLS");
    return false;
  }
  return UpgradeToTls();
}

// A refusal with one of the response codes of RFC 3206 that mean "try again later".
static bool IsTemporaryRefusal(const std::string& line) {
  for (const char* code : {"[IN-USE]", "[LOGIN-DELAY]", "[SYS/TEMP]"})
    if (line.find(code) != std::string::npos) return true;
  return false;
}

int Pop3Session::Login() {
  std::lock_guard lock(exchangeMutex_);
  std::string greeting;
  if (ReadLine(&greeting) != Wire::Ok) {
    EndAtOnce(LostWhy());
    return kLoginNoConnection;
  }
  if (!IsOk(greeting)) {
    SetStatus("Server is busy");
    return kLoginServerBusy;
  }
  SetActive(true);
  if (config_.connectionSecurity == 1 && !StartTls()) return kLoginNoConnection;
  if (config_.mechanism != SaslMechanism::Password) {
    // RFC 5034 AUTH; the token goes with the command when the line allows it.
    int result = TokenLogin(SaslProtocol::Pop3, true);
    if (result == kLoginRefused || result == kLoginServerBusy) SendQuit();
    return result;
  }
  if (config_.password.empty() && !AskCredentials()) {
    SetStatus("Password is not given, can't continue");
    return kLoginNoPassword;
  }
  for (bool first = true;; first = false) {
    if (!first && !AskCredentials()) {
      SetStatus("Faild due to incorrect user name or password");
      return kLoginRefused;
    }
    bool retry = false;
    int result = SendCredentials(&retry);
    if (!retry) return result;
  }
}

// USER and PASS with the current values. *retryWithPrompt: the user name was refused.
int Pop3Session::SendCredentials(bool* retryWithPrompt) {
  RemoveFirstLineBreaks(config_.password);
  // A line break left in an argument would end the command early and start another.
  if (HasLineBreak(config_.userName) || HasLineBreak(config_.password)) {
    SetStatus("User name or password holds a line break, can't continue");
    return kLoginRefused;
  }
  Reply reply = Command("USER " + config_.userName + "\r\n");
  if (reply == Reply::Lost) return kLoginNoConnection;
  if (reply == Reply::Refused) {
    *retryWithPrompt = true;
    return kLoginRefused;
  }
  std::string passReply;
  reply = Command("PASS " + config_.password + "\r\n", &passReply);
  if (reply == Reply::Lost) return kLoginNoConnection;
  if (reply == Reply::Refused && IsTemporaryRefusal(passReply)) {
    // The password may well be right: the server only says "not now" (RFC 3206), e.g.
    // while another client holds the maildrop. No box, and the next check tries again.
    SetStatus("Server refuses connection at current time, try again later");
    SendQuit();
    return kLoginServerBusy;
  }
  if (reply == Reply::Refused) {
    if (services_.person)
      services_.person->ShowMessage(kLoginFailedText, kLoginFailedCaption, MessageIcon::Error);
    SetStatus("Faild due to incorrect user name or password");
    SendQuit();
    return kLoginRefused;
  }
  return kLoginOk;
}

int Pop3Session::LoginAndCount() {
  ForgetRetrs();
  if (Login() != kLoginOk) return -1;
  std::string line;
  Reply reply = Command("STAT\r\n", &line);
  // A lost connection ends the session without Quit: POP3 deletes nothing without it.
  if (reply == Reply::Lost) return -1;
  if (reply == Reply::Ok) SetMessageCount(CountFromStat(line));
  if (reply == Reply::Refused || MessageCount() == 0) {
    SendQuit();
    SetStatus("No new mails");
    return 1;
  }
  return FetchMessage();
}

// The reply is read so the server has taken the command before the connection is closed;
// true when it was "+OK".
bool Pop3Session::SendQuit() {
  std::lock_guard lock(exchangeMutex_);
  bool confirmed = false;
  if (Send("Quit\r\n")) {
    std::string reply;
    confirmed = ReadLine(&reply) == Wire::Ok && IsOk(reply);
  }
  SetActive(false);
  return confirmed;
}

void Pop3Session::KeepAlive() { Command("NOOP\r\n"); }

void Pop3Session::QuitIfActive() {
  if (Active()) SendQuit();
}

void Pop3Session::SayGoodbye() { SendQuit(); }

}  // namespace engine
