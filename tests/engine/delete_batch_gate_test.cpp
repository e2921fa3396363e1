// The gate asked once for the whole deletion pass: before the first DELE or STORE leaves,
// with every message judged spam; a message it refuses stays on the server and is named
// in the status, the others go as they would without it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::SessionRig;

const std::string kPop3[] = {"+OK\r\nSubject: one\r\n\r\nhi\r\n.\r\n",
                             "+OK\r\nSubject: two\r\n\r\nho\r\n.\r\n",
                             "+OK\r\nSubject: three\r\n\r\nhu\r\n.\r\n"};

std::string ImapFetch(int n) {
  const std::string body = "Subject: " + std::to_string(n) + "\r\n\r\nx\r\n";
  return "* " + std::to_string(n) + " FETCH (UID " + std::to_string(n) + " FLAGS () BODY[] {" +
         std::to_string(body.size()) + "}\r\n" + body + ")\r\nF" + std::to_string(n) + " OK\r\n";
}

// What the gate was asked, and what the client had sent by then.
struct Asked {
  std::vector<size_t> indexes;
  std::string sentBefore;
  int calls = 0;
};

// Refuses the first candidate, lets the others go.
DeleteBatchGate RefusingTheFirst(SessionRig& rig, Asked* asked) {
  return [&rig, asked](const std::vector<DeleteCandidate>& candidates) {
    ++asked->calls;
    asked->sentBefore = rig.script->Sent();
    std::vector<DeleteAnswer> answers;
    for (const DeleteCandidate& c : candidates) {
      asked->indexes.push_back(c.batchIndex);
      EXPECT_EQ(c.record, nullptr);  // the scripted batch keeps no records
      answers.push_back({!answers.empty(), answers.empty() ? "quarantine full" : ""});
    }
    return answers;
  };
}

TEST(DeleteBatchGateTest, Pop3AskedOnceBeforeTheFirstDele) {
  SessionRig rig('P');
  Asked asked;
  rig.beforeDeleteAll = RefusingTheFirst(rig, &asked);
  rig.batch.SetVerdicts({kDelete, kKeep, kDelete});
  rig.script->Transcript(
      "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: +OK\nS: "
      "USER\nS: .\nC: STAT\nS: +OK 3 9");
  for (int n = 1; n <= 3; ++n) {
    rig.script->Client("RETR " + std::to_string(n) + "\r\n");
    rig.script->Server(kPop3[n - 1]);
  }
  rig.script->Transcript("C: DELE 3\nS: +OK\nC: Quit\nS: +OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(asked.calls, 1);
  EXPECT_EQ(asked.indexes, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(asked.sentBefore.find("DELE"), std::string::npos);
  EXPECT_NE(session.Status().find("Message 1 skipped: kept: quarantine full"), std::string::npos)
      << session.Status();
}

TEST(DeleteBatchGateTest, ImapAskedOnceBeforeTheFirstStore) {
  SessionRig rig('I');
  Asked asked;
  rig.beforeDeleteAll = RefusingTheFirst(rig, &asked);
  rig.batch.SetVerdicts({kKeep, kDelete, kDelete});
  rig.script->Transcript(
      "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
      "\"secret\"\nS: a001 OK\nC: a006 CAPABILITY\nS: a006 OK\n"
      "C: A142 SELECT INBOX\nS: * 3 EXISTS\nS: A142 OK\nC: A143 UID SEARCH ALL\n"
      "S: * SEARCH 1 2 3\nS: A143 OK");
  for (int n = 1; n <= 3; ++n) {
    const std::string number = std::to_string(n);
    rig.script->Client("F" + number + " UID FETCH " + number + " (UID FLAGS BODY.PEEK[])\r\n");
    rig.script->Server(ImapFetch(n));
  }
  rig.script->Transcript(
      "C: S1 UID STORE 3 +FLAGS (\\Deleted)\nS: S1 OK\nC: A341 CLOSE\nS: A341 OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(asked.calls, 1);
  EXPECT_EQ(asked.indexes, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(asked.sentBefore.find("STORE"), std::string::npos);
  EXPECT_NE(session.Status().find("Message 2 skipped: kept: quarantine full"), std::string::npos)
      << session.Status();
}

// A gate that answers one copy at a time: each DELE goes out once its message's copy is
// answered for and before the next is, and a refused copy keeps only its own message.
TEST(DeleteBatchGateTest, Pop3DeletesEachMessageOnceItsCopyIsAnswered) {
  SessionRig rig('P');
  rig.batch.SetVerdicts({kDelete, kDelete, kDelete});
  std::vector<std::string> sentBefore;
  bool overlapped = true;
  rig.deleteGroups = [&](const std::vector<DeleteCandidate>& candidates,
                         const DeleteAnswersReport& report) {
    for (size_t k = 0; k < candidates.size(); ++k) {
      sentBefore.push_back(rig.script->Sent());
      const bool refused = k == 1;
      report(k, {DeleteAnswer{!refused, refused ? "quarantine full" : ""}});
      if (refused || k + 1 == candidates.size()) continue;
      const std::string dele = "DELE " + std::to_string(k + 1) + "\r\n";
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (rig.script->Sent().find(dele) == std::string::npos &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      overlapped = overlapped && rig.script->Sent().find(dele) != std::string::npos;
    }
  };
  rig.script->Transcript(
      "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: +OK\nS: "
      "USER\nS: .\nC: STAT\nS: +OK 3 9");
  for (int n = 1; n <= 3; ++n) {
    rig.script->Client("RETR " + std::to_string(n) + "\r\n");
    rig.script->Server(kPop3[n - 1]);
  }
  rig.script->Transcript("C: DELE 1\nS: +OK\nC: DELE 3\nS: +OK\nC: Quit\nS: +OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  ASSERT_EQ(sentBefore.size(), 3u);
  for (size_t k = 0; k < 3; ++k)
    for (size_t n = k + 1; n <= 3; ++n)
      EXPECT_EQ(sentBefore[k].find("DELE " + std::to_string(n)), std::string::npos)
          << "message " << n << " deleted before its copy was answered for";
  EXPECT_TRUE(overlapped) << "a DELE waited for the copies after it";
  EXPECT_NE(session.Status().find("Message 2 skipped: kept: quarantine full"), std::string::npos)
      << session.Status();
  EXPECT_EQ(session.LastTally().deleted, 2u);
}

}  // namespace
}  // namespace engine
