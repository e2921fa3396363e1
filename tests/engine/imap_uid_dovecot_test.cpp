// The check by UID against a real Dovecot on loopback, beside another client of the same
// mailbox: one that expunges a message while the batch waits (so every sequence number
// after it shifts), and one that flagged a message \Deleted without expunging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/engine/other_imap_client.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::DovecotServer;

std::string Message(int n) {
  return "From: a@example.com\r\nSubject: number " + std::to_string(n) + "\r\n\r\nbody " +
         std::to_string(n) + "\r\n";
}

// Another mail program on the same mailbox.
class OtherClient : public OtherImapClient {
 public:
  explicit OtherClient(int port) : OtherImapClient(port, "alice", "secret") {}
};

class ImapUidDovecotTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    server = DovecotServer::Start({{"alice", "secret"}}, &error);
    ASSERT_NE(server, nullptr) << error;
    for (int n = 1; n <= 3; ++n) server->Deliver("alice", Message(n));
  }

  std::unique_ptr<MailboxSession> Make(bool dryRun) {
    SessionConfig config;
    config.protocol = &ProtocolForLetter('I');
    config.host = "127.0.0.1";
    config.userName = "alice";
    config.password = "secret";
    config.port = server->ImapPort();
    config.timeoutMs = 5000;
    config.keepAlivePeriodMs = 50;
    config.dryRun = dryRun;
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    services.beforeDeleteAll = [this](const std::vector<DeleteCandidate>& candidates) {
      std::vector<DeleteAnswer> answers;
      for (const DeleteCandidate& candidate : candidates) {
        deleting.push_back(candidate.message->text);
        answers.push_back({true, ""});
      }
      return answers;
    };
    return MakeSession(config, services);
  }

  std::vector<std::string> SubjectsLeft() const {
    std::vector<std::string> subjects;
    for (const std::string& text : server->Messages("alice")) {
      const size_t at = text.find("Subject: ");
      subjects.push_back(text.substr(at + 9, text.find('\r', at) - at - 9));
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  std::unique_ptr<DovecotServer> server;
  testsupport::ScriptedPerson person;
  testsupport::ScriptedBatch batch;
  std::vector<std::string> deleting;  // the texts the deletion gate was shown
};

// Message 2 is spam. While the batch waits (as for an unanswered New User prompt, with
// the keep-alive NOOP telling the session of the expunge), another client expunges
// message 1, so the spam is message 1 now and the friend's mail message 2: the STORE
// must still mark the spam, and the copy the gate is shown is the spam's.
TEST_F(ImapUidDovecotTest, ExpungeByAnotherClientWhileTheBatchWaitsDeletesTheRightMessage) {
  batch.SetVerdicts({kKeep, kDelete, kKeep});
  batch.HoldUntilReleased();
  auto session = Make(/*dryRun=*/false);
  ASSERT_TRUE(session->Connect());
  session->StartStep();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (batch.Calls() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    OtherClient other(server->ImapPort());
    other.Ask("STORE 1 +FLAGS (\\Deleted)");
    other.Ask("EXPUNGE");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a NOOP or two
  batch.Release();
  session->WaitUntilFinished();
  EXPECT_FALSE(session->Failed()) << session->Status();
  EXPECT_EQ(SubjectsLeft(), std::vector<std::string>{"number 3"});
  ASSERT_EQ(deleting.size(), 1u);
  EXPECT_EQ(deleting[0], Message(2));
  EXPECT_EQ(session->LastTally().deleted, 1u);
}

// A message another mail program flagged \Deleted but did not expunge stays: the dry run
// opens the mailbox read-only and expunges nothing, and a real check expunges only what
// it marked itself (UID EXPUNGE; Dovecot has UIDPLUS).
TEST_F(ImapUidDovecotTest, MessageFlaggedDeletedElsewhereSurvivesTheDryRunAndTheCheck) {
  {
    OtherClient other(server->ImapPort());
    other.Ask("STORE 1 +FLAGS (\\Deleted)");
  }
  batch.SetVerdicts({kKeep, kKeep, kDelete});
  auto dry = Make(/*dryRun=*/true);
  testsupport::RunToEnd(*dry);
  EXPECT_FALSE(dry->Failed()) << dry->Status();
  EXPECT_EQ(SubjectsLeft(), (std::vector<std::string>{"number 1", "number 2", "number 3"}));
  EXPECT_TRUE(deleting.empty());

  auto check = Make(/*dryRun=*/false);
  testsupport::RunToEnd(*check);
  EXPECT_FALSE(check->Failed()) << check->Status();
  EXPECT_EQ(SubjectsLeft(), (std::vector<std::string>{"number 1", "number 2"}));
  EXPECT_EQ(check->LastTally().deleted, 1u);
}

}  // namespace
}  // namespace engine
