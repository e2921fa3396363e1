#include "mailfilter/engine/imap/imap_client.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "mailfilter/engine/imap/imap_quote.h"

namespace engine {
namespace {

using Wire = Conversation::Wire;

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

// A refusal with a response code of RFC 5530 that means "try again later".
bool IsTemporaryRefusal(const std::string& taggedLine) {
  for (const char* code : {"[UNAVAILABLE]", "[INUSE]"})
    if (taggedLine.find(code) != std::string::npos) return true;
  return false;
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

ImapReplyLimits ImapClient::Limits() const {
  ImapReplyLimits limits;
  limits.maxLine = Conversation::kMaxLine;
  limits.maxLiteral = conversation_.Config().maxMessageBytes;
  return limits;
}

ImapClient::Reply ImapClient::Command(const std::string& tag, const std::string& command,
                                      std::string* text, std::string* taggedLine) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  const ImapReplyLimits limits = Limits();
  ImapReplyReader reader(tag, limits);
  Wire wire = conversation_.Send(command)
                  ? conversation_.Read(reader, conversation_.ReplyDeadline(limits.maxText))
                  : Wire::Lost;
  if (wire != Wire::Ok) {
    conversation_.EndAtOnce(wire == Wire::TooLong ? reader.Why() : conversation_.LostWhy());
    return Reply::Lost;
  }
  if (text) *text = std::move(reader.Text());
  if (taggedLine) *taggedLine = reader.TaggedLine();
  return reader.TaggedOk() ? Reply::Ok : Reply::Refused;
}

ProtocolClient::Answer ImapClient::ReadGreeting() {
  std::string greeting;
  if (conversation_.ReadLine(&greeting) != Wire::Ok) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return Answer::Lost;
  }
  if (greeting.compare(0, 4, "* OK") != 0) return Answer::Refused;
  loginOffers_ = GreetingCapabilities(greeting);
  tlsStarted_ = false;
  return Answer::Ok;
}

// What the server advertised before the handshake no longer counts after it.
ProtocolClient::Answer ImapClient::AskForTls() {
  switch (Command("a000", "a000 STARTTLS\r\n")) {
    case Reply::Ok:
      loginOffers_ = {};
      tlsStarted_ = true;
      return Answer::Ok;
    case Reply::Refused:
      return Answer::Refused;
    case Reply::Lost:
      break;
  }
  return Answer::Lost;
}

// A greeting without its capabilities leaves the client not knowing whether the server
// takes LOGIN at all (RFC 3501 section 6.2.3): it asks right after the greeting, and after
// STARTTLS, which voids what was said before it. A server that refuses CAPABILITY has
// announced nothing, and the login goes ahead as before.
ProtocolClient::Answer ImapClient::LearnCapabilities() {
  if (loginOffers_.known) return Answer::Ok;
  const std::string tag = tlsStarted_ ? "a010" : "a003";
  std::string untagged, tagged;
  const Reply reply = Command(tag, tag + " CAPABILITY\r\n", &untagged, &tagged);
  if (reply == Reply::Lost) return Answer::Lost;
  loginOffers_ = ReplyCapabilities(untagged, tagged);
  loginOffers_.known = true;
  return Answer::Ok;
}

// A server whose capabilities name no AUTH= mechanism at all is given the benefit of the
// doubt; one that names others has said it does not take this one.
bool ImapClient::MechanismOffered(SaslMechanism mechanism) const {
  return loginOffers_.mechanisms.empty() || loginOffers_.Offers(SaslMechanismName(mechanism));
}

// LOGIN with both fields as IMAP strings; a synchronising literal waits for the server's
// "+" before its bytes go out (RFC 3501 section 7.5).
ProtocolClient::CredentialsAnswer ImapClient::SendCredentials() {
  ImapCommandPieces command =
      BuildImapCommand("a001", "LOGIN", {conversation_.UserName(), conversation_.Password()},
                       loginOffers_.literalPlus);
  for (size_t i = 0; i + 1 < command.pieces.size(); ++i) {
    ImapReplyReader reader("a001", Limits(), /*stopAtContinuation=*/true);
    Wire wire = conversation_.Send(command.pieces[i]) ? conversation_.Read(reader) : Wire::Lost;
    if (wire != Wire::Ok) {
      conversation_.EndAtOnce(wire == Wire::TooLong ? reader.Why() : conversation_.LostWhy());
      return CredentialsAnswer::Lost;
    }
    if (!reader.Continuation())
      return RefusalAsksForTls(reader.TaggedLine()) ? CredentialsAnswer::NeedsTls
                                                    : CredentialsAnswer::Refused;
  }
  std::string tagged;
  switch (Command("a001", command.pieces.back(), nullptr, &tagged)) {
    case Reply::Ok:
      return CredentialsAnswer::Accepted;
    case Reply::Refused:
      if (RefusalAsksForTls(tagged)) return CredentialsAnswer::NeedsTls;
      return IsTemporaryRefusal(tagged) ? CredentialsAnswer::NotNow : CredentialsAnswer::Refused;
    case Reply::Lost:
      break;
  }
  return CredentialsAnswer::Lost;
}

bool ImapClient::Close() {
  std::lock_guard lock(conversation_.ExchangeMutex());
  bool closed = false;
  if (conversation_.Send("A341 CLOSE\r\n")) {
    ImapReplyReader reader("A341", Limits());
    closed = conversation_.Read(reader) == Wire::Ok && reader.TaggedOk();
  }
  conversation_.SetActive(false);
  return closed;
}

namespace {

bool Refused(const ImapReplyReader& reader, std::string* why) {
  std::string line = reader.TaggedLine();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  *why = "the server refused the message: " + line;
  return false;
}

// "[APPENDUID 38505 3955]" in a tagged OK (RFC 4315 section 3): the UIDVALIDITY and UID.
void ReadAppendUid(const std::string& line, std::string* uid, std::string* uidValidity) {
  static constexpr std::string_view kCode = "[APPENDUID ";
  const size_t at = line.find(kCode);
  if (at == std::string::npos) return;
  size_t from = at + kCode.size();
  auto number = [&line, &from] {
    const size_t start = from;
    while (from < line.size() && line[from] >= '0' && line[from] <= '9') ++from;
    return line.substr(start, from - start);
  };
  std::string validity = number();
  if (validity.empty() || from >= line.size() || line[from] != ' ') return;
  ++from;
  std::string appended = number();
  if (appended.empty() || from >= line.size() || line[from] != ']') return;
  if (uid) *uid = std::move(appended);
  if (uidValidity) *uidValidity = std::move(validity);
}

}  // namespace

// With a synchronising literal: the message goes out only after the server's "+", so a
// server that refuses it (too large, over quota) says so before the bytes.
bool ImapClient::AppendToInbox(std::string_view message, std::string* why, std::string* uid,
                               std::string* uidValidity) {
  Conversation& c = conversation_;
  std::lock_guard lock(c.ExchangeMutex());
  auto exchange = [&c](const std::string& bytes, ImapReplyReader& reader) {
    return c.Send(bytes) && c.Read(reader) == Wire::Ok;
  };
  auto lost = [&c, why] {
    *why = "the server did not answer the APPEND (" + c.LostWhy() + ")";
    c.EndAtOnce(c.LostWhy());
    return false;
  };
  ImapReplyReader ready("a005", {}, /*stopAtContinuation=*/true);
  if (!exchange("a005 APPEND INBOX () {" + std::to_string(message.size()) + "}\r\n", ready))
    return lost();
  if (!ready.Continuation()) return Refused(ready, why);
  ImapReplyReader done("a005", {});
  if (!exchange(std::string(message) + "\r\n", done)) return lost();
  if (!done.TaggedOk()) return Refused(done, why);
  ReadAppendUid(done.TaggedLine(), uid, uidValidity);
  return true;
}

}  // namespace engine
