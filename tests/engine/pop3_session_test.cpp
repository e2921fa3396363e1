// POP3 conversations that go as planned: the whole mailbox, the counts, the credentials
// prompt, replies in pieces, STARTTLS.
#include "mailfilter/engine/pop3/pop3_session.h"

#include <gtest/gtest.h>

#include "mailfilter/engine/protocol.h"
#include "tests/support/delete_gate_oracle.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::SessionRig;

const std::string kMessage1 = "+OK 20 octets\r\nSubject: one\r\n\r\nhi\r\n.\r\n";
const std::string kMessage2 = "+OK\r\nSubject: two\r\n\r\n..dot\r\n.\r\n";
const std::string kMessage3 = "+OK\r\nSubject: three\r\n\r\n.\r\n";

void ScriptLogin(SessionRig& rig) {
  rig.script->Transcript(R"(
    S: +OK POP3 ready
    C: CAPA
    S: -ERR
    C: USER bob
    S: +OK
    C: PASS secret
    S: +OK logged in
    C: CAPA
    S: +OK
    S: USER
    S: .
  )");
}

// Three messages, verdicts keep, delete, keep, in replies cut into pieces of each size.
TEST(Pop3SessionTest, WholeMailboxDeletesOnlyTheSpamWhateverThePieces) {
  for (size_t piece : {0u, 1u, 3u}) {
    SessionRig rig('P');
    rig.batch.SetVerdicts({kKeep, kDelete, kKeep});
    ScriptLogin(rig);
    rig.script->Transcript("C: STAT\nS: +OK 3 120");
    const std::string* texts[] = {&kMessage1, &kMessage2, &kMessage3};
    for (int n = 1; n <= 3; ++n) {
      rig.script->Client("RETR " + std::to_string(n) + "\r\n");
      rig.script->Server(*texts[n - 1], piece);
    }
    rig.script->Transcript("C: DELE 2\nS: +OK marked\nC: Quit\nS: +OK bye");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << "piece " << piece;
    ASSERT_EQ(rig.batch.Calls(), 1);
    std::vector<FetchedMessage> given = rig.batch.Given();
    ASSERT_EQ(given.size(), 3u);
    EXPECT_EQ(engine::ReceivedReply(given[0]), kMessage1);
    EXPECT_EQ(engine::ReceivedReply(given[1]), kMessage2);
    EXPECT_EQ(engine::ReceivedReply(given[2]), kMessage3);
    // The messages themselves, with the sizes the "+OK" lines give, by their numbers.
    EXPECT_EQ(given[0].text, "Subject: one\r\n\r\nhi\r\n");
    EXPECT_EQ(given[0].size, 20);
    EXPECT_EQ(given[1].text, "Subject: two\r\n\r\n.dot\r\n");
    EXPECT_EQ(given[2].text, "Subject: three\r\n\r\n");
    for (int n = 0; n < 3; ++n) {
      EXPECT_TRUE(given[n].complete);
      EXPECT_EQ(given[n].handle.sequence, n + 1);
    }
    EXPECT_EQ(rig.batch.Account().protocol, &engine::ProtocolForLetter('P'));
    EXPECT_EQ(rig.batch.Account().accountName, "Home");
    EXPECT_EQ(session.MessageCount(), 3);
    EXPECT_EQ(session.MessageNumber(), 1);
    EXPECT_FALSE(session.Active());
    EXPECT_TRUE(rig.script->Closed());
  }
}

TEST(Pop3SessionTest, EndMarkerAtTheStartOfAReceive) {
  SessionRig rig('P');
  ScriptLogin(rig);
  rig.script->Transcript("C: STAT\nS: +OK 1 40\nC: RETR 1");
  rig.script->Server("+OK\r\nSubject: x\r\n\r\nbody\r\n");
  rig.script->Server(".\r\n");
  rig.script->Transcript("C: Quit");
  rig.Run();
  EXPECT_TRUE(rig.Played());
  ASSERT_EQ(rig.batch.Given().size(), 1u);
  EXPECT_EQ(engine::ReceivedReply(rig.batch.Given()[0]), "+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n");
}

// An empty mailbox and a refused STAT both end with one "Quit" and an empty batch; the
// deletion pass sends no second one, and the status stays.
TEST(Pop3SessionTest, NothingToFetch) {
  for (const char* stat : {"+OK 0 0", "-ERR not now"}) {
    SessionRig rig('P');
    ScriptLogin(rig);
    rig.script->Transcript(std::string("C: STAT\nS: ") + stat + "\nC: Quit\nS: +OK");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played()) << stat;
    EXPECT_EQ(session.Status(), "No new mails");
    EXPECT_EQ(rig.batch.Calls(), 1);
    EXPECT_TRUE(rig.batch.Given().empty());
    EXPECT_EQ(rig.script->Sent().find("RETR"), std::string::npos);
  }
}

TEST(Pop3SessionTest, StoredPasswordLosesItsFirstCrAndFirstLf) {
  SessionRig rig('P');
  rig.config.password = "se\rcr\net";
  rig.script->Transcript(R"(
    S: +OK
    C: CAPA
    S: -ERR
    C: USER bob
    S: +OK
    C: PASS secret
    S: +OK
    C: CAPA
    S: -ERR
    C: STAT
    S: +OK 0 0
    C: Quit
    S: +OK
  )");
  rig.Run();
  EXPECT_TRUE(rig.Played());
}

TEST(Pop3SessionTest, RefusedUserNameAsksAgainUntilCancelled) {
  SessionRig rig('P');
  rig.person.SetAnswers({Credentials{"bobby", "pw2"}, std::nullopt});
  rig.script->Transcript(R"(
    S: +OK
    C: CAPA
    S: -ERR
    C: USER bob
    S: -ERR no such user
    C: USER bobby
    S: -ERR no such user
  )");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session.Status(), "Faild due to incorrect user name or password");
  auto prompts = rig.person.Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].caption, "Home");
  EXPECT_EQ(prompts[0].shown.userName, "bob");
  EXPECT_EQ(prompts[0].shown.password, "secret");
  EXPECT_EQ(prompts[1].shown.userName, "bobby");
  EXPECT_EQ(rig.batch.Calls(), 0);
}

TEST(Pop3SessionTest, MissingPasswordIsAskedForCaptionedWithTheServer) {
  SessionRig rig('P');
  rig.config.accountName.clear();
  rig.config.password.clear();
  rig.script->Transcript("S: +OK\nC: CAPA\nS: -ERR");
  MailboxSession& session = rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(session.Status(), "Password is not given, can't continue");
  ASSERT_EQ(rig.person.Prompts().size(), 1u);
  EXPECT_EQ(rig.person.Prompts()[0].caption, "mail.example");
  EXPECT_EQ(rig.script->Sent(), "CAPA\r\n") << "no credential";
}

TEST(Pop3SessionTest, StartTlsBeforeAnyCredential) {
  SessionRig rig('P');
  rig.config.security = ConnectionSecurity::StartTls;
  rig.script->Transcript("S: +OK ready\nC: STLS\nS: +OK begin TLS");
  rig.script->AcceptTls();
  // What the server offers for the login is asked only over TLS.
  rig.script->Transcript(
      "C: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: +OK\nC: CAPA\nS: -ERR\nC: "
      "STAT\nS: +OK 0 0");
  rig.script->Transcript("C: Quit\nS: +OK");
  rig.Run();
  EXPECT_TRUE(rig.Played());
  EXPECT_EQ(rig.script->LastTlsMode(), TlsMode::None);
}

TEST(Pop3SessionTest, ImplicitTlsIsAskedOfTheConnection) {
  SessionRig rig('P');
  rig.config.security = ConnectionSecurity::Tls;
  rig.script->RefuseConnect("certificate has expired");
  MailboxSession& session = rig.Run();
  EXPECT_EQ(rig.script->LastTlsMode(), TlsMode::Implicit);
  EXPECT_EQ(session.Status(), "Connection Error\ncertificate has expired");
}

TEST(Pop3SessionTest, DryRunAndTheGateKeepSpamOnTheServer) {
  for (bool dryRun : {true, false}) {
    SessionRig rig('P');
    rig.config.dryRun = dryRun;
    if (!dryRun)
      rig.beforeDeleteAll =
          testsupport::AskEach([](size_t, const FetchedMessage&, std::string* why) {
            *why = "quarantine full";
            return false;
          });
    rig.batch.SetVerdicts({kDelete});
    ScriptLogin(rig);
    rig.script->Transcript("C: STAT\nS: +OK 1 9\nC: RETR 1");
    rig.script->Server(kMessage1);
    rig.script->Transcript("C: Quit");
    MailboxSession& session = rig.Run();
    EXPECT_TRUE(rig.Played());
    EXPECT_EQ(rig.script->Sent().find("DELE"), std::string::npos);
    if (!dryRun) {
      EXPECT_NE(session.Status().find("quarantine full"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace engine
