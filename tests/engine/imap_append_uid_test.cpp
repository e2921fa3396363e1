// The restore's APPEND on servers without UIDPLUS, which name no UID for the message put
// back: the INBOX is examined before the APPEND, and the message is looked for among the
// mail that arrived since; a UID is taken only when exactly one message is the copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfilter/engine/imap/imap_append.h"
#include "mailfilter/engine/protocol.h"
#include "tests/engine/answering_person.h"
#include "tests/support/scripted_peer.h"

namespace engine {
namespace {

using namespace testsupport;

const std::string kHeader =
    "From: ann@example.org\r\nSubject: lunch\r\nMessage-ID: <m1@example.org>\r\n\r\n";
const std::string kCopy = kHeader + "See you at noon.\r\n";
const std::string kOtherHeader = "From: carol@example.com\r\nSubject: plans\r\n\r\n";

std::string HeaderFetch(uint32_t uid, int number, const std::string& header) {
  return "* " + std::to_string(number) + " FETCH (UID " + std::to_string(uid) + " BODY[HEADER] {" +
         std::to_string(header.size()) + "}\r\n" + header + ")\r\na009 OK Fetch completed\r\n";
}

// A server that does not advertise UIDPLUS, up to the end of its APPEND.
std::vector<PeerStep> UpToTheAppend(const std::string& copy, const std::string& capabilities,
                                    const std::string& appendCompleted) {
  return {Send("* OK [CAPABILITY IMAP4rev1] IMAP4rev1 ready\r\n"),
          ExpectPrefix("a001 LOGIN "),
          Send("a001 OK Logged in\r\n"),
          Expect("a006 CAPABILITY\r\n"),
          Send("* CAPABILITY " + capabilities + "\r\na006 OK done\r\n"),
          Expect("A142 EXAMINE INBOX\r\n"),
          Send("* 2 EXISTS\r\n* OK [UIDVALIDITY 77] UIDs valid\r\n"
               "* OK [UIDNEXT 9] Predicted next UID\r\nA142 OK [READ-ONLY] done\r\n"),
          Expect("a005 APPEND INBOX () {" + std::to_string(copy.size()) + "}\r\n"),
          Send("+ go ahead\r\n"),
          Expect(copy + "\r\n"),
          Send("* 3 EXISTS\r\n" + appendCompleted)};
}

SessionConfig PeerConfig(const ScriptedPeer& peer) {
  SessionConfig config;
  config.protocol = &ProtocolForLetter('I');
  config.host = "127.0.0.1";
  config.port = peer.Port();
  config.userName = "bob";
  config.password = "pw";
  config.timeoutMs = 3000;
  return config;
}

struct LookCase {
  const char* name;
  std::string copy;
  std::string search;                // the UID SEARCH the client must send
  std::string found;                 // the server's SEARCH response
  std::vector<std::string> fetches;  // the header FETCHes it must ask for, with their answers
  std::vector<std::string> answers;
  std::string uid;           // the UID the outcome must name; empty: none
  std::string unidentified;  // then a piece of the reason
};

TEST(ImapAppendUidTest, AppendedMessageIsFoundOnlyWhenItIsUnmistakable) {
  const std::string copyWithoutId = kOtherHeader + "Bring the maps.\r\n";
  const std::vector<LookCase> cases = {
      {"one new message with the copy's Message-ID and header",
       kCopy,
       "UID 9:* HEADER Message-ID \"m1@example.org\"",
       "* SEARCH 9\r\n",
       {"9"},
       {HeaderFetch(9, 3, kHeader)},
       "9",
       ""},
      {"two alike copies arrived: either could be it",
       kCopy,
       "UID 9:* HEADER Message-ID \"m1@example.org\"",
       "* SEARCH 9 10\r\n",
       {"9", "10"},
       {HeaderFetch(9, 3, kHeader), HeaderFetch(10, 4, kHeader)},
       "",
       "2 new messages of the INBOX are copies of it"},
      {"the search finds nothing",
       kCopy,
       "UID 9:* HEADER Message-ID \"m1@example.org\"",
       "* SEARCH\r\n",
       {},
       {},
       "",
       "no new message of the INBOX is the one put back"},
      {"the search completed without a SEARCH response",
       kCopy,
       "UID 9:* HEADER Message-ID \"m1@example.org\"",
       "",
       {},
       {},
       "",
       "no new message of the INBOX is the one put back"},
      {"\"9:*\" answered with the older last message only",
       kCopy,
       "UID 9:* HEADER Message-ID \"m1@example.org\"",
       "* SEARCH 8\r\n",
       {},
       {},
       "",
       "no new message"},
      {"same Message-ID, other header lines: not the copy",
       kCopy,
       "UID 9:* HEADER Message-ID \"m1@example.org\"",
       "* SEARCH 9\r\n",
       {"9"},
       {HeaderFetch(9, 3,
                    "From: ann@example.org\r\nSubject: lunch?\r\n"
                    "Message-ID: <m1@example.org>\r\n\r\n")},
       "",
       "no new message"},
      {"no Message-ID: the new messages' headers tell, another client's arrival is not it",
       copyWithoutId,
       "UID 9:*",
       "* SEARCH 9 10\r\n",
       {"9", "10"},
       {HeaderFetch(9, 3, kHeader), HeaderFetch(10, 4, kOtherHeader)},
       "10",
       ""},
      {"a header FETCH refused and the other one matching",
       copyWithoutId,
       "UID 9:*",
       "* SEARCH 9 10\r\n",
       {"9", "10"},
       {"a009 NO gone\r\n", HeaderFetch(10, 4, kOtherHeader)},
       "10",
       ""},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PeerStep> script =
        UpToTheAppend(c.copy, "IMAP4rev1 LITERAL+", "a005 OK Append completed\r\n");
    script.push_back(Expect("A143 UID SEARCH " + c.search + "\r\n"));
    script.push_back(Send(c.found + "A143 OK Search completed\r\n"));
    for (size_t i = 0; i < c.fetches.size(); ++i) {
      script.push_back(Expect("a009 UID FETCH " + c.fetches[i] + " (UID BODY.PEEK[HEADER])\r\n"));
      script.push_back(Send(c.answers[i]));
    }
    script.push_back(Expect("a004 LOGOUT\r\n"));
    script.push_back(Send("* BYE\r\na004 OK Logout completed\r\n"));
    ScriptedPeer peer(script);
    AnsweringPerson person;
    AppendOutcome outcome = AppendToInbox(PeerConfig(peer), c.copy, person);
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_TRUE(peer.Failures().empty()) << peer.Failures().front();
    ASSERT_TRUE(outcome.appended) << outcome.status;
    EXPECT_EQ(outcome.uid, c.uid);
    EXPECT_EQ(outcome.uidValidity, c.uid.empty() ? "" : "77");
    if (c.uid.empty())
      EXPECT_NE(outcome.unidentified.find(c.unidentified), std::string::npos)
          << outcome.unidentified;
    else
      EXPECT_EQ(outcome.unidentified, "");
  }
}

// A server that names the UID although it does not list UIDPLUS is taken at its word:
// nothing is searched.
TEST(ImapAppendUidTest, AppendUidWithoutUidPlusNeedsNoSearch) {
  std::vector<PeerStep> script =
      UpToTheAppend(kCopy, "IMAP4rev1", "a005 OK [APPENDUID 77 9] Append completed\r\n");
  script.push_back(Expect("a004 LOGOUT\r\n"));
  script.push_back(Send("* BYE\r\na004 OK Logout completed\r\n"));
  ScriptedPeer peer(script);
  AnsweringPerson person;
  AppendOutcome outcome = AppendToInbox(PeerConfig(peer), kCopy, person);
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_TRUE(peer.Failures().empty()) << peer.Failures().front();
  EXPECT_EQ(outcome.uid, "9");
  EXPECT_EQ(outcome.uidValidity, "77");
}

// With UIDPLUS the INBOX is not opened; a completion without APPENDUID all the same is
// told as such.
TEST(ImapAppendUidTest, UidPlusServerIsNotSearched) {
  for (const std::string completed :
       {"a005 OK [APPENDUID 77 9] Append completed\r\n", "a005 OK Append completed\r\n"}) {
    ScriptedPeer peer({Send("* OK [CAPABILITY IMAP4rev1] IMAP4rev1 ready\r\n"),
                       ExpectPrefix("a001 LOGIN "), Send("a001 OK Logged in\r\n"),
                       Expect("a006 CAPABILITY\r\n"),
                       Send("* CAPABILITY IMAP4rev1 UIDPLUS\r\na006 OK done\r\n"),
                       ExpectPrefix("a005 APPEND INBOX () {"), Send("+ go ahead\r\n"),
                       Expect(kCopy + "\r\n"), Send(completed), Expect("a004 LOGOUT\r\n"),
                       Send("* BYE\r\na004 OK Logout completed\r\n")});
    AnsweringPerson person;
    AppendOutcome outcome = AppendToInbox(PeerConfig(peer), kCopy, person);
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_TRUE(peer.Failures().empty()) << peer.Failures().front();
    EXPECT_TRUE(outcome.appended);
    const bool named = completed.find("APPENDUID") != std::string::npos;
    EXPECT_EQ(outcome.uid, named ? "9" : "");
    EXPECT_EQ(outcome.unidentified, named ? "" : "the server named no UID for it");
  }
}

// A connection lost during the search leaves the message appended, without a UID.
TEST(ImapAppendUidTest, LostDuringTheSearchStillReportsTheAppend) {
  std::vector<PeerStep> script = UpToTheAppend(kCopy, "IMAP4rev1", "a005 OK Append completed\r\n");
  script.push_back(ExpectPrefix("A143 UID SEARCH "));
  script.push_back(Drop());
  ScriptedPeer peer(script);
  AnsweringPerson person;
  AppendOutcome outcome = AppendToInbox(PeerConfig(peer), kCopy, person);
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_TRUE(outcome.appended);
  EXPECT_EQ(outcome.uid, "");
  EXPECT_EQ(outcome.unidentified, "the connection was lost");
}

}  // namespace
}  // namespace engine
