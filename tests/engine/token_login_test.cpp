// The token login of both protocols, as transcripts with scripted servers.
#include <gtest/gtest.h>

#include "mailfilter/engine/session_failure.h"
#include "mailfilter/engine/token_account_test.h"
#include "tests/support/session_rig.h"

namespace engine {
namespace {

using testsupport::FakeScript;
using testsupport::ScriptedPerson;

// Hands out "tok1", then "tok2" when asked to renew; or fails as told.
class CountingTokens : public AccessTokenSource {
 public:
  explicit CountingTokens(TokenFetch::Outcome renewOutcome = TokenFetch::Ok)
      : renewOutcome_(renewOutcome) {}
  TokenFetch Fetch(bool renew) override {
    ++calls;
    if (renew && renewOutcome_ != TokenFetch::Ok) return {renewOutcome_, "", "grant revoked"};
    return {TokenFetch::Ok, renew ? "tok2" : "tok1", ""};
  }
  int calls = 0;

 private:
  TokenFetch::Outcome renewOutcome_;
};

std::string Ir(SaslMechanism m, const std::string& token, int port) {
  return SaslInitialResponse(m, "bob", token, "mail.example", port);
}

const std::string kRefusedChallenge = Base64Encode(R"({"status":"invalid_token"})");

struct Case {
  const char* name;
  char kind;
  SaslMechanism mechanism;
  std::string transcript;
  LoginResult result;
  int fetches;
  TokenFetch::Outcome renewOutcome = TokenFetch::Ok;
  std::string status = "";  // the start of the status, when it matters
};

TEST(TokenLogin, Transcripts) {
  const SaslMechanism x = SaslMechanism::XOAuth2, o = SaslMechanism::OAuthBearer;
  const Case cases[] = {
      {"IMAP with SASL-IR", 'I', x,
       "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready\nC: a001 AUTHENTICATE XOAUTH2 " +
           Ir(x, "tok1", 1143) +
           "\nS: a001 OK Logged in\nC: A142 EXAMINE INBOX\nS: A142 OK\nC: a004 LOGOUT\nS: a004 OK",
       LoginResult::Ok, 1},
      {"IMAP without SASL-IR waits for the empty challenge", 'I', o,
       "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1\nS: a003 OK\nC: a001 "
       "AUTHENTICATE OAUTHBEARER\nS: + \nC: " +
           Ir(o, "tok1", 1143) +
           "\nS: a001 OK\nC: A142 EXAMINE INBOX\nS: A142 OK\nC: a004 LOGOUT\nS: a004 OK",
       LoginResult::Ok, 1},
      // What the greeting did not say, the CAPABILITY reply does: SASL-IR and the mechanism.
      {"IMAP bare greeting, SASL-IR from CAPABILITY", 'I', x,
       "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN "
       "AUTH=XOAUTH2\nS: a003 OK\nC: a001 AUTHENTICATE XOAUTH2 " +
           Ir(x, "tok1", 1143) +
           "\nS: a001 OK\nC: A142 EXAMINE INBOX\nS: A142 OK\nC: a004 LOGOUT\nS: a004 OK",
       LoginResult::Ok, 1},
      // A server that names its mechanisms and not this one never sees the token.
      {"IMAP mechanism not offered", 'I', o,
       "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN "
       "AUTH=XOAUTH2\nS: a003 OK",
       LoginResult::Refused, 0, TokenFetch::Ok,
       "Sign-in failed\nthe server does not offer OAUTHBEARER sign-in"},
      {"IMAP mechanism not in the greeting's list", 'I', x,
       "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready", LoginResult::Refused, 0,
       TokenFetch::Ok, "Sign-in failed\nthe server does not offer XOAUTH2 sign-in"},
      {"IMAP refused once, renewed token accepted", 'I', o,
       "S: * OK [CAPABILITY SASL-IR]\nC: a001 AUTHENTICATE OAUTHBEARER " + Ir(o, "tok1", 1143) +
           "\nS: + " + kRefusedChallenge + "\nC: AQ==\nS: a001 NO [AUTHENTICATIONFAILED] no" +
           "\nC: a011 AUTHENTICATE OAUTHBEARER " + Ir(o, "tok2", 1143) +
           "\nS: a011 OK\nC: A142 EXAMINE INBOX\nS: A142 OK\nC: a004 LOGOUT\nS: a004 OK",
       LoginResult::Ok, 2},
      {"IMAP refused twice is a refused login", 'I', x,
       "S: * OK [CAPABILITY SASL-IR]\nC: a001 AUTHENTICATE XOAUTH2 " + Ir(x, "tok1", 1143) +
           "\nS: a001 NO no\nC: a011 AUTHENTICATE XOAUTH2 " + Ir(x, "tok2", 1143) + "\nS: + " +
           kRefusedChallenge + "\nC: \nS: a011 NO no",
       LoginResult::Refused, 2, TokenFetch::Ok,
       "Faild due to incorrect user name or password\nthe server refused the access token "
       "(invalid_token). Sign in again: mailfilter sign-in \"mail.example\""},
      {"IMAP refused, grant revoked: sign in again", 'I', x,
       "S: * OK [CAPABILITY SASL-IR]\nC: a001 AUTHENTICATE XOAUTH2 " + Ir(x, "tok1", 1143) +
           "\nS: a001 NO no",
       LoginResult::Refused, 2, TokenFetch::SignInAgain, "Sign-in needed\ngrant revoked."},
      {"IMAP busy", 'I', x,
       "S: * OK [CAPABILITY SASL-IR]\nC: a001 AUTHENTICATE XOAUTH2 " + Ir(x, "tok1", 1143) +
           "\nS: a001 NO [UNAVAILABLE] later",
       LoginResult::ServerBusy, 1},
      {"POP3 AUTH with the token on the line", 'P', x,
       "S: +OK\nC: CAPA\nS: -ERR\nC: AUTH XOAUTH2 " + Ir(x, "tok1", 1110) +
           "\nS: +OK Logged in\nC: Quit\nS: +OK",
       LoginResult::Ok, 1},
      {"POP3 refused once, renewed", 'P', o,
       "S: +OK\nC: CAPA\nS: -ERR\nC: AUTH OAUTHBEARER " + Ir(o, "tok1", 1110) + "\nS: + " +
           kRefusedChallenge + "\nC: AQ==\nS: -ERR [AUTH] failed\nC: AUTH OAUTHBEARER " +
           Ir(o, "tok2", 1110) + "\nS: +OK\nC: Quit\nS: +OK",
       LoginResult::Ok, 2},
      {"POP3 refused twice", 'P', x,
       "S: +OK\nC: CAPA\nS: -ERR\nC: AUTH XOAUTH2 " + Ir(x, "tok1", 1110) +
           "\nS: -ERR no\nC: AUTH XOAUTH2 " + Ir(x, "tok2", 1110) + "\nS: -ERR no\nC: Quit\nS: +OK",
       LoginResult::Refused, 2, TokenFetch::Ok, "Faild due to incorrect user name or password"},
      {"POP3 lost in the middle", 'P', x,
       "S: +OK\nC: CAPA\nS: -ERR\nC: AUTH XOAUTH2 " + Ir(x, "tok1", 1110) + "\nHANG",
       LoginResult::NoConnection, 1},
  };
  store::FilterSettings settings;
  settings.pop3Port = 1110;
  settings.imapPort = 1143;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<FakeScript>();
    script->Transcript(c.transcript);
    ScriptedPerson person;
    auto tokens = std::make_shared<CountingTokens>(c.renewOutcome);
    std::string status;
    EXPECT_EQ(RunTokenAccountTest(ProtocolForLetter(c.kind), "mail.example", "bob", c.mechanism,
                                  tokens, settings, person, script->Factory(), &status),
              c.result)
        << status;
    EXPECT_EQ(script->Mismatch(), "");
    EXPECT_TRUE(script->Complete());
    EXPECT_EQ(tokens->calls, c.fetches);
    if (!c.status.empty()) {
      EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
    }
    EXPECT_EQ(status.find("tok1"), std::string::npos) << "no token in the status";
    EXPECT_EQ(status.find("tok2"), std::string::npos) << "no token in the status";
  }
}

TEST(TokenLogin, Pop3LongTokenFollowsTheEmptyChallenge) {
  const std::string token(300, 'T');
  const std::string ir = Ir(SaslMechanism::XOAuth2, token, 1110);
  auto script = std::make_shared<FakeScript>();
  script->Transcript("S: +OK\nC: CAPA\nS: -ERR\nC: AUTH XOAUTH2\nS: + \nC: " + ir +
                     "\nS: +OK\nC: Quit\nS: +OK");
  ScriptedPerson person;
  store::FilterSettings settings;
  settings.pop3Port = 1110;
  EXPECT_EQ(
      RunTokenAccountTest(ProtocolForLetter('P'), "mail.example", "bob", SaslMechanism::XOAuth2,
                          FixedAccessToken(token), settings, person, script->Factory()),
      LoginResult::Ok);
  EXPECT_EQ(script->Mismatch(), "");
}

TEST(TokenLogin, ProviderTroubleIsNotAWrongPassword) {
  class Failing : public AccessTokenSource {
   public:
    TokenFetch Fetch(bool) override {
      return {TokenFetch::Failed, "", "the token address could not be reached: timeout"};
    }
  };
  auto script = std::make_shared<FakeScript>();
  script->Transcript(
      "S: * OK ready\nC: a003 CAPABILITY\nS: * CAPABILITY IMAP4rev1 AUTH=XOAUTH2\nS: a003 "
      "OK\nC: a004 LOGOUT\nS: a004 OK");
  ScriptedPerson person;
  std::string status;
  EXPECT_EQ(
      RunTokenAccountTest(ProtocolForLetter('I'), "mail.example", "bob", SaslMechanism::XOAuth2,
                          std::make_shared<Failing>(), {}, person, script->Factory(), &status),
      LoginResult::ServerBusy);
  EXPECT_EQ(status,
            "Server refuses connection at current time, try again later\nthe token address could "
            "not be reached: timeout");
  EXPECT_TRUE(person.Boxes().empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A sign-in to repeat is a login failure (the tray tells the user; check exits 1), not a
// protocol error; a provider that cannot be reached is a connection failure.
TEST(TokenLogin, StatusesAreClassifiedAsLoginFailures) {
  struct Case {
    std::string status;
    SessionFailure failure;
  };
  const Case cases[] = {
      {"Sign-in needed\nthe account is not signed in. Sign in again: mailfilter sign-in \"x\"",
       SessionFailure::Login},
      {"Sign-in failed\nthe sign-in provider \"yahoo\" is not known", SessionFailure::Login},
      {"Faild due to incorrect user name or password\nthe server refused the access token.",
       SessionFailure::Login},
      {"Server refuses connection at current time, try again later\nthe token address could "
       "not be reached: timeout",
       SessionFailure::Connection},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyFailure(c.status), c.failure) << c.status;
}

}  // namespace
}  // namespace engine
