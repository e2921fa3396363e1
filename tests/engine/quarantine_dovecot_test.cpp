// The quarantine against a real Dovecot: what the check deletes is first kept byte for
// byte, a restore puts it back unread, and a copy that cannot be written keeps the
// message on the server.
#include <gtest/gtest.h>

#include <filesystem>

#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/imap/imap_append.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace engine {
namespace {

using testsupport::DovecotServer;

// Lines that start with "." travel dot-stuffed over POP3; a lone "." must not end it.
std::string Message(int n) {
  return "From: spam" + std::to_string(n) + "@example.com\r\nSubject: offer " + std::to_string(n) +
         "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\n\r\n.starts with a dot\r\n.\r\n"
         "..two\r\nlast line\r\n";
}

// Dovecot keeps an APPENDed message with LF line ends (its mail_save_crlf default) and
// serves it with CR LF again; compared in the form it is served in.
std::string ServedForm(std::string stored) {
  if (stored.find('\r') != std::string::npos) return stored;
  std::string served;
  for (char c : stored) served += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return served;
}

class QuarantineDovecotTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::TrustTestCa(); }

  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    testsupport::IsolateEnvironment(dir.Path());
    app.installPath = dir.Path();
    app.workingSettings.securityLevel = store::kVeryHigh;  // every stranger is deleted
    std::string error;
    server = DovecotServer::Start({{"alice", "secret"}}, &error);
    ASSERT_NE(server, nullptr) << error;
  }

  SessionConfig Config(char kind) const {
    SessionConfig config;
    config.protocol = &engine::ProtocolForLetter(kind);
    config.accountName = "Home";
    config.host = "localhost";
    config.userName = "alice";
    config.password = "secret";
    config.port = kind == 'P' ? server->Pop3Port() : server->ImapPort();
    config.timeoutMs = 5000;
    return config;
  }

  // One check of the mailbox with the real batch and the quarantine gate.
  MailboxSession& Check(char kind) {
    SessionConfig config = Config(kind);
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    services.beforeDeleteAll = MakeQuarantineBatchGate(app, config);
    session = MakeSession(config, services);
    testsupport::RunToEnd(*session);
    return *session;
  }

  std::vector<std::string> Copies() const {
    store::QuarantineStore store(dir.Path());
    std::vector<std::string> copies;
    for (const store::QuarantineEntry& entry : store.List()) {
      std::string bytes;
      store.ReadCopy(entry, &bytes, nullptr);
      copies.push_back(bytes);
    }
    return copies;
  }

  testsupport::TempDir dir;
  store::AppState app;
  testsupport::ScriptedPerson person;
  CycleState cycle;
  AppBatchProcessor batch{app, cycle, person};
  std::unique_ptr<DovecotServer> server;
  std::unique_ptr<MailboxSession> session;
};

TEST_F(QuarantineDovecotTest, DeletedMessagesAreKeptByteForByte) {
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    server->ClearMailbox("alice");
    std::filesystem::remove_all(dir.File("Quarantine"));
    server->Deliver("alice", Message(1));
    server->Deliver("alice", Message(2));
    const std::vector<std::string> onServer = server->Messages("alice");

    Check(kind);
    EXPECT_TRUE(server->Messages("alice").empty()) << session->Status();
    EXPECT_EQ(Copies(), onServer);
    for (const store::QuarantineEntry& entry : store::QuarantineStore(dir.Path()).List()) {
      EXPECT_EQ(entry.record.reason.substr(0, 5), "23004");
      EXPECT_EQ(entry.source.kind, kind);
    }
  }
}

TEST_F(QuarantineDovecotTest, RestoreByAppendBringsTheBytesBackUnseen) {
  server->Deliver("alice", Message(1));
  const std::string original = server->Messages("alice").at(0);
  Check('I');
  ASSERT_TRUE(server->Messages("alice").empty()) << session->Status();
  ASSERT_EQ(Copies().size(), 1u);

  AppendOutcome outcome = AppendToInbox(Config('I'), Copies()[0], person);
  ASSERT_TRUE(outcome.appended) << outcome.status;
  std::vector<std::string> back = server->Messages("alice");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(ServedForm(back[0]), original);
  EXPECT_EQ(server->MessageFlags("alice"), std::vector<std::string>{""});
}

TEST_F(QuarantineDovecotTest, RestoreReportsARefusedLogin) {
  SessionConfig config = Config('I');
  config.password = "wrong";
  AppendOutcome outcome = AppendToInbox(config, Message(1), person);
  EXPECT_FALSE(outcome.appended);
  EXPECT_EQ(outcome.status, "Faild due to incorrect user name or password");
  EXPECT_TRUE(server->Messages("alice").empty());
}

TEST_F(QuarantineDovecotTest, UnwritableQuarantineKeepsTheMessageOnTheServer) {
  testsupport::WriteFile(dir.File("Quarantine"), "in the way");
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    server->ClearMailbox("alice");
    server->Deliver("alice", Message(1));
    Check(kind);
    EXPECT_EQ(server->Messages("alice").size(), 1u);
    const std::string status = session->Status();
    EXPECT_NE(status.find("Message 1 skipped: kept: no copy for the quarantine"), std::string::npos)
        << status;
    EXPECT_NE(status.find("in the way"), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace engine
