// Single mailbox sessions against GNU mailutils, looking at what the batch is handed: the
// shape of this server's replies (RETR's bare "+OK", the FETCH line, its tagged completion
// text), dot-stuffing and literal sizes, a message of several megabytes, and which
// messages the deletion pass removes. A transcript of imap4d's FETCH with FLAGS twice, as
// it answers a FETCH that sets \Seen, checks that the reader does not lean on one layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/engine/mailutils_suite.h"
#include "tests/support/mailutils_server.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::MailutilsServer;

std::string Message(int n, const std::string& body = "") {
  return "From: a@example.com\r\nSubject: number " + std::to_string(n) + "\r\n\r\nbody " +
         std::to_string(n) + "\r\n.dot line\r\n" + body;
}

class MailutilsSessionTest : public MailutilsSuite {
 protected:
  static void SetUpTestSuite() { StartServer({{"alice", "secret"}}); }

  // Runs one session to its end over a real TCP connection.
  MailboxSession& Run(char kind) {
    SessionConfig config;
    config.protocol = &engine::ProtocolForLetter(kind);
    config.host = "127.0.0.1";
    config.userName = MailutilsServer::LoginName("alice");
    config.password = "secret";
    config.port = kind == 'P' ? server_->Pop3Port() : server_->ImapPort();
    config.timeoutMs = 5000;
    SessionServices services;
    services.person = &person;
    services.batch = &batch;
    session = MakeSession(config, services);
    testsupport::RunToEnd(*session);
    return *session;
  }

  std::vector<std::string> SubjectsLeft() const {
    std::vector<std::string> subjects;
    for (const std::string& raw : server_->Messages("alice")) {
      size_t s = raw.find("Subject: ");
      subjects.push_back(raw.substr(s + 9, raw.find('\n', s) - s - 9));
    }
    return subjects;
  }

  testsupport::ScriptedPerson person;
  testsupport::ScriptedBatch batch;
  std::unique_ptr<MailboxSession> session;
};

TEST_F(MailutilsSessionTest, Pop3HandsOverTheRetrTextAndDeletesOnlyTheSpam) {
  for (int n = 1; n <= 3; ++n) server_->Deliver("alice", Message(n));
  batch.SetVerdicts({kKeep, kDelete, kKeep});
  Run('P');
  const std::vector<FetchedMessage> given = batch.Given();
  ASSERT_EQ(given.size(), 3u) << session->Status();
  const FetchedMessage& first = given[0];
  // pop3d's RETR answers a bare "+OK": the message's size is then the octets that arrived.
  const std::string reply = engine::ReceivedReply(first);
  EXPECT_EQ(reply.rfind("+OK\r\nFrom: a@example.com\r\nSubject: number 1\r\n", 0), 0u) << reply;
  EXPECT_EQ(first.size, static_cast<int64_t>(reply.size() - 5 - 3));
  MessageSummary summary;
  summary.Read(first);
  summary.Parse();
  EXPECT_EQ(summary.Size(), first.size);
  EXPECT_EQ(summary.Subject(), "number 1");
  // The reply is kept as it came, still dot-stuffed, up to the closing "." line; the
  // message itself is not.
  EXPECT_NE(reply.find("\r\n..dot line\r\n"), std::string::npos) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 5), "\r\n.\r\n");
  EXPECT_EQ(first.text.rfind("From: a@example.com\r\n", 0), 0u);
  EXPECT_NE(first.text.find("\r\n.dot line\r\n"), std::string::npos) << first.text;
  EXPECT_EQ(first.handle.sequence, 1);
  EXPECT_EQ(SubjectsLeft(), (std::vector<std::string>{"number 1", "number 3"}));
  EXPECT_TRUE(person.Boxes().empty());
}

TEST_F(MailutilsSessionTest, ImapHandsOverTheFetchTextAndLeavesKeptMailUnread) {
  for (int n = 1; n <= 3; ++n) server_->Deliver("alice", Message(n));
  batch.SetVerdicts({kKeep, kDelete, kKeep});
  MailboxSession& result = Run('I');
  const std::vector<FetchedMessage> given = batch.Given();
  ASSERT_EQ(given.size(), 3u) << result.Status();
  const FetchedMessage& second = given[1];
  const std::string text = Message(2);  // as the server sends it, with CR LF line ends
  EXPECT_EQ(second.size, static_cast<int64_t>(text.size()));
  EXPECT_EQ(second.text, text);
  EXPECT_EQ(second.handle.sequence, 2);
  const std::string reply = engine::ReceivedReply(second);
  EXPECT_EQ(reply.rfind("* 2 FETCH (UID ", 0), 0u) << reply;
  EXPECT_EQ(second.handle.uid, std::to_string(FetchResponseUid(reply)));
  EXPECT_NE(reply.find("BODY[] {" + std::to_string(text.size()) + "}\r\n" + text + ")\r\n"),
            std::string::npos)
      << reply;
  EXPECT_EQ(reply.substr(reply.size() - 27), "F2 OK UID FETCH Completed\r\n");
  EXPECT_EQ(result.Status(), "Operations ended closing connection & logging out");
  EXPECT_EQ(SubjectsLeft(), (std::vector<std::string>{"number 1", "number 3"}));
  EXPECT_EQ(server_->MessageFlags("alice"), (std::vector<std::string>{"", ""}));
}

// The readers take a message in many receives; the server here splits it its own way.
TEST_F(MailutilsSessionTest, AMessageOfSeveralMegabytesArrivesWhole) {
  std::string big;
  for (int line = 0; line < 40000; ++line)
    big += "line " + std::to_string(line) + " of a long message, padded out to length\r\n";
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    server_->ClearMailbox("alice");
    server_->Deliver("alice", Message(1, big));
    batch.SetVerdicts({kDelete});
    Run(kind);
    std::vector<FetchedMessage> given = batch.Given();
    ASSERT_EQ(given.size(), 1u) << session->Status();
    EXPECT_NE(engine::ReceivedReply(given[0]).find("line 39999 of a long message"),
              std::string::npos);
    if (kind == 'I') {
      EXPECT_EQ(given[0].size, static_cast<int64_t>(Message(1, big).size()));
    }
    EXPECT_TRUE(server_->Messages("alice").empty());
  }
}

// imap4d answers a FETCH that sets \Seen with the old and the new flags in one response.
TEST(MailutilsTranscript, AFetchResponseWithFlagsTwiceGivesTheLiteral) {
  testsupport::SessionRig rig('I');
  rig.script->Transcript(R"(
    S: * OK IMAP4rev1
    C: a003 CAPABILITY
    S: * CAPABILITY IMAP4rev1
    S: a003 OK
    C: a001 LOGIN "bob" "secret"
    S: a001 OK LOGIN Completed
    C: a006 CAPABILITY
    S: * CAPABILITY IMAP4rev1 NAMESPACE ID IDLE LITERAL+ UNSELECT
    S: a006 OK CAPABILITY Completed
    C: A142 SELECT INBOX
    S: * 1 EXISTS
    S: * 1 RECENT
    S: * OK [UIDVALIDITY 1798076052] UID validity status
    S: * OK [UIDNEXT 2] Predicted next uid
    S: * OK [UNSEEN 1] first unseen message
    S: * FLAGS (\Answered \Flagged \Deleted \Seen \Draft)
    S: * OK [PERMANENTFLAGS (\Answered \Flagged \Deleted \Seen \Draft)] Permanent flags
    S: A142 OK [READ-WRITE] SELECT Completed
    C: A143 UID SEARCH ALL
    S: * SEARCH 1
    S: A143 OK SEARCH Completed
    C: F1 UID FETCH 1 (UID FLAGS BODY.PEEK[])
  )");
  rig.script->Server("* 1 FETCH (UID 1 FLAGS (\\Recent) FLAGS (\\Seen) BODY[] {21}\r\n", 7)
      .Server("Subject: hi\r\n\r\nbody\r\n)\r\nF1 OK UID FETCH Completed\r\n", 5)
      .Transcript(R"(
    C: a004 LOGOUT
    S: * BYE Session terminating.
    S: a004 OK LOGOUT Completed
  )");
  rig.batch.SetVerdicts({kKeep});
  rig.Run();
  EXPECT_TRUE(rig.Played());
  const std::vector<FetchedMessage> given = rig.batch.Given();
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].size, 21);
  EXPECT_NE(engine::ReceivedReply(given[0]).find("{21}\r\nSubject: hi\r\n\r\nbody\r\n)"),
            std::string::npos);
}

}  // namespace
}  // namespace engine
