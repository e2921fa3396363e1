// Whole IMAP sessions against a real Dovecot on loopback: what stays (and stays unread),
// credentials that need quoting or a literal, a message of several megabytes, STARTTLS,
// TLS and the keep-alive.
#include <gtest/gtest.h>

#include <thread>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/test_ca.h"

namespace engine {
namespace {

using testsupport::DovecotServer;

const char kOddPassword[] = "pa ss \"q\" \\x";
const char kEightBitPassword[] = "p\xC3\xA4ssw\xC3\xB6rd";

class ImapDovecotTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::TrustTestCa(); }

  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = DovecotServer::Start(
        {{"alice", "secret"}, {"carol", kOddPassword}, {"dave", kEightBitPassword}}, &error);
    ASSERT_NE(server, nullptr) << error;
  }

  std::unique_ptr<MailboxSession> Make(const std::string& user, const std::string& password,
                                       int port, int security = 0) {
    SessionConfig config;
    config.protocol = &engine::ProtocolForLetter('I');
    config.host = "localhost";
    config.userName = user;
    config.password = password;
    config.port = port;
    config.security = SecurityFromSetting(security);
    config.timeoutMs = 5000;
    config.keepAlivePeriodMs = keepAliveMs;
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    return MakeSession(config, services);
  }

  MailboxSession& Run(const std::string& user, const std::string& password, int port,
                      int security = 0) {
    session = Make(user, password, port, security);
    testsupport::RunToEnd(*session);
    return *session;
  }

  std::unique_ptr<DovecotServer> server;
  int keepAliveMs = 300000;
  testsupport::ScriptedPerson person;
  testsupport::ScriptedBatch batch;
  std::unique_ptr<MailboxSession> session;
};

std::string Message(int n) {
  return "From: a@example.com\r\nSubject: number " + std::to_string(n) +
         "\r\n\r\nA654 OK inside the body\r\n";
}

TEST_F(ImapDovecotTest, SpamIsExpungedAndKeptMailStaysUnread) {
  for (int n = 1; n <= 3; ++n) server->Deliver("alice", Message(n));
  batch.SetVerdicts({kKeep, kDelete, kKeep});
  MailboxSession& result = Run("alice", "secret", server->ImapPort());
  EXPECT_EQ(result.Status(), "Operations ended closing connection & logging out");
  std::vector<FetchedMessage> given = batch.Given();
  ASSERT_EQ(given.size(), 3u);
  const FetchedMessage& first = given[0];
  EXPECT_EQ(first.size, static_cast<int64_t>(Message(1).size()));
  EXPECT_NE(engine::ReceivedReply(first).find("A654 OK inside the body"), std::string::npos);
  EXPECT_EQ(engine::ReceivedReply(first).rfind("* 1 FETCH", 0), 0u);
  std::vector<std::string> left = server->Messages("alice");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NE(left[0].find("number 1"), std::string::npos);
  EXPECT_NE(left[1].find("number 3"), std::string::npos);
  for (const std::string& flags : server->MessageFlags("alice"))
    EXPECT_EQ(flags.find('S'), std::string::npos) << flags;
}

// Past the first messages the download and the deletion name sets of UIDs: each message
// still reads as its own exchange, tag included, and only the spam goes.
TEST_F(ImapDovecotTest, AMailboxFetchedAndFlaggedBySetsReadsMessageByMessage) {
  constexpr int kMessages = 90;
  std::vector<uint8_t> verdicts;
  for (int n = 1; n <= kMessages; ++n) {
    server->Deliver("alice", Message(n));
    verdicts.push_back(n % 3 == 0 ? kDelete : kKeep);
  }
  batch.SetVerdicts(verdicts);
  MailboxSession& result = Run("alice", "secret", server->ImapPort());
  EXPECT_EQ(result.Status(), "Operations ended closing connection & logging out");
  const std::vector<FetchedMessage> given = batch.Given();
  ASSERT_EQ(given.size(), static_cast<size_t>(kMessages));
  for (int n = 1; n <= kMessages; ++n) {
    SCOPED_TRACE(n);
    const FetchedMessage& message = given[static_cast<size_t>(n) - 1];
    EXPECT_EQ(message.text, Message(n));
    const std::string reply = engine::ReceivedReply(message);
    EXPECT_EQ(reply.rfind("* " + std::to_string(n) + " FETCH (", 0), 0u) << reply;
    EXPECT_EQ(message.handle.uid, std::to_string(FetchResponseUid(reply)));
    const std::string end = ")\r\nF" + std::to_string(n) + " OK ";
    EXPECT_NE(reply.find(end, reply.size() - 80), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n"));
    EXPECT_EQ(reply.find("\r\nF", reply.find(end) + 3), std::string::npos) << reply;
  }
  const std::vector<std::string> left = server->Messages("alice");
  ASSERT_EQ(left.size(), static_cast<size_t>(kMessages - kMessages / 3));
  for (size_t i = 0; i < left.size(); ++i) {
    const int n = static_cast<int>(i / 2 * 3 + i % 2 + 1);  // 1, 2, 4, 5, 7, ...
    EXPECT_NE(left[i].find("number " + std::to_string(n) + "\r\n"), std::string::npos) << i;
  }
}

TEST_F(ImapDovecotTest, PasswordsThatNeedQuotingOrALiteralLogIn) {
  for (const char* user : {"carol", "dave"}) {
    const char* password = std::string(user) == "carol" ? kOddPassword : kEightBitPassword;
    auto login = Make(user, password, server->ImapPort());
    ASSERT_TRUE(login->Connect());
    EXPECT_EQ(login->Login(), LoginResult::Ok) << user << ": " << login->Status();
  }
}

TEST_F(ImapDovecotTest, WrongPasswordNeverSelects) {
  MailboxSession& result = Run("alice", "wrong", server->ImapPort());
  EXPECT_EQ(result.Status(), "Faild due to incorrect user name or password");
  EXPECT_EQ(person.Boxes().size(), 1u);
  EXPECT_EQ(batch.Calls(), 0);
}

TEST_F(ImapDovecotTest, MessageOfSeveralMegabytes) {
  std::string big = "Subject: big\r\n\r\n";
  for (int i = 0; i < 60000; ++i) big += "line " + std::to_string(i) + " of a long message\r\n";
  server->Deliver("alice", big);
  Run("alice", "secret", server->ImapPort());
  ASSERT_EQ(batch.Given().size(), 1u) << session->Status();
  EXPECT_EQ(batch.Given()[0].size, static_cast<int64_t>(big.size()));
  EXPECT_NE(engine::ReceivedReply(batch.Given()[0]).find(big), std::string::npos);
}

TEST_F(ImapDovecotTest, StartTlsAndImplicitTls) {
  server->Deliver("alice", Message(1));
  Run("alice", "secret", server->ImapPort(), 1);
  EXPECT_EQ(batch.Given().size(), 1u) << session->Status();
  Run("alice", "secret", server->ImapsPort(), 2);
  EXPECT_EQ(batch.Calls(), 2) << session->Status();
}

TEST_F(ImapDovecotTest, KeepAliveWhileTheBatchWaitsThenDeletes) {
  server->Deliver("alice", Message(1));
  keepAliveMs = 50;
  batch.SetVerdicts({kDelete});
  batch.HoldUntilReleased();
  session = Make("alice", "secret", server->ImapPort());
  ASSERT_TRUE(session->Connect());
  session->StartStep();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  batch.Release();
  session->WaitUntilFinished();
  EXPECT_EQ(session->Status(), "Operations ended closing connection & logging out");
  EXPECT_TRUE(server->Messages("alice").empty());
}

}  // namespace
}  // namespace engine
