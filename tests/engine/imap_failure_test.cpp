// IMAP conversations that go wrong: refused greetings and logins, hang-ups inside a
// literal and in the STORE pass, refused or oversized messages, refused STARTTLS.
#include <gtest/gtest.h>

#include <algorithm>

#include "mailfilter/engine/imap/imap_session.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::SessionRig;

void ScriptLoginAndSelect(SessionRig& rig, int exists) {
  rig.script->Transcript(
      "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
      "\"bob\" \"secret\"\nS: a001 OK");
  rig.script->Transcript("C: a006 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a006 OK");
  rig.script->Transcript("C: A142 SELECT INBOX\nS: * " + std::to_string(exists) +
                         " EXISTS\nS: A142 OK");
  std::string uids;
  for (int n = 1; n <= exists; ++n) uids += " " + std::to_string(n);
  if (exists > 0)
    rig.script->Transcript("C: A143 UID SEARCH ALL\nS: * SEARCH" + uids + "\nS: A143 OK");
}

void ExpectFetch(SessionRig& rig, int number) {
  const std::string n = std::to_string(number);
  rig.script->Client("F" + n + " UID FETCH " + n + " (UID FLAGS BODY.PEEK[])\r\n");
}

bool Sent(const SessionRig& rig, const std::string& command) {
  return rig.script->Sent().find(command) != std::string::npos;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ImapFailureTest, GreetingThatIsNotAnUntaggedOkSendsNothing) {
  for (const char* greeting : {"* BYE too busy", "+OK pop3 here", "* PREAUTH hi", "* Ok"}) {
    SessionRig rig('I');
    rig.script->Server(std::string(greeting) + "\r\n");
    MailboxSession& session = rig.Run();
    EXPECT_EQ(session.Status(), "Server is busy") << greeting;
    EXPECT_TRUE(rig.script->Sent().empty()) << greeting;
  }
}

TEST(ImapFailureTest, RefusedLoginShowsTheBoxAndNeverSelects) {
  SessionRig rig('I');
  rig.script->Transcript(R"(
    S: * OK ready
    C: a003 CAPABILITY
    S: * CAPABILITY IMAP4rev1
    S: a003 OK
    C: a001 LOGIN "bob" "secret"
    S: a001 NO [AUTHENTICATIONFAILED] Authentication failed.
  )");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  EXPECT_EQ(session->Login(), LoginResult::Refused);
  ASSERT_EQ(rig.person.Boxes().size(), 1u);
  EXPECT_EQ(rig.person.Boxes()[0].caption, "Login Faild");

  SessionRig chained('I');
  chained.script->Transcript(
      "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
      "\"secret\"\nS: a001 BAD no");
  chained.Run();
  EXPECT_TRUE(chained.Played());
  EXPECT_FALSE(Sent(chained, "SELECT"));
  EXPECT_EQ(chained.batch.Calls(), 0);
}

// "Not now" (RFC 5530) is no verdict on the password: no box, the next check tries again.
TEST(ImapFailureTest, UnavailableOrInUseIsATemporaryRefusalWithoutTheBox) {
  for (const char* code : {"[UNAVAILABLE]", "[INUSE]"}) {
    SCOPED_TRACE(code);
    SessionRig rig('I');
    rig.script->Transcript(std::string("S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: "
                                       "a003 OK\nC: a001 LOGIN \"bob\" \"secret\"\nS: a001 NO ") +
                           code + " try later");
    auto session = rig.Make();
    ASSERT_TRUE(session->Connect());
    EXPECT_EQ(session->Login(), LoginResult::ServerBusy);
    EXPECT_TRUE(rig.Played());
    EXPECT_EQ(session->Status(), "Server refuses connection at current time, try again later");
    EXPECT_TRUE(rig.person.Boxes().empty());
  }
}

TEST(ImapFailureTest, RefusedSynchronisingLiteralIsARefusedLogin) {
  SessionRig rig('I');
  rig.config.password = "\xC3\xA4";
  rig.script->Transcript(
      "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
      "{2}\nS: a001 NO too long");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  EXPECT_EQ(session->Login(), LoginResult::Refused);
  EXPECT_TRUE(rig.Played());
}

TEST(ImapFailureTest, MissingPasswordCancelled) {
  SessionRig rig('I');
  rig.config.password.clear();
  rig.script->Transcript("S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK");
  MailboxSession& session = rig.Run();
  EXPECT_EQ(session.Status(), "Password is not given, can't continue");
  EXPECT_EQ(rig.script->Sent(), "a003 CAPABILITY\r\n");
}

// A hang-up inside the literal, and a silence after it: no CLOSE (which would expunge),
// nothing judged.
TEST(ImapFailureTest, LostInsideAFetchEndsWithoutCloseOrJudgement) {
  for (bool hang : {false, true}) {
    SessionRig rig('I');
    rig.config.timeoutMs = 50;
    ScriptLoginAndSelect(rig, 2);
    ExpectFetch(rig, 1);
    rig.script->Server("* 1 FETCH (FLAGS () BODY[] {100}\r\nSubject: half", 3);
    if (hang) {
      rig.script->Hang();
    } else {
      rig.script->Drop();
    }
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << hang;
    EXPECT_FALSE(Sent(rig, "CLOSE")) << hang;
    EXPECT_EQ(rig.batch.Calls(), 0);
    EXPECT_EQ(FirstLine(session.Status()), "Connection Error");
  }
}

TEST(ImapFailureTest, HangUpInTheStorePassSendsNoClose) {
  SessionRig rig('I');
  rig.batch.SetVerdicts({kDelete, kDelete});
  ScriptLoginAndSelect(rig, 2);
  for (int n = 1; n <= 2; ++n) {
    ExpectFetch(rig, n);
    const std::string number = std::to_string(n);
    rig.script->Server("* " + number + " FETCH (UID " + number + " BODY[] {2}\r\nhi)\r\nF" +
                       number + " OK\r\n");
  }
  rig.script->Transcript("C: S1 UID STORE 1:2 +FLAGS (\\Deleted)\nDROP");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(rig.batch.Calls(), 1);
  // Without CLOSE nothing is expunged.
  EXPECT_FALSE(Sent(rig, "CLOSE"));
  EXPECT_EQ(FirstLine(session.Status()), "Connection Error");
}

// A refused FETCH and one over the size limit are skipped: not judged, never flagged,
// and the STORE pass still names the right sequence numbers.
TEST(ImapFailureTest, RefusedAndOversizedMessagesAreSkipped) {
  SessionRig rig('I');
  rig.config.maxMessageBytes = 1 << 20;
  rig.batch.SetVerdicts({kDelete});
  ScriptLoginAndSelect(rig, 3);
  ExpectFetch(rig, 1);
  rig.script->Server("F1 NO [SERVERBUG] cannot\r\n");
  ExpectFetch(rig, 2);
  const std::string big(2 << 20, 'x');
  rig.script->Server(
      "* 2 FETCH (UID 2 BODY[] {" + std::to_string(big.size()) + "}\r\n" + big + ")\r\nF2 OK\r\n",
      65536);
  ExpectFetch(rig, 3);
  rig.script->Server("* 3 FETCH (UID 3 BODY[] {2}\r\nok)\r\nF3 OK\r\n");
  rig.script->Transcript(
      "C: S1 UID STORE 3 +FLAGS (\\Deleted)\nS: S1 OK\nC: A341 CLOSE\nS: A341 OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  ASSERT_EQ(rig.batch.Given().size(), 1u);
  EXPECT_EQ(session.ServerNumbers(), std::vector<int>{3});
  EXPECT_NE(session.Status().find("Message 1 skipped"), std::string::npos);
  EXPECT_NE(session.Status().find("Message 2 skipped: larger than 1 MB"), std::string::npos);
}

TEST(ImapFailureTest, EndlessLineInAReplyEndsTheSession) {
  SessionRig rig('I');
  rig.script->Transcript(
      "S: * OK\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN \"bob\" "
      "\"secret\"");
  rig.script->Server("* CAPABILITY " + std::string(70000, 'X'), 4096);
  MailboxSession& session = rig.Run();
  EXPECT_EQ(session.Status(), "Connection Error\nreply line too long");
  EXPECT_FALSE(Sent(rig, "SELECT"));
}

TEST(ImapFailureTest, StartTlsRefusedSendsNoLogin) {
  SessionRig rig('I');
  rig.config.security = ConnectionSecurity::StartTls;
  rig.script->Transcript(
      "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\n"
      "C: a000 STARTTLS\nS: a000 BAD unknown command");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session.Status(), "Connection Error\nserver does not offer STARTTLS");
  EXPECT_FALSE(Sent(rig, "LOGIN"));
}

// Plain text that arrives behind the STARTTLS answer must not pass as a reply from
// inside TLS.
TEST(ImapFailureTest, BytesBeforeTheHandshakeAreNotTakenAsReplies) {
  SessionRig rig('I');
  rig.config.security = ConnectionSecurity::StartTls;
  rig.script->Transcript("S: * OK [CAPABILITY IMAP4rev1 STARTTLS] ready\nC: a000 STARTTLS");
  // Were they taken, the injected capabilities would forbid the login.
  rig.script->Server(
      "a000 OK begin\r\n* CAPABILITY IMAP4rev1 LOGINDISABLED\r\na010 OK injected\r\n"
      "a001 OK injected\r\n");
  rig.script->AcceptTls();
  rig.script->Transcript("C: a010 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a010 OK");
  rig.script->Transcript("C: a001 LOGIN \"bob\" \"secret\"\nS: a001 NO real answer");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  EXPECT_EQ(session->Login(), LoginResult::Refused);
  EXPECT_TRUE(rig.Played());
}

// A hostile count: EXISTS names 999,999,999 messages and every FETCH is refused. The
// count is not believed past what UID SEARCH lists, a run of refusals ends the session
// (with the FETCHes sent ahead still in flight there is no deletion pass to go on to), and
// the status names each refusal once, in a list that stays short.
TEST(ImapFailureTest, HostileCountIsBoundedAndARunOfRefusalsEndsTheSession) {
  constexpr int kListed = MailboxSession::kMaxRefusedRun + 10;
  SessionRig rig('I');
  rig.script->Transcript(
      "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
      "\"bob\" \"secret\"\nS: a001 OK\nC: a006 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a006 "
      "OK\nC: A142 SELECT INBOX\nS: * 999999999 EXISTS\nS: * OK [UIDVALIDITY 7] ok\nS: A142 OK");
  std::string uids;
  for (int n = 1; n <= kListed; ++n) uids += " " + std::to_string(n);
  rig.script->Transcript("C: A143 UID SEARCH ALL\nS: * SEARCH" + uids + "\nS: A143 OK");
  // The first sixteen one a command, then the rest in one set, refused as a whole, so
  // each of its messages is asked for again on its own and refused.
  for (int n = 1; n <= 16; ++n) {
    ExpectFetch(rig, n);
    rig.script->Server("F" + std::to_string(n) + " NO [UNAVAILABLE] cannot\r\n");
  }
  rig.script->Client("F17 UID FETCH 17:" + std::to_string(kListed) +
                     " (UID FLAGS BODY.PEEK[])\r\n");
  rig.script->Server("F17 NO [UNAVAILABLE] cannot\r\n");
  for (int n = 17; n <= MailboxSession::kMaxRefusedRun; ++n) {
    const std::string again = "R" + std::to_string(n - 16);
    rig.script->Client(again + " UID FETCH " + std::to_string(n) + " (UID FLAGS BODY.PEEK[])\r\n");
    rig.script->Server(again + " NO [UNAVAILABLE] cannot\r\n");
  }
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session.MessageCount(), kListed);
  EXPECT_TRUE(session.Failed());
  EXPECT_EQ(rig.batch.Calls(), 0);
  for (const char* command : {"STORE", "EXPUNGE", "CLOSE"})
    EXPECT_FALSE(Sent(rig, command)) << command;
  // Nothing asked for beyond the listing, nor again beyond the refused set.
  EXPECT_FALSE(Sent(rig, "F" + std::to_string(kListed + 1) + " "));
  EXPECT_FALSE(Sent(rig, "R" + std::to_string(kListed - 16 + 1) + " "));
  const std::string status = session.Status();
  EXPECT_EQ(FirstLine(status), "Connection Error");
  EXPECT_NE(status.find("the server refused 50 messages in a row; nothing was deleted"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("Message 50 skipped: the server refused to send it"), std::string::npos);
  EXPECT_EQ(status.find("Message 51 skipped"), std::string::npos) << status;
  EXPECT_LE(std::count(status.begin(), status.end(), '\n'), MailboxSession::kMaxRefusedRun + 2)
      << status;
}

// UID SEARCH that lists more messages than EXISTS counted: only the counted are fetched.
TEST(ImapFailureTest, SearchListingMoreThanTheCountIsCutToTheCount) {
  SessionRig rig('I');
  rig.batch.SetVerdicts({kKeep, kKeep});
  rig.script->Transcript(
      "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
      "\"bob\" \"secret\"\nS: a001 OK\nC: a006 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a006 "
      "OK\nC: A142 SELECT INBOX\nS: * 2 EXISTS\nS: A142 OK\nC: A143 UID SEARCH ALL\nS: * SEARCH 1 "
      "2 3 4 5 6 7 8 9\nS: A143 OK");
  for (int n = 1; n <= 2; ++n) {
    ExpectFetch(rig, n);
    const std::string id = std::to_string(n);
    rig.script->Server("* " + id + " FETCH (UID " + id + " BODY[] {2}\r\nok)\r\nF" + id +
                       " OK\r\n");
  }
  rig.script->Transcript("C: a004 LOGOUT\nS: a004 OK");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session.MessageCount(), 2);
  EXPECT_EQ(rig.batch.Given().size(), 2u);
  EXPECT_FALSE(Sent(rig, "UID FETCH 3 "));
}

}  // namespace
}  // namespace engine
