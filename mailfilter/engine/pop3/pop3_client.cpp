#include "mailfilter/engine/pop3/pop3_client.h"

#include <climits>
#include <cstdlib>

namespace engine {
namespace {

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
// A message has an octet at least, so the count is never believed past the size the
// line gives, nor past kMaxMessages.
int CountFromStat(const std::string& line, int maxMessages) {
  if (line.size() <= 4) return 0;
  char* end = nullptr;
  long long count = std::strtoll(line.c_str() + 4, &end, 10);
  if (count < 0) return 0;
  if (end && *end == ' ') {
    const long long size = std::strtoll(end + 1, nullptr, 10);
    if (size >= 0 && count > size) count = size;
  }
  return count > maxMessages ? maxMessages : static_cast<int>(count);
}

// A refusal with one of the response codes of RFC 3206 that mean "try again later".
bool IsTemporaryRefusal(const std::string& line) {
  for (const char* code : {"[IN-USE]", "[LOGIN-DELAY]", "[SYS/TEMP]"})
    if (line.find(code) != std::string::npos) return true;
  return false;
}

}  // namespace

Pop3Client::Reply Pop3Client::Command(const std::string& command, std::string* line) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  std::string reply;
  if (!conversation_.Send(command) || conversation_.ReadLine(&reply) != Conversation::Wire::Ok) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return Reply::Lost;
  }
  bool ok = IsOk(reply);
  if (line) *line = std::move(reply);
  return ok ? Reply::Ok : Reply::Refused;
}

Pop3Client::Reply Pop3Client::Stat(int* count) {
  std::string line;
  Reply reply = Command("STAT\r\n", &line);
  if (reply == Reply::Ok) *count = CountFromStat(line, kMaxMessages);
  return reply;
}

bool Pop3Client::Quit() {
  std::lock_guard lock(conversation_.ExchangeMutex());
  bool confirmed = false;
  if (conversation_.Send("Quit\r\n")) {
    std::string reply;
    confirmed = conversation_.ReadLine(&reply) == Conversation::Wire::Ok && IsOk(reply);
  }
  conversation_.SetActive(false);
  return confirmed;
}

void Pop3Client::QuitUnanswered() {
  std::lock_guard lock(conversation_.ExchangeMutex());
  conversation_.Send("Quit\r\n");
  conversation_.SetActive(false);
}

ProtocolClient::Answer Pop3Client::ReadGreeting() {
  std::string greeting;
  if (conversation_.ReadLine(&greeting) != Conversation::Wire::Ok) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return Answer::Lost;
  }
  tlsStarted_ = false;
  loginCapaAsked_ = false;
  return IsOk(greeting) ? Answer::Ok : Answer::Refused;
}

ProtocolClient::Answer Pop3Client::AskForTls() {
  switch (Command("STLS\r\n")) {
    case Reply::Ok:
      tlsStarted_ = true;
      return Answer::Ok;
    case Reply::Refused:
      return Answer::Refused;
    case Reply::Lost:
      break;
  }
  return Answer::Lost;
}

// CAPA is valid before the login as after it, and the two lists may differ (RFC 2449
// section 5): this one is asked once, on the connection the credentials go over (STLS makes
// what was said before it void, and no STLS may follow UTF8). A server that refuses it
// offers nothing before the login.
ProtocolClient::Answer Pop3Client::LearnCapabilities() {
  if (loginCapaAsked_) return Answer::Ok;
  if (conversation_.Config().security == ConnectionSecurity::StartTls && !tlsStarted_)
    return Answer::Ok;
  loginCapaAsked_ = true;
  const Reply capa = Capa();
  if (capa == Reply::Lost) return Answer::Lost;
  if (capa == Reply::Ok && offered_.utf8 && AskForUtf8() == Reply::Lost) return Answer::Lost;
  return Answer::Ok;
}

// A server with UTF8 sends a message with raw UTF-8 headers to a client that did not ask
// only as a stand-in, and the filter would judge the stand-in.
Pop3Client::Reply Pop3Client::AskForUtf8() {
  const Reply reply = Command("UTF8\r\n");
  if (reply == Reply::Refused)
    conversation_.AddNote(
        "The server refused UTF-8 mode: a message with UTF-8 headers may be judged by the "
        "stand-in the server sends in its place");
  return reply;
}

// USER and PASS with the current values.
ProtocolClient::CredentialsAnswer Pop3Client::SendCredentials() {
  std::string& userName = conversation_.UserName();
  std::string& password = conversation_.Password();
  RemoveFirstLineBreaks(password);
  // A line break left in an argument would end the command early and start another.
  if (HasLineBreak(userName) || HasLineBreak(password)) return CredentialsAnswer::Unusable;
  std::string userReply;
  Reply reply = Command("USER " + userName + "\r\n", &userReply);
  if (reply == Reply::Lost) return CredentialsAnswer::Lost;
  if (reply == Reply::Refused)
    return RefusalAsksForTls(userReply) ? CredentialsAnswer::NeedsTls
                                        : CredentialsAnswer::UserRefused;
  std::string passReply;
  reply = Command("PASS " + password + "\r\n", &passReply);
  if (reply == Reply::Lost) return CredentialsAnswer::Lost;
  if (reply == Reply::Refused && RefusalAsksForTls(passReply)) return CredentialsAnswer::NeedsTls;
  if (reply == Reply::Refused)
    return IsTemporaryRefusal(passReply) ? CredentialsAnswer::NotNow : CredentialsAnswer::Refused;
  return CredentialsAnswer::Accepted;
}

}  // namespace engine
