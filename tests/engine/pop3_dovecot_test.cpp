// Whole POP3 sessions against a real Dovecot on loopback: what stays on the server,
// credentials with spaces and quotes, a message of several megabytes, STARTTLS and TLS.
#include <gtest/gtest.h>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/test_ca.h"

namespace engine {
namespace {

using testsupport::DovecotServer;

const char kOddPassword[] = "pa ss \"q\" \\x";

class Pop3DovecotTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::TrustTestCa(); }

  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = DovecotServer::Start({{"alice", "secret"}, {"carol", kOddPassword}}, &error);
    ASSERT_NE(server, nullptr) << error;
  }

  // Runs one session to its end over a real TCP connection.
  MailboxSession& Run(const std::string& user, const std::string& password, int port,
                      int security = 0) {
    config.protocol = &engine::ProtocolForLetter('P');
    config.host = "localhost";  // the name the test certificate is made for
    config.userName = user;
    config.password = password;
    config.port = port;
    config.security = SecurityFromSetting(security);
    config.timeoutMs = 5000;
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    session = MakeSession(config, services);
    testsupport::RunToEnd(*session);
    return *session;
  }

  std::unique_ptr<DovecotServer> server;
  SessionConfig config;
  testsupport::ScriptedPerson person;
  testsupport::ScriptedBatch batch;
  std::unique_ptr<MailboxSession> session;
};

std::string Message(int n) {
  return "From: a@example.com\r\nSubject: number " + std::to_string(n) + "\r\n\r\nbody " +
         std::to_string(n) + "\r\n.dot line\r\n";
}

TEST_F(Pop3DovecotTest, SpamIsDeletedAndTheRestStays) {
  for (int n = 1; n <= 3; ++n) server->Deliver("alice", Message(n));
  batch.SetVerdicts({kKeep, kDelete, kKeep});
  Run("alice", "secret", server->Pop3Port());
  ASSERT_EQ(batch.Given().size(), 3u) << session->Status();
  EXPECT_NE(engine::ReceivedReply(batch.Given()[1]).find("Subject: number 2"), std::string::npos);
  EXPECT_EQ(engine::ReceivedReply(batch.Given()[0]).rfind("+OK", 0), 0u);
  EXPECT_EQ(engine::ReceivedReply(batch.Given()[0])
                .substr(engine::ReceivedReply(batch.Given()[0]).size() - 5),
            "\r\n.\r\n");
  std::vector<std::string> left = server->Messages("alice");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NE(left[0].find("number 1"), std::string::npos);
  EXPECT_NE(left[1].find("number 3"), std::string::npos);
}

TEST_F(Pop3DovecotTest, PasswordWithSpacesAndQuotesLogsIn) {
  MailboxSession& result = Run("carol", kOddPassword, server->Pop3Port());
  EXPECT_EQ(result.Status(), "No new mails");
  EXPECT_TRUE(person.Boxes().empty());
}

TEST_F(Pop3DovecotTest, WrongPasswordShowsTheBoxAndStops) {
  MailboxSession& result = Run("alice", "wrong", server->Pop3Port());
  EXPECT_EQ(result.Status(), "Faild due to incorrect user name or password");
  EXPECT_EQ(person.Boxes().size(), 1u);
  EXPECT_EQ(batch.Calls(), 0);
}

TEST_F(Pop3DovecotTest, MessageOfSeveralMegabytes) {
  std::string big = "Subject: big\r\n\r\n";
  for (int i = 0; i < 60000; ++i) big += "line " + std::to_string(i) + " of a long message\r\n";
  server->Deliver("alice", big);
  batch.SetVerdicts({kDelete});
  Run("alice", "secret", server->Pop3Port());
  ASSERT_EQ(batch.Given().size(), 1u) << session->Status();
  EXPECT_GT(engine::ReceivedReply(batch.Given()[0]).size(), big.size());
  EXPECT_NE(engine::ReceivedReply(batch.Given()[0]).find("line 59999 of"), std::string::npos);
  EXPECT_TRUE(server->Messages("alice").empty());
}

TEST_F(Pop3DovecotTest, StartTlsAndImplicitTls) {
  server->Deliver("alice", Message(1));
  Run("alice", "secret", server->Pop3Port(), 1);
  EXPECT_EQ(batch.Given().size(), 1u) << session->Status();
  Run("alice", "secret", server->Pop3sPort(), 2);
  EXPECT_EQ(batch.Calls(), 2) << session->Status();
  EXPECT_EQ(server->Messages("alice").size(), 1u);
}

}  // namespace
}  // namespace engine
