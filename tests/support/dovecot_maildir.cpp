// The mailbox side of DovecotServer: delivering into and reading the users' maildirs
// directly, as a local delivery agent would.
#include "tests/support/dovecot_server.h"
#include "tests/support/maildir.h"

namespace testsupport {

std::string DovecotServer::Maildir(const std::string& user) const {
  return dir_ + "/mail/" + user + "/Maildir";
}

// Dovecot numbers new mail by the time stamp at the front of the file name.
std::string DovecotServer::Deliver(const std::string& user, const std::string& rawMessage) {
  return delivery_.Deliver(Maildir(user), rawMessage, /*setOwner=*/true, mailUid_, mailGid_);
}

std::vector<std::string> DovecotServer::Messages(const std::string& user) const {
  return MaildirTexts(Maildir(user));
}

std::vector<std::string> DovecotServer::MessageFlags(const std::string& user) const {
  return MaildirFlags(Maildir(user));
}

std::vector<std::string> DovecotServer::MessageNames(const std::string& user) const {
  return MaildirNames(Maildir(user));
}

bool DovecotServer::RemoveMessage(const std::string& user, const std::string& name) {
  return RemoveMaildirMessage(Maildir(user), name);
}

void DovecotServer::ClearMailbox(const std::string& user) { ClearMaildir(Maildir(user)); }

}  // namespace testsupport
