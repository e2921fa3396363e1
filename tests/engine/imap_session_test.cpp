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

// The messages' UIDs are 10 + their numbers, so a test tells the two apart.
std::string Uid(int number) { return std::to_string(10 + number); }

std::string FetchCommand(int number) {
  return "F" + std::to_string(number) + " UID FETCH " + Uid(number) +
         " (UID FLAGS BODY.PEEK[])\r\n";
}

std::string FetchReply(int number, const std::string& body) {
  return "* " + std::to_string(number) + " FETCH (UID " + Uid(number) +
         " FLAGS (\\Recent) BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\nF" +
         std::to_string(number) + " OK Fetch completed.\r\n";
}

// The login, CAPABILITY (with UIDPLUS when uidPlus), SELECT and UID SEARCH of a mailbox
// of exists messages.
void ScriptLoginAndSelect(SessionRig& rig, int exists, bool uidPlus = false) {
  rig.script->Transcript(R"(
    S: * OK [CAPABILITY IMAP4rev1 LITERAL+ STARTTLS] ready
    C: a001 LOGIN "bob" "secret"
    S: a001 OK Logged in
    C: a006 CAPABILITY
  )");
  rig.script->Transcript(std::string("S: * CAPABILITY IMAP4rev1 LITERAL+") +
                         (uidPlus ? " UIDPLUS" : "") + "\nS: a006 OK");
  rig.script->Transcript(R"(
    C: A142 SELECT INBOX
    S: * FLAGS (\Answered \Flagged \Deleted \Seen \Draft)
  )");
  rig.script->Transcript("S: * " + std::to_string(exists) + " EXISTS\nS: * 1 RECENT\n" +
                         "S: * OK [UIDVALIDITY 77] UIDs valid\n" +
                         "S: A142 OK [READ-WRITE] Select completed.");
  if (exists == 0) return;
  std::string uids;
  for (int n = 1; n <= exists; ++n) uids += " " + Uid(n);
  rig.script->Transcript("C: A143 UID SEARCH ALL\nS: * SEARCH" + uids + "\nS: A143 OK");
}

TEST(ImapSessionTest, VerdictsKeepDeleteKeepStoreOnlyTheSecondWhateverThePieces) {
  for (size_t piece : {0u, 1u, 7u}) {
    SessionRig rig('I');
    rig.batch.SetVerdicts({kKeep, kDelete, kKeep});
    ScriptLoginAndSelect(rig, 3);
    for (int n = 1; n <= 3; ++n) {
      rig.script->Client(FetchCommand(n));
      rig.script->Server(FetchReply(n, kBodies[n - 1]), piece);
    }
    rig.script->Transcript(R"(
      C: S1 UID STORE 12 +FLAGS (\Deleted)
      S: * 2 FETCH (FLAGS (\Deleted))
      S: S1 OK Store completed.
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
      EXPECT_EQ(given[i].handle.sequence, i + 1);
      EXPECT_EQ(given[i].handle.uid, Uid(i + 1));
      EXPECT_EQ(given[i].handle.uidValidity, 77u);
    }
    EXPECT_EQ(rig.batch.Account().protocol, &engine::ProtocolForLetter('I'));
    EXPECT_EQ(session.Status(), "Operations ended closing connection & logging out");
    EXPECT_FALSE(session.Active());
  }
}

TEST(ImapSessionTest, TaggedLineInTwoPieces) {
  SessionRig rig('I');
  ScriptLoginAndSelect(rig, 1);
  rig.script->Client(FetchCommand(1));
  rig.script->Server("* 1 FETCH (FLAGS () BODY[] {4}\r\nhi\r\n UID 11)\r\nF1 O");
  rig.script->Server("K done\r\n");
  rig.script->Transcript("C: a004 LOGOUT\nS: a004 OK");
  rig.Run();
  EXPECT_TRUE(rig.Played());
  ASSERT_EQ(rig.batch.Given().size(), 1u);
  EXPECT_EQ(engine::ReceivedReply(rig.batch.Given()[0]),
            "* 1 FETCH (FLAGS () BODY[] {4}\r\nhi\r\n UID 11)\r\nF1 OK done\r\n");
}

// FETCHes go out ahead of their replies, each with its own tag, and a server may
// complete them in any order, send every untagged response first, or put unsolicited
// ones among them (a new EXISTS, a flag update, a FETCH response for a message nobody
// asked for): each message gets exactly its own text, and a refusal counts for the
// command its tag completes.
TEST(ImapSessionTest, FetchesSentAheadAreMatchedByTagAndUid) {
  constexpr int kWindow = 16;
  constexpr int kMessages = kWindow + 1;
  auto body = [](int n) {
    return "Subject: " + std::to_string(n) + "\r\n\r\n" + std::to_string(n) + "\r\n";
  };
  auto untagged = [&](int n) {
    return "* " + std::to_string(n) + " FETCH (UID " + Uid(n) + " FLAGS () BODY[] {" +
           std::to_string(body(n).size()) + "}\r\n" + body(n) + ")\r\n";
  };
  auto done = [](int n) {
    return "F" + std::to_string(n) + " OK done " + std::to_string(n) + "\r\n";
  };
  SessionRig rig('I');
  rig.batch.SetVerdicts(std::vector<uint8_t>(kMessages - 1, kKeep));
  ScriptLoginAndSelect(rig, kMessages);
  // The window: sixteen FETCHes before the first reply is read, never the seventeenth.
  for (int n = 1; n <= kWindow; ++n) rig.script->Client(FetchCommand(n));
  rig.script->Server(
      untagged(2) + "* 99 EXISTS\r\n" + untagged(1) +
      // A message that does not exist, and the last message's text while it is not asked for.
      "* 99 FETCH (UID 999 FLAGS () BODY[] {5}\r\nwrong)\r\n" + untagged(kMessages) +
      "* 3 FETCH (FLAGS (\\Seen))\r\n" + untagged(3) + done(2) + done(1));
  std::string more = untagged(4);
  for (int n = 5; n <= kWindow / 2; ++n) more += untagged(n) + done(n);
  rig.script->Server(more + "F3 NO three\r\n" + done(4));
  // Once no more than half the window is in flight, it is filled again: here with the last.
  rig.script->Client(FetchCommand(kMessages));
  std::string rest;
  for (int n = kWindow / 2 + 1; n <= kMessages; ++n) rest += untagged(n) + done(n);
  rig.script->Server(rest);
  rig.script->Transcript("C: a004 LOGOUT\nS: a004 OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
  const std::vector<FetchedMessage> given = rig.batch.Given();
  ASSERT_EQ(given.size(), static_cast<size_t>(kMessages - 1));
  std::vector<int> numbers;
  for (int n = 1; n <= kMessages; ++n)
    if (n != 3) numbers.push_back(n);
  for (size_t i = 0; i < given.size(); ++i) {
    const int n = numbers[i];
    EXPECT_EQ(engine::ReceivedReply(given[i]), untagged(n) + done(n)) << n;
    EXPECT_EQ(given[i].size, static_cast<int64_t>(body(n).size())) << n;
    EXPECT_EQ(given[i].handle.uid, Uid(n)) << n;
  }
  EXPECT_EQ(session.ServerNumbers(), numbers);
  EXPECT_NE(session.Status().find("Message 3 skipped: the server refused to send it"),
            std::string::npos)
      << session.Status();
}

// A FETCH answered only by a response about another message (or none with a UID) leaves
// the message unjudged rather than judged on another's text.
TEST(ImapSessionTest, ResponseForAnotherMessageIsNeverTakenForTheOneAskedFor) {
  for (const char* response : {"* 5 FETCH (UID 15 FLAGS () BODY[] {4}\r\nxxxx)\r\n",
                               "* 1 FETCH (FLAGS () BODY[] {4}\r\nxxxx)\r\n",
                               "* 99 FETCH (UID 11 FLAGS () BODY[] {4}\r\nxxxx)\r\n"}) {
    SessionRig rig('I');
    rig.batch.SetVerdicts({kDelete});
    ScriptLoginAndSelect(rig, 1);
    rig.script->Client(FetchCommand(1));
    // The last case names the right UID under a wrong number: the UID decides.
    const bool rightUid = std::string(response).find("UID 11") != std::string::npos;
    rig.script->Server(std::string(response) + "F1 OK done\r\n");
    if (rightUid)
      rig.script->Transcript(
          "C: S1 UID STORE 11 +FLAGS (\\Deleted)\nS: S1 OK\nC: A341 CLOSE\nS: A341 OK");
    else
      rig.script->Transcript("C: a004 LOGOUT\nS: a004 OK");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << response << rig.script->Mismatch();
    EXPECT_EQ(rig.batch.Given().size(), rightUid ? 1u : 0u) << response;
    if (!rightUid) {
      EXPECT_NE(session.Status().find("Message 1 skipped"), std::string::npos) << session.Status();
    }
  }
}

// An empty INBOX, and a SELECT the server refuses: one LOGOUT, an empty batch, no
// deletion pass, and the count's status stays.
TEST(ImapSessionTest, NothingToFetch) {
  for (bool refused : {false, true}) {
    SessionRig rig('I');
    if (refused) {
      rig.script->Transcript(
          "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
          "\"bob\" \"secret\"\nS: a001 OK\nC: a006 CAPABILITY\n"
          "S: a006 OK\nC: A142 SELECT INBOX\nS: A142 NO Mailbox doesn't exist");
    } else {
      ScriptLoginAndSelect(rig, 0);
    }
    rig.script->Transcript("C: a004 LOGOUT\nS: a004 OK");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << refused << rig.script->Mismatch();
    EXPECT_EQ(rig.script->Sent().find("FETCH"), std::string::npos);
    EXPECT_EQ(rig.script->Sent().find("CLOSE"), std::string::npos);
    EXPECT_EQ(rig.batch.Calls(), 1);
    EXPECT_TRUE(rig.batch.Given().empty());
    EXPECT_EQ(session.Status(),
              refused ? "The server refused to open the INBOX: A142 NO Mailbox doesn't exist"
                      : "No new mails");
    EXPECT_EQ(session.Failed(), refused);
  }
}

TEST(ImapSessionTest, StatusOfTheCountBeforeTheDeletionPass) {
  struct Case {
    const char* selectReply;
    const char* status;
  };
  const Case cases[] = {{"* 0 EXISTS\r\nA142 OK\r\n", "No new mails"},
                        {"* OK no count\r\nA142 OK\r\n", "Connection fail for unknown reasons"}};
  for (const Case& c : cases) {
    SessionRig rig('I');
    rig.script->Transcript(
        "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
        "\"secret\"\nS: a001 OK\nC: a006 CAPABILITY\nS: a006 OK");
    rig.script->Client("A142 SELECT INBOX\r\n");
    rig.script->Server(c.selectReply);
    rig.script->Transcript("C: a004 LOGOUT\nS: a004 OK");
    MailboxSession& session = rig.Run();
    // The deletion pass leaves the count's status as it was.
    EXPECT_EQ(session.Status(), c.status);
    EXPECT_EQ(session.MessageCount(), 0);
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
    // A greeting without its capabilities is followed by the client's question.
    if (std::string_view(c.greeting).find("[CAPABILITY") == std::string_view::npos)
      rig.script->Transcript("C: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK");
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
  rig.script->Transcript("C: a010 CAPABILITY\nS: * CAPABILITY IMAP4rev1 STARTTLS\nS: a010 OK");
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
  ScriptLoginAndSelect(rig, 1, /*uidPlus=*/true);
  rig.script->Client(FetchCommand(1));
  rig.script->Server(FetchReply(1, kBodies[1]));
  rig.script->Transcript(R"(
    C: a002 NOOP
    S: * 2 EXISTS
    S: a002 OK NOOP completed.
    C: a002 NOOP
    S: a002 OK NOOP completed.
    C: S1 UID STORE 11 +FLAGS (\Deleted)
    S: S1 OK
    C: a007 UID EXPUNGE 11
    S: * 1 EXPUNGE
    S: a007 OK
    C: a004 LOGOUT
    S: a004 OK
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
