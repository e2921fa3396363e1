// The engine's connection against a real Dovecot started for the test: plain POP3 and
// IMAP, implicit TLS and STARTTLS with the certificate verified, and the mailbox helpers
// the session tests rely on (delivery order, flags, clearing).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "mailfilter/engine/connection.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/test_ca.h"

namespace {

using engine::Connection;
using engine::ConnectTcp;
using engine::ReceiveStatus;
using engine::TlsMode;
using testsupport::DovecotServer;

constexpr int kTimeoutMs = 5000;

std::string ReadUntil(Connection& connection, const std::string& until) {
  std::string text;
  char buffer[1000];
  while (text.find(until) == std::string::npos) {
    engine::ReceiveResult r = connection.Receive(buffer, sizeof buffer, kTimeoutMs);
    if (r.status != ReceiveStatus::Data) break;
    text.append(buffer, r.length);
  }
  return text;
}

// Sends one command and returns the reply up to and including `until`.
std::string Ask(Connection& connection, const std::string& command, const std::string& until) {
  EXPECT_TRUE(connection.Send(command)) << command;
  return ReadUntil(connection, until);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class DovecotSmoke : public testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::TrustTestCa(); }

  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = DovecotServer::Start({{"alice", "secret"}, {"bob", "hunter2"}}, &error);
    ASSERT_NE(server, nullptr) << error;
  }

  std::unique_ptr<Connection> Connect(int port, TlsMode tls) {
    std::string error;
    auto connection = ConnectTcp("localhost", port, kTimeoutMs, tls, &error);
    EXPECT_NE(connection, nullptr) << error;
    return connection;
  }

  std::unique_ptr<DovecotServer> server;
};

TEST_F(DovecotSmoke, Pop3ServesDeliveredMessagesInDeliveryOrder) {
  // Delivered faster than the clock ticks, the server must still number them in order.
  constexpr int kCount = 12;
  for (int i = 1; i <= kCount; ++i)
    server->Deliver("alice", "Subject: number " + std::to_string(i) + "\r\n\r\nbody\r\n");
  server->Deliver("alice", "Subject: dotted\n\n.starts with a dot\n");
  auto pop = Connect(server->Pop3Port(), TlsMode::None);
  ASSERT_NE(pop, nullptr);
  EXPECT_TRUE(StartsWith(ReadUntil(*pop, "\r\n"), "+OK"));
  EXPECT_TRUE(StartsWith(Ask(*pop, "USER alice\r\n", "\r\n"), "+OK"));
  EXPECT_EQ(Ask(*pop, "PASS secret\r\n", "\r\n"), "+OK Logged in.\r\n");
  EXPECT_TRUE(StartsWith(Ask(*pop, "STAT\r\n", "\r\n"), "+OK 13 "));
  for (int i = 1; i <= kCount; ++i) {
    std::string text = Ask(*pop, "RETR " + std::to_string(i) + "\r\n", "\r\n.\r\n");
    EXPECT_NE(text.find("Subject: number " + std::to_string(i) + "\r\n\r\nbody\r\n.\r\n"),
              std::string::npos)
        << text;
  }
  std::string dotted = Ask(*pop, "RETR 13\r\n", "\r\n.\r\n");
  EXPECT_NE(dotted.find("\r\n..starts with a dot\r\n"), std::string::npos) << dotted;
  EXPECT_TRUE(StartsWith(Ask(*pop, "QUIT\r\n", "\r\n"), "+OK"));
  pop->Close();

  std::vector<std::string> messages = server->Messages("alice");
  ASSERT_EQ(messages.size(), 13u);
  EXPECT_EQ(messages[0], "Subject: number 1\r\n\r\nbody\r\n");
  EXPECT_EQ(messages[11], "Subject: number 12\r\n\r\nbody\r\n");
  EXPECT_EQ(server->MessageFlags("alice"), std::vector<std::string>(13, "S"));  // RETR marks seen
  EXPECT_TRUE(server->Messages("bob").empty());
  server->ClearMailbox("alice");
  EXPECT_TRUE(server->Messages("alice").empty());
}

TEST_F(DovecotSmoke, ImapsLoginWithVerifiedCertificateAndDeletedFlag) {
  server->Deliver("bob", "Subject: spam\r\n\r\nbuy now\r\n");
  server->Deliver("bob", "Subject: friend\r\n\r\nhello\r\n");
  auto imap = Connect(server->ImapsPort(), TlsMode::Implicit);
  ASSERT_NE(imap, nullptr);
  EXPECT_TRUE(StartsWith(ReadUntil(*imap, "\r\n"), "* OK"));
  EXPECT_NE(Ask(*imap, "a001 LOGIN bob hunter2\r\n", "a001 ").find("a001 OK"), std::string::npos);
  EXPECT_NE(Ask(*imap, "A142 SELECT INBOX\r\n", "A142 OK").find("* 2 EXISTS"), std::string::npos);
  EXPECT_NE(Ask(*imap, "A003 STORE 1 FLAGS (\\Deleted)\r\n", "A003 ").find("A003 OK"),
            std::string::npos);
  EXPECT_NE(Ask(*imap, "a002 LOGOUT\r\n", "a002 ").find("a002 OK"), std::string::npos);
  imap->Close();
  // Without CLOSE or EXPUNGE the message stays, carrying the maildir "T" flag.
  std::vector<std::string> flags = server->MessageFlags("bob");
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_NE(flags[0].find('T'), std::string::npos) << flags[0];
  EXPECT_EQ(flags[1].find('T'), std::string::npos) << flags[1];
}

struct Upgrade {
  const char* name;
  int (DovecotServer::*port)() const;
  const char* command;
  const char* login;
  const char* loggedIn;
};

TEST_F(DovecotSmoke, StartTlsOnBothPlainPorts) {
  const Upgrade upgrades[] = {
      {"POP3 STLS", &DovecotServer::Pop3Port, "STLS\r\n", "USER alice\r\n", "+OK"},
      {"IMAP STARTTLS", &DovecotServer::ImapPort, "a STARTTLS\r\n", "a001 LOGIN alice secret\r\n",
       "a001 OK"},
  };
  for (const Upgrade& upgrade : upgrades) {
    SCOPED_TRACE(upgrade.name);
    auto connection = Connect(((*server).*upgrade.port)(), TlsMode::None);
    ASSERT_NE(connection, nullptr);
    ReadUntil(*connection, "\r\n");
    // Both answer with one line, and nothing may follow it before the handshake.
    std::string reply = Ask(*connection, upgrade.command, "\r\n");
    EXPECT_NE(reply.find("OK"), std::string::npos) << reply;
    std::string why;
    ASSERT_TRUE(connection->StartTls("localhost", &why)) << why;
    EXPECT_NE(Ask(*connection, upgrade.login, "\r\n").find(upgrade.loggedIn), std::string::npos);
  }
}

TEST_F(DovecotSmoke, WrongPasswordOverPop3sDoesNotSlowTheNextLogin) {
  using Clock = std::chrono::steady_clock;
  auto Login = [&](const std::string& password) {
    auto pop = Connect(server->Pop3sPort(), TlsMode::Implicit);
    if (pop == nullptr) return std::string();
    ReadUntil(*pop, "\r\n");
    Ask(*pop, "USER alice\r\n", "\r\n");
    return Ask(*pop, "PASS " + password + "\r\n", "\r\n");
  };
  auto start = Clock::now();
  EXPECT_EQ(Login("wrong"), "-ERR [AUTH] Authentication failed.\r\n");
  EXPECT_EQ(Login("secret"), "+OK Logged in.\r\n");
  // Dovecot's default penalty would hold the second login for seconds.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

}  // namespace
