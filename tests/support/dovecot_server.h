// A private Dovecot on 127.0.0.1 that a test starts and stops itself: POP3, IMAP, POP3S,
// IMAPS and STARTTLS on free ports, a certificate for "localhost" signed by the test CA
// (tests/support/test_ca.h), maildir mailboxes the test fills and inspects directly.
//
//   auto server = DovecotServer::Start({{"alice", "secret"}}, &error);
//   ASSERT_TRUE(server) << error;
//   server->Deliver("alice", "Subject: hi\r\n\r\nbody\r\n");
//   ... talk to 127.0.0.1:server->Pop3Port() ...
//   EXPECT_EQ(server->Messages("alice").size(), 1u);
//
// Works as root (mail owned by a "vmail" system account, created when missing) and as an
// ordinary user (every Dovecot process runs as that user, without chroot).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/maildir.h"

namespace testsupport {

bool DovecotAvailable();  // the dovecot binary is installed

class DovecotServer {
 public:
  struct User {
    std::string name, password;
  };

  // Starts a private Dovecot on 127.0.0.1 (free ports found at start), POP3, IMAP, POP3S,
  // IMAPS, STARTTLS, with a server certificate for "localhost" signed by the test CA.
  // nullptr + *error on failure.
  static std::unique_ptr<DovecotServer> Start(const std::vector<User>& users, std::string* error);
  // The same, also taking OAuth 2.0 bearer tokens (XOAUTH2, OAUTHBEARER) that the
  // introspection address (a TokenProvider's) says are active for the user.
  static std::unique_ptr<DovecotServer> StartWithOauth2(const std::vector<User>& users,
                                                        const std::string& introspectionUrl,
                                                        std::string* error);
  // The same, advertising imapCapability as its IMAP capabilities after the login (the
  // greeting's list too): a server without an extension, as far as the client can tell.
  static std::unique_ptr<DovecotServer> StartAdvertising(const std::vector<User>& users,
                                                         const std::string& imapCapability,
                                                         std::string* error);
  ~DovecotServer();  // stops it and waits, removes the folder
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  int Pop3Port() const { return pop3Port_; }
  int ImapPort() const { return imapPort_; }
  int Pop3sPort() const { return pop3sPort_; }
  int ImapsPort() const { return imapsPort_; }
  std::string CaFile() const;  // trust this (SSL_CERT_FILE, see TrustTestCa) to verify the server

  // Maildir delivery (tmp -> new), owned by the mail account; the server sees it at once.
  // Messages get numbers in delivery order. Returns the name it was delivered under.
  std::string Deliver(const std::string& user, const std::string& rawMessage);
  // The names of the messages there are, in delivery order.
  std::vector<std::string> MessageNames(const std::string& user) const;
  // Another mail program expunges the message delivered as name (its file is removed);
  // false when there is none.
  bool RemoveMessage(const std::string& user, const std::string& name);
  // Raw text of every message in new/ and cur/, in delivery order.
  std::vector<std::string> Messages(const std::string& user) const;
  // Maildir info flags per message ("S" seen, "T" deleted, "" none), same order.
  std::vector<std::string> MessageFlags(const std::string& user) const;
  std::string LogText() const;
  void ClearMailbox(const std::string& user);

 private:
  DovecotServer() = default;
  bool Prepare(const std::vector<User>& users, std::string* error);
  bool MakeMailbox(const std::string& user, std::string* error);
  bool Launch(std::string* error);
  bool WaitReady(std::string* error);
  void Stop();
  std::string Maildir(const std::string& user) const;

  std::string dir_;
  bool asRoot_ = false;
  uid_t mailUid_ = 0;
  gid_t mailGid_ = 0;
  std::string internalUser_, internalGroup_;
  std::string oauth2IntrospectionUrl_;
  std::string imapCapability_;
  int pop3Port_ = 0, imapPort_ = 0, pop3sPort_ = 0, imapsPort_ = 0;
  pid_t master_ = -1;
  MaildirDelivery delivery_;
};

}  // namespace testsupport
