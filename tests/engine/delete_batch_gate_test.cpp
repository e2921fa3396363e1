// The gate asked once for the whole deletion pass: before the first DELE or STORE leaves,
// with every message judged spam; a message it refuses stays on the server and is named
// in the status, the others go as they would without it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace engine
