// What servers ask of the client before and after the login: a secure connection before
// any password (IMAP LOGINDISABLED, refusals that ask for TLS), and UTF-8 (POP3 UTF8 of
// RFC 6856, IMAP ENABLE UTF8=ACCEPT of RFC 6855) where offered.
#include <gtest/gtest.h>

#include "mailfilter/engine/account_test.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::SessionRig;

constexpr const char kNeedsTls[] =
    "The server requires a secure connection: choose STARTTLS or TLS as the account's "
    "connection security";

TEST(ServerRequirementsTest, ServerThatWantsTlsFirstIsNamedSoNotAWrongPassword) {
  struct Case {
    const char* name;
    char kind;
    const char* transcript;
  };
  const Case cases[] = {
      {"POP3 PASS refused until TLS", 'P',
       "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: -ERR TLS required to log "
       "in\nC: Quit\n"
       "S: +OK"},
      {"POP3 USER refused until TLS", 'P',
       "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: -ERR [AUTH] Plaintext authentication disallowed "
       "on non-secure "
       "(SSL/TLS) connections.\nC: Quit\nS: +OK"},
      // The password never goes to a server that announced LOGINDISABLED.
      {"IMAP LOGINDISABLED", 'I', "S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready"},
      {"IMAP STARTTLS required", 'I',
       "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
       "\"bob\" \"secret\"\nS: a001 NO STARTTLS required"},
      {"IMAP under a layer", 'I',
       "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
       "\"bob\" \"secret\"\n"
       "S: a001 NO Login only available under a layer"},
      {"IMAP PRIVACYREQUIRED", 'I',
       "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
       "\"bob\" \"secret\"\n"
       "S: a001 NO [PRIVACYREQUIRED] Connection is not secure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig(c.kind);
    rig.script->Transcript(c.transcript);
    auto session = rig.Make();
    ASSERT_TRUE(session->Connect());
    EXPECT_EQ(session->Login(), LoginResult::NeedsSecureConnection);
    EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
    EXPECT_EQ(session->Status(), kNeedsTls);
    EXPECT_TRUE(rig.person.Boxes().empty());
    if (std::string(c.name) == "IMAP LOGINDISABLED") {
      EXPECT_EQ(rig.script->Sent(), "");
    }
  }
  EXPECT_EQ(AccountTestMessageFor(LoginResult::NeedsSecureConnection).textId, 17037);
}

// A greeting that names no capabilities leaves LOGINDISABLED to the client's CAPABILITY,
// asked right after it (and again after STARTTLS, which makes what was said before it
// void); a greeting that names them is taken at its word.
TEST(ServerRequirementsTest, CapabilitiesAreAskedWhereTheGreetingNamesNone) {
  struct Case {
    const char* name;
    ConnectionSecurity security;
    std::vector<std::string> transcript;  // pieces; "TLS" is the handshake
    LoginResult result;
    const char* status;  // after the login; "" when it is not looked at
  };
  const Case cases[] = {
      {"bare greeting, LOGINDISABLED: no password goes out",
       ConnectionSecurity::Plain,
       {"S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\n"
        "S: a003 OK"},
       LoginResult::NeedsSecureConnection,
       kNeedsTls},
      {"LOGINDISABLED in the tagged line's code",
       ConnectionSecurity::Plain,
       {"S: * OK ready\nC: a003 CAPABILITY\nS: a003 OK [CAPABILITY IMAP4rev1 LOGINDISABLED] done"},
       LoginResult::NeedsSecureConnection,
       kNeedsTls},
      {"bare greeting, no LOGINDISABLED: LOGIN",
       ConnectionSecurity::Plain,
       {"S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 AUTH=PLAIN\nS: a003 OK\n"
        "C: a001 LOGIN \"bob\" \"secret\"\nS: a001 OK"},
       LoginResult::Ok,
       ""},
      {"CAPABILITY refused: nothing announced, LOGIN as before",
       ConnectionSecurity::Plain,
       {"S: * OK ready\nC: a003 CAPABILITY\nS: a003 BAD unknown command\n"
        "C: a001 LOGIN \"bob\" \"secret\"\nS: a001 OK"},
       LoginResult::Ok,
       ""},
      {"greeting with capabilities: no CAPABILITY, the wire as before",
       ConnectionSecurity::Plain,
       {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\nC: a001 LOGIN \"bob\" \"secret\"\n"
        "S: a001 OK"},
       LoginResult::Ok,
       ""},
      // The exchange of RFC 3501 section 6.2.1's example.
      {"bare greeting, STARTTLS: LOGINDISABLED gone after the handshake",
       ConnectionSecurity::StartTls,
       {"S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\n"
        "S: a003 OK\nC: a000 STARTTLS\nS: a000 OK begin",
        "TLS",
        "C: a010 CAPABILITY\nS: * CAPABILITY IMAP4rev1 AUTH=PLAIN\nS: a010 OK\n"
        "C: a001 LOGIN \"bob\" \"secret\"\nS: a001 OK"},
       LoginResult::Ok,
       ""},
      {"LOGINDISABLED before STARTTLS is forgotten with it",
       ConnectionSecurity::StartTls,
       {"S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\nC: a000 STARTTLS\n"
        "S: a000 OK begin",
        "TLS",
        "C: a010 CAPABILITY\nS: * CAPABILITY IMAP4rev1 AUTH=PLAIN\nS: a010 OK\n"
        "C: a001 LOGIN \"bob\" \"secret\"\nS: a001 OK"},
       LoginResult::Ok,
       ""},
      {"LOGINDISABLED still after STARTTLS: no LOGIN at all",
       ConnectionSecurity::StartTls,
       {"S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\n"
        "S: a003 OK\nC: a000 STARTTLS\nS: a000 OK begin",
        "TLS",
        "C: a010 CAPABILITY\nS: * CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=XOAUTH2\nS: a010 OK"},
       LoginResult::Refused,
       "The server takes no password login on this connection (LOGINDISABLED)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig('I');
    rig.config.security = c.security;
    for (const std::string& piece : c.transcript) {
      if (piece == "TLS") {
        rig.script->AcceptTls();
      } else {
        rig.script->Transcript(piece);
      }
    }
    auto session = rig.Make();
    ASSERT_TRUE(session->Connect());
    EXPECT_EQ(session->Login(), c.result);
    EXPECT_TRUE(rig.Played()) << rig.script->Mismatch();
    if (c.result != LoginResult::Ok) {
      EXPECT_EQ(rig.script->Sent().find("LOGIN"), std::string::npos);
      EXPECT_EQ(rig.script->Sent().find("secret"), std::string::npos);
    }
    if (*c.status != '\0') {
      EXPECT_EQ(session->Status(), c.status);
    }
    EXPECT_TRUE(rig.person.Prompts().empty());
    EXPECT_TRUE(rig.person.Boxes().empty());
  }
}

// A wrong password is still a wrong password, and a refusal that names TLS on a
// connection that already has it is one too.
TEST(ServerRequirementsTest, PlainRefusalsStayWrongCredentials) {
  SessionRig rig('I');
  rig.script->Transcript(
      "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 LOGIN "
      "\"bob\" \"secret\"\nS: a001 NO [AUTHENTICATIONFAILED] no");
  auto session = rig.Make();
  ASSERT_TRUE(session->Connect());
  EXPECT_EQ(session->Login(), LoginResult::Refused);

  SessionRig secure('P');
  secure.config.security = ConnectionSecurity::Tls;
  secure.script->Transcript(
      "S: +OK\nC: CAPA\nS: -ERR\nC: USER bob\nS: +OK\nC: PASS secret\nS: -ERR bad password over "
      "TLS\nC: Quit\nS: "
      "+OK");
  auto tls = secure.Make();
  ASSERT_TRUE(tls->Connect());
  EXPECT_EQ(tls->Login(), LoginResult::Refused);
  EXPECT_TRUE(secure.Played()) << secure.script->Mismatch();
}

// UTF8 (RFC 6856) is valid only before the login, since it governs the user name and
// password too: the client asks CAPA before USER, and sends UTF8 where that list offers
// it. This server requires it before USER, and lists other things after the login (the
// two lists may differ, RFC 2449 section 5): no UTF8 follows the second CAPA.
TEST(ServerRequirementsTest, Utf8IsAskedForWhereOffered) {
  const std::string utf8Message =
      "+OK\r\nFrom: J\xc3\xb6rg <j\xc3\xb6rg@b\xc3\xbc"
      "cher.example>\r\nSubject: "
      "\xc3\xa9t\xc3\xa9\r\n\r\nhi\r\n.\r\n";
  SessionRig pop('P');
  pop.batch.SetVerdicts({kKeep});
  pop.script->Transcript(R"(
    S: +OK
    C: CAPA
    S: +OK
    S: USER
    S: UTF8 USER
    S: .
    C: UTF8
    S: +OK UTF8 enabled
    C: USER bob
    S: +OK
    C: PASS secret
    S: +OK
    C: CAPA
    S: +OK
    S: UIDL
    S: .
    C: STAT
    S: +OK 1 99
    C: UIDL
    S: +OK
    S: 1 u1
    S: .
    C: RETR 1
  )");
  pop.script->Server(utf8Message);
  pop.script->Transcript("C: Quit\nS: +OK");
  MailboxSession& session = pop.Run();
  EXPECT_TRUE(pop.Played()) << pop.script->Mismatch();
  ASSERT_EQ(pop.batch.Given().size(), 1u);
  EXPECT_NE(pop.batch.Given()[0].text.find("j\xc3\xb6rg@b\xc3\xbc"
                                           "cher.example"),
            std::string::npos);
  EXPECT_EQ(session.Status().find("UTF-8"), std::string::npos) << session.Status();

  // A refusal leaves the login as it was, and the status says what it may mean.
  SessionRig refused('P');
  refused.script->Transcript(R"(
    S: +OK
    C: CAPA
    S: +OK
    S: UTF8
    S: .
    C: UTF8
    S: -ERR not now
    C: USER bob
    S: +OK
    C: PASS secret
    S: +OK
    C: CAPA
    S: +OK
    S: UTF8
    S: .
    C: STAT
    S: +OK 0 0
    C: Quit
    S: +OK
  )");
  MailboxSession& refusedSession = refused.Run();
  EXPECT_TRUE(refused.Played()) << refused.script->Mismatch();
  EXPECT_FALSE(refusedSession.Failed());
  EXPECT_NE(refusedSession.Status().find("The server refused UTF-8 mode"), std::string::npos)
      << refusedSession.Status();

  SessionRig imap('I');
  imap.script->Transcript(R"(
    S: * OK ready
    C: a003 CAPABILITY
    S: * CAPABILITY IMAP4rev1
    S: a003 OK
    C: a001 LOGIN "bob" "secret"
    S: a001 OK
    C: a006 CAPABILITY
    S: * CAPABILITY IMAP4rev1 ENABLE UTF8=ACCEPT
    S: a006 OK
    C: a008 ENABLE UTF8=ACCEPT
    S: * ENABLED UTF8=ACCEPT
    S: a008 OK
    C: A142 SELECT INBOX
    S: * 0 EXISTS
    S: A142 OK
    C: a004 LOGOUT
    S: a004 OK
  )");
  imap.Run();
  EXPECT_TRUE(imap.Played()) << imap.script->Mismatch();
}

}  // namespace
}  // namespace engine
