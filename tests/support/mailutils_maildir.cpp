// The mailbox side of MailutilsServer: delivering into and reading the users' maildir
// INBOX directly, as a local delivery agent would.
#include "tests/support/maildir.h"
#include "tests/support/mailutils_server.h"

namespace testsupport {
namespace {

// mailutils serves a file of CR LF lines as an empty message, so files hold LF lines
// and the server adds the CR on the wire.
std::string WithLfLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

std::string MailutilsServer::Inbox(const std::string& user) const {
  return dir_ + "/home/" + user + "/INBOX";
}

// The server numbers messages in the order of their names.
void MailutilsServer::Deliver(const std::string& user, const std::string& rawMessage) {
  delivery_.Deliver(Inbox(user), WithLfLineEnds(rawMessage));
}

std::vector<std::string> MailutilsServer::Messages(const std::string& user) const {
  return MaildirTexts(Inbox(user));
}

std::vector<std::string> MailutilsServer::MessageFlags(const std::string& user) const {
  return MaildirFlags(Inbox(user));
}

void MailutilsServer::ClearMailbox(const std::string& user) { ClearMaildir(Inbox(user)); }

}  // namespace testsupport
