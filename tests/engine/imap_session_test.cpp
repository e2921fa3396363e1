// IMAP conversations that go as planned: the whole mailbox, literals in pieces, quoted
// and literal credentials, STARTTLS, the keep-alive while the batch waits.
#include "mailfilter/engine/imap/imap_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mailfilter/engine/protocol.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::SessionRig;

// A message that holds its own fetch tag: only the literal's count may end it.
const std::string kBodies[] = {
    "Subject: one\r\n\r\nA654 OK not the end\r\n",
    "Subject: two\r\n\r\nbody\r\n",
    "Subject: three\r\n\r\n)\r\nA654 OK\r\n",
};

std::string FetchReply(int number, const std::string& body) {
  return "* " + std::to_string(number) + " FETCH (FLAGS (\\Recent) BODY[] {" +
         std::to_string(body.size()) + "}\r\n" + body + ")\r\nA654 OK Fetch completed.\r\n";
}

void ScriptLoginAndSelect(SessionRig& rig, int exists) {
  rig.script->Transcript(R"(
    S: * OK [CAPABILITY IMAP4rev1 LITERAL+ STARTTLS] ready
    C: a001 LOGIN "bob" "secret"
    S: a001 OK Logged in
    C: A142 SELECT INBOX
    S: * FLAGS (\Answered \Flagged \Deleted \Seen \Draft)
  )");
  rig.script->Transcript("S: * " + std::to_string(exists) + " EXISTS\nS: * 1 RECENT\n" +
                         "S: A142 OK [READ-WRITE] Select completed.");
}

TEST(ImapSessionTest, VerdictsKeepDeleteKeepStoreOnlyTheSecondWhateverThePieces) {
  for (size_t piece : {0u, 1u, 7u}) {
    SessionRig rig('I');
    rig.batch.SetVerdicts({kKeep, kDelete, kKeep});
    ScriptLoginAndSelect(rig, 3);
    for (int n = 1; n <= 3; ++n) {
      rig.script->Client("A654 FETCH " + std::to_string(n) + " (FLAGS BODY.PEEK[])\r\n");
      rig.script->Server(FetchReply(n, kBodies[n - 1]), piece);
    }
    rig.script->Transcript(R"(
      C: A003 STORE 2 FLAGS (\Deleted)
      S: * 2 FETCH (FLAGS (\Deleted))
      S: A003 OK Store completed.
      C: A341 CLOSE
      S: A341 OK Close completed.
    )");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << "piece " << piece;
    std::vector<FetchedMessage> given = rig.batch.Given();
    ASSERT_EQ(given.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(engine::ReceivedReply(given[i]), FetchReply(i + 1, kBodies[i]));
      EXPECT_EQ(given[i].size, static_cast<int64_t>(kBodies[i].size()));
    }
    EXPECT_EQ(rig.batch.Account().protocol, &engine::ProtocolForLetter('I'));
    EXPECT_EQ(session.Status(), "Operations ended closing connection & logging out");
    EXPECT_FALSE(session.Active());
  }
}

TEST(ImapSessionTest, TaggedLineInTwoPieces) {
  SessionRig rig('I');
  ScriptLoginAndSelect(rig, 1);
  rig.script->Client("A654 FETCH 1 (FLAGS BODY.PEEK[])\r\n");
  rig.script->Server("* 1 FETCH (FLAGS () BODY[] {4}\r\nhi\r\n)\r\nA654 O");
  rig.script->Server("K done\r\n");
  rig.script->Transcript("C: A341 CLOSE\nS: A341 OK");
  rig.Run();
  EXPECT_TRUE(rig.Played());
  ASSERT_EQ(rig.batch.Given().size(), 1u);
  EXPECT_EQ(engine::ReceivedReply(rig.batch.Given()[0]),
            "* 1 FETCH (FLAGS () BODY[] {4}\r\nhi\r\n)\r\nA654 OK done\r\n");
}

// FETCHes go out a few ahead of their replies, and a server may answer such a run with
// every untagged response first and the tagged completions after, or put an unsolicited
// response among them: each message still gets exactly its own text, in order, and a
// refusal counts for the command it completes.
TEST(ImapSessionTest, FetchesSentAheadAreAnsweredInAnyGrouping) {
  const std::string bodies[] = {"Subject: a\r\n\r\n1\r\n", "Subject: b\r\n\r\n2\r\n",
                                "Subject: c\r\n\r\n3\r\n", "Subject: d\r\n\r\n4\r\n",
                                "Subject: e\r\n\r\n5\r\n"};
  auto untagged = [&](int n) {
    return "* " + std::to_string(n) + " FETCH (FLAGS () BODY[] {" +
           std::to_string(bodies[n - 1].size()) + "}\r\n" + bodies[n - 1] + ")\r\n";
  };
  auto fetch = [](int n) { return "A654 FETCH " + std::to_string(n) + " (FLAGS BODY.PEEK[])\r\n"; };
  SessionRig rig('I');
  rig.batch.SetVerdicts({kKeep, kKeep, kKeep, kKeep});
  ScriptLoginAndSelect(rig, 5);
  // The window: four FETCHes before the first reply is read, never the fifth.
  for (int n = 1; n <= 4; ++n) rig.script->Client(fetch(n));
  rig.script->Server(untagged(1) + untagged(2) + "* 9 EXISTS\r\n" + untagged(3) +
                     "A654 OK one\r\nA654 OK two\r\n");
  rig.script->Client(fetch(5));
  rig.script->Server("A654 NO three\r\n" + untagged(4) + "A654 OK four\r\n" + untagged(5) +
                     "A654 OK five\r\n");
  rig.script->Transcript("C: A341 CLOSE\nS: A341 OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
  const std::vector<FetchedMessage> given = rig.batch.Given();
  ASSERT_EQ(given.size(), 4u);
  // Any other response belongs to the reply being read, as it would one at a time.
  EXPECT_EQ(engine::ReceivedReply(given[0]), untagged(1) + "* 9 EXISTS\r\nA654 OK one\r\n");
  EXPECT_EQ(engine::ReceivedReply(given[1]), untagged(2) + "A654 OK two\r\n");
  EXPECT_EQ(engine::ReceivedReply(given[2]), untagged(4) + "A654 OK four\r\n");
  EXPECT_EQ(engine::ReceivedReply(given[3]), untagged(5) + "A654 OK five\r\n");
  for (int i : {0, 1}) EXPECT_EQ(given[i].size, static_cast<int64_t>(bodies[i].size()));
  EXPECT_EQ(session.ServerNumbers(), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_NE(session.Status().find("Message 3 skipped: the server refused to send it"),
            std::string::npos)
      << session.Status();
}

// An empty INBOX, and a SELECT the server refuses: CLOSE, an empty batch, and the
// deletion pass's own CLOSE.
TEST(ImapSessionTest, NothingToFetch) {
  for (bool refused : {false, true}) {
    SessionRig rig('I');
    if (refused) {
      rig.script->Transcript(
          "S: * OK ready\nC: a001 LOGIN \"bob\" \"secret\"\nS: a001 OK\nC: A142 SELECT INBOX\n"
          "S: A142 NO Mailbox doesn't exist");
    } else {
      ScriptLoginAndSelect(rig, 0);
    }
    rig.script->Transcript("C: A341 CLOSE\nS: A341 OK\nC: A341 CLOSE\nS: A341 BAD No mailbox");
    rig.Run();
    EXPECT_TRUE(rig.Played()) << refused;
    EXPECT_EQ(rig.script->Sent().find("FETCH"), std::string::npos);
    EXPECT_EQ(rig.batch.Calls(), 1);
    EXPECT_TRUE(rig.batch.Given().empty());
  }
}

TEST(ImapSessionTest, StatusOfTheCountBeforeTheDeletionPass) {
  struct Case {
    const char* selectReply;
    const char* status;
  };
  const Case cases[] = {{"* 0 EXISTS\r\nA142 OK\r\n", "No new mails"},
                        {"A142 NO no INBOX\r\n", "Connection fail for unknown reasons"}};
  for (const Case& c : cases) {
    SessionRig rig('I');
    rig.script->Transcript("S: * OK\nC: a001 LOGIN \"bob\" \"secret\"\nS: a001 OK");
    rig.script->Client("A142 SELECT INBOX\r\n");
    rig.script->Server(c.selectReply);
    rig.script->Transcript("C: A341 CLOSE\nS: A341 OK");
    auto session = rig.Make();
    ASSERT_TRUE(session->Connect());
    EXPECT_EQ(session->LoginAndCount(), 1);
    EXPECT_EQ(session->Status(), c.status);
    EXPECT_EQ(session->MessageCount(), 0);
    EXPECT_TRUE(rig.Played());
  }
}

struct CredentialCase {
  const char* name;
  std::string password;
  const char* greeting;
  std::vector<std::string> exchange;  // client, server, client, server ...
};

TEST(ImapSessionTest, CredentialsTravelAsIMAPStrings) {
  const CredentialCase cases[] = {
      {"space quote backslash",
       "p w\"x\\y",
       "* OK ready",
       {"a001 LOGIN \"bob\" \"p w\\\"x\\\\y\"\r\n", "a001 OK\r\n"}},
      {"8-bit, synchronising literal",
       "p\xC3\xA4ss",
       "* OK ready",
       {"a001 LOGIN \"bob\" {5}\r\n", "+ OK\r\n", "p\xC3\xA4ss\r\n", "a001 OK\r\n"}},
      {"8-bit, LITERAL+",
       "p\xC3\xA4ss",
       "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready",
       {"a001 LOGIN \"bob\" {5+}\r\np\xC3\xA4ss\r\n", "a001 OK\r\n"}},
      {"line break cannot add a command",
       "x\r\nA003 STORE 1:* FLAGS (\\Deleted)",
       "* OK",
       {"a001 LOGIN \"bob\" {34}\r\n", "+ go\r\n", "x\r\nA003 STORE 1:* FLAGS (\\Deleted)\r\n",
        "a001 OK\r\n"}},
  };
  for (const CredentialCase& c : cases) {
    SessionRig rig('I');
    rig.config.password = c.password;
    rig.script->Server(std::string(c.greeting) + "\r\n");
    for (size_t i = 0; i < c.exchange.size(); ++i) {
      if (i % 2 == 0) {
        rig.script->Client(c.exchange[i]);
      } else {
        rig.script->Server(c.exchange[i]);
      }
    }
    auto session = rig.Make();
    ASSERT_TRUE(session->Connect());
    EXPECT_EQ(session->Login(), LoginResult::Ok) << c.name;
    EXPECT_TRUE(rig.Played()) << c.name;
  }
}

TEST(ImapSessionTest, StartTlsForgetsWhatTheGreetingAdvertised) {
  SessionRig rig('I');
  rig.config.security = ConnectionSecurity::StartTls;
  rig.config.password = "p\xC3\xA4ss";
  rig.script->Transcript(R"(
    S: * OK [CAPABILITY IMAP4rev1 LITERAL+ STARTTLS] ready
    C: a000 STARTTLS
    S: a000 OK Begin TLS negotiation now.
  )");
  rig.script->AcceptTls();
  rig.script->Transcript("C: a001 LOGIN \"bob\" {5}\nS: + OK");
  rig.script->Client("p\xC3\xA4ss\r\n");
  rig.script->Server("a001 OK\r\n");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  EXPECT_EQ(session->Login(), LoginResult::Ok);
  EXPECT_TRUE(rig.Played());
}

// While the batch waits (for the engine lock or the person), NOOPs keep the connection alive,
// each read to its tagged line so the deletion pass reads its own replies.
TEST(ImapSessionTest, KeepAliveWhileTheBatchWaits) {
  SessionRig rig('I');
  rig.config.keepAlivePeriodMs = 40;
  rig.batch.SetVerdicts({kDelete});
  rig.batch.HoldUntilReleased();
  ScriptLoginAndSelect(rig, 1);
  rig.script->Client("A654 FETCH 1 (FLAGS BODY.PEEK[])\r\n");
  rig.script->Server(FetchReply(1, kBodies[1]));
  rig.script->Transcript(R"(
    C: a002 NOOP
    S: * 2 EXISTS
    S: a002 OK NOOP completed.
    C: a002 NOOP
    S: a002 OK NOOP completed.
    C: A003 STORE 1 FLAGS (\Deleted)
    S: A003 OK
    C: A341 CLOSE
    S: A341 OK
  )");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  session->StartStep();
  auto noops = [&] {
    std::string sent = rig.script->Sent();
    size_t count = 0;
    for (size_t at = sent.find("a002 NOOP"); at != std::string::npos;
         at = sent.find("a002 NOOP", at + 1))
      ++count;
    return count;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (noops() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  rig.batch.Release();
  session->WaitUntilFinished();
  EXPECT_EQ(noops(), 2u);
  EXPECT_TRUE(rig.Played());
}

}  // namespace
}  // namespace engine
