#include "mailfilter/engine/pop3/pop3_protocol.h"

#include "mailfilter/engine/pop3/pop3_session.h"

namespace engine {
namespace {

constexpr std::string_view kEndLine = ".\r\n";

// A line of the reply that starts with "." had one more put in front of it by the server.
std::string Unstuff(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  for (size_t at = 0; at < body.size();) {
    if (body[at] == '.') ++at;
    size_t end = body.find('\n', at);
    end = end == std::string_view::npos ? body.size() : end + 1;
    text.append(body.substr(at, end - at));
    at = end;
  }
  return text;
}

// The message inside a RETR reply: without the "+OK" line and the closing "." line, with
// the dot-stuffing of RFC 1939 section 3 undone. A reply with no stuffed line, as most
// are, stays a view into reply, so it is written out without another copy of its bytes.
bool MessageText(std::string_view reply, int64_t, std::string* owned, std::string_view* text) {
  size_t firstLineEnd = reply.find('\n');
  if (firstLineEnd == std::string_view::npos) return false;
  std::string_view rest = reply.substr(firstLineEnd + 1);
  if (rest.size() < kEndLine.size() || !rest.ends_with(kEndLine)) return false;
  rest.remove_suffix(kEndLine.size());
  // The end line starts a line of its own: at the very start or after an LF.
  if (!rest.empty() && rest.back() != '\n') return false;
  if (rest.starts_with('.') || rest.find("\n.") != std::string_view::npos) {
    *owned = Unstuff(rest);
    *text = *owned;
  } else {
    *text = rest;
  }
  return true;
}

std::unique_ptr<MailboxSession> MakeSession(SessionConfig config, SessionServices services) {
  return std::make_unique<Pop3Session>(std::move(config), std::move(services));
}

const Protocol kPop3{
    .name = "POP3",
    .optionName = "pop3",
    .fileLetter = 'P',
    .defaultPort = 110,
    .tlsPort = 995,
    .portSetting = &store::FilterSettings::pop3Port,
    .messageText = MessageText,
    .makeSession = MakeSession,
    // RFC 1939 has no command that takes a message in.
    .appendToInbox = nullptr,
};

}  // namespace

const Protocol& Pop3Protocol() { return kPop3; }

}  // namespace engine
