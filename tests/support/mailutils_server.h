// A private GNU mailutils pop3d and imap4d on 127.0.0.1, the second, independent server the
// engine is tested against, so the client does not lean on one server's habits. Each
// daemon listens on a plain port that also offers STLS / STARTTLS and on an implicit-TLS
// port, all free ports found at start, with a certificate for "localhost" signed by the
// test CA (tests/support/test_ca.h).
//
//   auto server = MailutilsServer::Start({{"alice", "secret"}}, &error);
//   ASSERT_TRUE(server) << error;
//   server->Deliver("alice", "Subject: hi\r\n\r\nbody\r\n");
//   ... log in as MailutilsServer::LoginName("alice") ("alice@localhost") ...
//   EXPECT_EQ(server->Messages("alice").size(), 1u);
//
// Needs root: the daemons switch to the mail group at start ("error setting mail group:
// Operation not permitted" otherwise), and their sessions run as the account the password
// file names, here the test's own.
//
// How it differs from Dovecot, as seen from a client: users are virtual-domain users and
// log in with the domain part; RETR answers a bare "+OK" without an octet count; once a
// client has asked for UIDL, pop3d writes an "X-UIDL:" header into the messages (on the
// wire and in the files); a POP3 session locks its mailbox, and a second login to it gets
// "-ERR [IN-USE] Mailbox in use"; a wrong password is answered at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/maildir.h"

namespace testsupport {

class DaemonWatchdog;

bool MailutilsAvailable();  // both pop3d and imap4d are installed

class MailutilsServer {
 public:
  struct User {
    // The password must not hold ":" (a passwd(5) field) nor begin with "-" (it is
    // hashed by "openssl passwd").
    std::string name, password;
  };

  // nullptr + *error on failure.
  static std::unique_ptr<MailutilsServer> Start(const std::vector<User>& users, std::string* error);
  ~MailutilsServer();  // stops both daemons and waits, removes the folder
  MailutilsServer(const MailutilsServer&) = delete;
  MailutilsServer& operator=(const MailutilsServer&) = delete;

  // Virtual-domain users are known only with their domain; a bare "alice" is refused.
  static std::string LoginName(const std::string& user) { return user + "@localhost"; }

  int Pop3Port() const { return pop3Port_; }  // plain, STLS on request
  int ImapPort() const { return imapPort_; }  // plain, STARTTLS on request
  int Pop3sPort() const { return pop3sPort_; }
  int ImapsPort() const { return imapsPort_; }
  std::string CaFile() const;  // trust this (SSL_CERT_FILE, see TrustTestCa)

  // Maildir delivery (tmp -> new), with the line ends turned into LF: mailutils serves a
  // file of CR LF lines as an empty message. Messages get numbers in delivery order.
  void Deliver(const std::string& user, const std::string& rawMessage);
  // Text of every message in new/ and cur/, in delivery order, as the files hold it now
  // (LF line ends; an "X-UIDL:" header once pop3d has been asked for UIDL).
  std::vector<std::string> Messages(const std::string& user) const;
  // Maildir info flags per message ("S" seen, "T" deleted, "" none), same order.
  std::vector<std::string> MessageFlags(const std::string& user) const;
  void ClearMailbox(const std::string& user);
  std::string LogText() const;

 private:
  MailutilsServer();
  bool Prepare(const std::vector<User>& users, std::string* error);
  bool AddUser(const User& user, std::string* passwdLines, std::string* error);
  bool Launch(std::string* error);
  bool LaunchOnce(const std::vector<int>& ports, bool* portTaken, std::string* error);
  void Stop();
  std::string Inbox(const std::string& user) const;

  std::string dir_;
  int pop3Port_ = 0, imapPort_ = 0, pop3sPort_ = 0, imapsPort_ = 0;
  pid_t pop3d_ = -1, imap4d_ = -1;
  std::unique_ptr<DaemonWatchdog> watchdog_;  // stops them should the test die first
  MaildirDelivery delivery_;
};

}  // namespace testsupport
