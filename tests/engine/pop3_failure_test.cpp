// POP3 conversations that go wrong: refusals, hang-ups, silences, hostile replies.
#include <gtest/gtest.h>

#include <algorithm>

#include "mailfilter/engine/pop3/pop3_session.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::SessionRig;

// The login and CAPA; a server without PIPELINING gets one command at a time, so the
// tests of commands sent ahead name a server that lists it. Neither lists UIDL: the
// messages go by their numbers alone.
void ScriptLogin(SessionRig& rig, bool pipelining = false) {
  rig.script->Transcript(
      "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA");
  rig.script->Transcript(pipelining ? "S: +OK\nS: USER\nS: PIPELINING\nS: ."
                                    : "S: +OK\nS: USER\nS: .");
}

bool Sent(const SessionRig& rig, const std::string& command) {
  return rig.script->Sent().find(command) != std::string::npos;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Pop3FailureTest, RefusedGreetingSendsNothing) {
  SessionRig rig('P');
  rig.script->Transcript("S: -ERR too many connections");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session.Status(), "Server is busy");
  EXPECT_TRUE(rig.script->Sent().empty());
}

TEST(Pop3FailureTest, RefusedPasswordShowsTheBoxReportsRefusedAndQuits) {
  SessionRig rig('P');
  rig.script->Transcript(R"(
    S: +OK
    C: CAPA
    S: -ERR
    C: USER bob
    S: +OK
    C: PASS secret
    S: -ERR [AUTH] Authentication failed.
    C: Quit
    S: +OK
  )");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  EXPECT_EQ(session->Login(), LoginResult::Refused);
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session->Status(), "Faild due to incorrect user name or password");
  ASSERT_EQ(rig.person.Boxes().size(), 1u);
  EXPECT_EQ(rig.person.Boxes()[0].text,
            "Can't login at this time\r\nServer refuses connection or invalid password");
  EXPECT_EQ(rig.person.Boxes()[0].caption, "Login Faild");
  EXPECT_EQ(rig.person.Boxes()[0].icon, MessageIcon::Error);
  EXPECT_FALSE(session->Active());
}

// "Not now" refusals (RFC 3206) are no verdict on the password: no box, and the next
// check tries again.
TEST(Pop3FailureTest, MailboxInUseIsATemporaryRefusalWithoutTheBox) {
  for (const char* refusal : {"-ERR [IN-USE] Mailbox in use", "-ERR [SYS/TEMP] Internal error",
                              "-ERR [LOGIN-DELAY] wait a bit"}) {
    SCOPED_TRACE(refusal);
    SessionRig rig('P');
    rig.script->Transcript(
        std::string("S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: ") +
        refusal + "\nC: Quit\nS: +OK");
    auto session = rig.Make();
    ASSERT_TRUE(session->Connect());
    EXPECT_EQ(session->Login(), LoginResult::ServerBusy);
    EXPECT_TRUE(rig.Played());
    EXPECT_EQ(session->Status(), "Server refuses connection at current time, try again later");
    EXPECT_TRUE(rig.person.Boxes().empty());
  }
}

// No argument may carry a line break onto the wire, where it would start a command.
TEST(Pop3FailureTest, LineBreakLeftInAFieldStopsBeforeAnyCredential) {
  struct Case {
    std::string user, password;
  };
  const Case cases[] = {{"bob\r\nDELE 1", "secret"}, {"bob", "a\r\n\r\nDELE 1"}};
  for (const Case& c : cases) {
    SessionRig rig('P');
    rig.config.userName = c.user;
    rig.config.password = c.password;
    rig.script->Transcript("S: +OK\nC: CAPA\nS: -ERR");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played());
    EXPECT_EQ(rig.script->Sent(), "CAPA\r\n") << "no credential";
    EXPECT_EQ(session.Status(), "User name or password holds a line break, can't continue");
  }
}

// A hang-up or a silence before the deletion pass: no "Quit", so the server deletes
// nothing, and nothing of the session is judged.
TEST(Pop3FailureTest, LostConnectionBeforeTheBatchEndsWithoutQuit) {
  struct Case {
    const char* name;
    bool hang;
    const char* why;
  };
  const Case cases[] = {{"drop", false, "connection closed by the server"},
                        {"silence", true, "no answer within the time-out"}};
  for (const Case& c : cases) {
    SessionRig rig('P');
    rig.config.timeoutMs = 50;
    ScriptLogin(rig);
    rig.script->Transcript("C: STAT\nS: +OK 2 99\nC: RETR 1");
    rig.script->Server("+OK\r\nSubject: cut\r\n\r\nhalf a mess", 4);
    if (c.hang) {
      rig.script->Hang();
    } else {
      rig.script->Drop();
    }
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << c.name;
    EXPECT_FALSE(Sent(rig, "Quit")) << c.name;
    EXPECT_EQ(rig.batch.Calls(), 0) << c.name;
    EXPECT_EQ(session.Status(), std::string("Connection Error\n") + c.why);
  }
}

TEST(Pop3FailureTest, SilentStatEndsTheSession) {
  SessionRig rig('P');
  rig.config.timeoutMs = 50;
  ScriptLogin(rig);
  rig.script->Transcript("C: STAT\nHANG");
  MailboxSession& session = rig.Run();
  EXPECT_FALSE(Sent(rig, "Quit"));
  EXPECT_EQ(FirstLine(session.Status()), "Connection Error");
}

TEST(Pop3FailureTest, HangUpInTheDeletionPassLeavesTheBatchJudged) {
  SessionRig rig('P');
  rig.batch.SetVerdicts({kDelete, kDelete});
  ScriptLogin(rig, /*pipelining=*/true);
  rig.script->Transcript(R"(
    C: STAT
    S: +OK 2 10
    C: RETR 1
    S: +OK
    S: .
    C: RETR 2
    S: +OK
    S: .
    C: DELE 1
    DROP
  )");
  MailboxSession& session = rig.Run();
  // DELE 2 went out behind DELE 1, before the hang-up showed; without Quit it deletes
  // nothing, and nothing follows the hang-up.
  EXPECT_FALSE(Sent(rig, "Quit"));
  EXPECT_TRUE(rig.script->Sent().ends_with("DELE 1\r\nDELE 2\r\n"));
  EXPECT_EQ(rig.batch.Calls(), 1);
  EXPECT_EQ(FirstLine(session.Status()), "Connection Error");
}

// RETR is tried three times; a message the server will not send is skipped, and the
// deletion pass still names the right server numbers. RETR 3 was sent ahead, so its reply
// comes between those of the resends of RETR 2.
TEST(Pop3FailureTest, MessageRefusedThriceIsSkippedAndNumbersStayRight) {
  SessionRig rig('P');
  rig.batch.SetVerdicts({kKeep, kDelete});
  ScriptLogin(rig, /*pipelining=*/true);
  rig.script->Transcript(R"(
    C: STAT
    S: +OK 3 30
    C: RETR 1
    S: +OK
    S: .
    C: RETR 2
    S: -ERR locked
    C: RETR 3
    S: +OK
    S: three
    S: .
    C: RETR 2
    S: -ERR locked
    C: RETR 2
    S: -ERR locked
    C: DELE 3
    S: +OK
    C: Quit
    S: +OK
  )");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(rig.batch.Given().size(), 2u);
  EXPECT_EQ(session.ServerNumbers(), (std::vector<int>{1, 3}));
  EXPECT_NE(session.Status().find("Message 2 skipped"), std::string::npos);
}

TEST(Pop3FailureTest, DeleRefusedThriceIsGivenUp) {
  SessionRig rig('P');
  rig.batch.SetVerdicts({kDelete});
  ScriptLogin(rig);
  rig.script->Transcript(
      "C: STAT\nS: +OK 1 3\nC: RETR 1\nS: +OK\nS: .\nC: DELE 1\nS: -ERR\nC: DELE 1\nS: -ERR\n"
      "C: DELE 1\nS: -ERR\nC: Quit\nS: +OK");
  rig.Run();
  EXPECT_TRUE(rig.Played());
}

// The DELEs go out a window ahead of their replies: a refused one is sent again behind
// those already on their way, and the notes still come in message order.
TEST(Pop3FailureTest, DeleRefusedAmongOthersIsResentBehindThem) {
  SessionRig rig('P');
  rig.batch.SetVerdicts({kDelete, kDelete, kDelete});
  ScriptLogin(rig, /*pipelining=*/true);
  rig.script->Transcript(R"(
    C: STAT
    S: +OK 3 9
    C: RETR 1
    S: +OK
    S: .
    C: RETR 2
    S: +OK
    S: .
    C: RETR 3
    S: +OK
    S: .
    C: DELE 1
    C: DELE 2
    C: DELE 3
    S: +OK
    S: -ERR busy
    S: +OK
    C: DELE 2
    S: -ERR busy
    C: DELE 2
    S: -ERR busy
    C: Quit
    S: +OK
  )");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
  EXPECT_NE(session.Status().find("Message 2 skipped: the server refused to delete it"),
            std::string::npos)
      << session.Status();
  EXPECT_EQ(session.Status().find("Message 1 skipped"), std::string::npos);
  EXPECT_EQ(session.Status().find("Message 3 skipped"), std::string::npos);
}

TEST(Pop3FailureTest, MessageOverTheSizeLimitIsSkippedNotJudged) {
  SessionRig rig('P');
  rig.config.maxMessageBytes = 1 << 20;
  rig.batch.SetVerdicts({kDelete});
  ScriptLogin(rig);
  rig.script->Transcript("C: STAT\nS: +OK 1 2000000\nC: RETR 1");
  rig.script->Server("+OK\r\n" + std::string(2 << 20, 'x') + "\r\n.\r\n", 60000);
  rig.script->Transcript("C: Quit\nS: +OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_TRUE(rig.batch.Given().empty());
  EXPECT_FALSE(Sent(rig, "DELE"));
  EXPECT_NE(session.Status().find("Message 1 skipped: larger than 1 MB"), std::string::npos);
}

// A message whose "+OK" names no octet count and that runs past the cap is let go as it
// comes (see the reader's test for the room it holds), noted as a message over the cap,
// and the messages around it are judged as usual.
TEST(Pop3FailureTest, MessageWithoutOctetCountPastTheCapIsSkippedAndTheRestJudged) {
  SessionRig rig('P');
  rig.config.maxMessageBytes = 1 << 20;
  rig.batch.SetVerdicts({kDelete, kDelete});
  ScriptLogin(rig);
  const std::string one = "Subject: one\r\n\r\nfirst\r\n";
  const std::string three = "Subject: three\r\n\r\nthird\r\n";
  rig.script->Transcript("C: STAT\nS: +OK 3 3200000\nC: RETR 1");
  rig.script->Server("+OK " + std::to_string(one.size()) + " octets\r\n" + one + ".\r\n");
  rig.script->Transcript("C: RETR 2");
  rig.script->Server("+OK\r\n" + std::string(3 << 20, 'x') + "\r\n.\r\n", 64 * 1024);
  rig.script->Transcript("C: RETR 3");
  rig.script->Server("+OK " + std::to_string(three.size()) + " octets\r\n" + three + ".\r\n");
  rig.script->Transcript("C: DELE 1\nS: +OK\nC: DELE 3\nS: +OK\nC: Quit\nS: +OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
  const std::vector<FetchedMessage> given = rig.batch.Given();
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[0].handle.sequence, 1);
  EXPECT_EQ(given[0].text, one);
  EXPECT_EQ(given[1].handle.sequence, 3);
  EXPECT_EQ(given[1].text, three);
  EXPECT_FALSE(Sent(rig, "DELE 2"));
  EXPECT_NE(session.Status().find("Message 2 skipped: larger than 1 MB"), std::string::npos)
      << session.Status();
}

TEST(Pop3FailureTest, EndlessReplyLineEndsTheSession) {
  SessionRig rig('P');
  rig.script->Server("+OK " + std::string(70000, 'x'), 1000);
  MailboxSession& session = rig.Run();
  EXPECT_EQ(session.Status(), "Connection Error\nreply line too long");
  EXPECT_TRUE(rig.script->Sent().empty());
}

TEST(Pop3FailureTest, StartTlsRefusedOrFailedSendsNoCredential) {
  struct Case {
    const char* reply;
    bool tlsFails;
    const char* status;
  };
  const Case cases[] = {
      {"-ERR command not recognised", false, "Connection Error\nserver does not offer STARTTLS"},
      {"+OK begin", true, "Connection Error\ncertificate verify failed"},
  };
  for (const Case& c : cases) {
    SessionRig rig('P');
    rig.config.security = ConnectionSecurity::StartTls;
    rig.script->Transcript(std::string("S: +OK\nC: STLS\nS: ") + c.reply);
    if (c.tlsFails) rig.script->RefuseTls("certificate verify failed");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << c.reply;
    EXPECT_EQ(session.Status(), c.status);
    EXPECT_FALSE(Sent(rig, "USER"));
  }
}

TEST(Pop3FailureTest, RefusedConnectionIsAConnectionError) {
  SessionRig rig('P');
  rig.script->RefuseConnect("Connection refused");
  MailboxSession& session = rig.Run();
  EXPECT_EQ(session.Status(), "Connection Error");
  EXPECT_EQ(rig.batch.Calls(), 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A hostile count: STAT names 999,999,999 messages. The count is not believed past the
// size STAT gives (a message has an octet at least), and a run of refused fetches ends
// the session without a deletion, instead of a RETR for every number counted.
TEST(Pop3FailureTest, HostileCountIsBoundedAndARunOfRefusalsEndsTheSession) {
  {
    SessionRig rig('P');
    ScriptLogin(rig);
    rig.script->Transcript(
        "C: STAT\nS: +OK 999999999 2\nC: RETR 1\nS: -ERR no\nC: RETR 1\n"
        "S: -ERR no\nC: RETR 1\nS: -ERR no\nC: RETR 2\nS: -ERR no\nC: RETR 2\n"
        "S: -ERR no\nC: RETR 2\nS: -ERR no\nC: Quit\nS: +OK");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
    EXPECT_EQ(session.MessageCount(), 2);
  }
  SessionRig rig('P');
  ScriptLogin(rig);
  rig.script->Transcript("C: STAT\nS: +OK 999999999 999999999");
  for (int n = 1; n <= MailboxSession::kMaxRefusedRun; ++n)
    for (int attempt = 0; attempt < Pop3Client::kTries; ++attempt)
      rig.script->Transcript("C: RETR " + std::to_string(n) + "\nS: -ERR no");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
  EXPECT_TRUE(session.Failed());
  EXPECT_EQ(rig.batch.Calls(), 0);
  EXPECT_FALSE(Sent(rig, "DELE"));
  EXPECT_FALSE(Sent(rig, "RETR 51"));
  EXPECT_NE(session.Status().find("the server refused 50 messages in a row"), std::string::npos);
}

// The status keeps a bounded list of skipped messages, and says how many more there were.
TEST(Pop3FailureTest, SkippedNotesStayBounded) {
  SessionRig rig('P');
  auto session = rig.Make();
  for (int n = 1; n <= 5000; ++n) session->NoteSkipped(n, "the server refused to send it");
  const std::string status = session->Status();
  EXPECT_LT(std::count(status.begin(), status.end(), '\n'), 210);
  EXPECT_NE(status.find("Message 200 skipped"), std::string::npos);
  EXPECT_EQ(status.find("Message 201 skipped"), std::string::npos);
  EXPECT_NE(status.find("... and 4800 more messages skipped"), std::string::npos) << status;
}

}  // namespace
}  // namespace engine
