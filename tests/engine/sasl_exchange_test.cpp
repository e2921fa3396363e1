#include "mailfilter/engine/sasl_exchange.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

// A transcript: the server's lines, and what the client must send after each ("" none).
struct Turn {
  std::string server, client;
  SaslOutcome outcome;
};

void Play(SaslExchange& exchange, const std::vector<Turn>& turns) {
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.server);
    EXPECT_EQ(exchange.OnLine(t.server), t.outcome);
    EXPECT_EQ(exchange.Reply(), t.client);
  }
}

const std::string kExpired = Base64Encode(R"({"status":"invalid_token"})");

TEST(SaslExchange, ImapWithInitialResponse) {
  SaslExchange x(SaslProtocol::Imap, SaslMechanism::XOAuth2, "IR", "a2", true);
  EXPECT_EQ(x.Start(), "a2 AUTHENTICATE XOAUTH2 IR\r\n");
  Play(x, {{"* CAPABILITY IMAP4rev1", "", SaslOutcome::Pending},
           {"a2 OK [CAPABILITY IMAP4rev1] Logged in", "", SaslOutcome::Ok}});
}

TEST(SaslExchange, ImapWithoutSaslIrSendsTheResponseAfterTheEmptyChallenge) {
  SaslExchange x(SaslProtocol::Imap, SaslMechanism::OAuthBearer, "IR", "a2", false);
  EXPECT_EQ(x.Start(), "a2 AUTHENTICATE OAUTHBEARER\r\n");
  Play(x, {{"+ ", "IR\r\n", SaslOutcome::Pending}, {"a2 OK done", "", SaslOutcome::Ok}});
}

TEST(SaslExchange, RefusedTokenIsAcknowledgedAndItsStatusKept) {
  SaslExchange bearer(SaslProtocol::Imap, SaslMechanism::OAuthBearer, "IR", "a2", true);
  bearer.Start();
  Play(bearer, {{"+ " + kExpired, "AQ==\r\n", SaslOutcome::Pending},
                {"a2 NO [AUTHENTICATIONFAILED] Authentication failed.", "", SaslOutcome::Refused}});
  ASSERT_TRUE(bearer.Challenge());
  EXPECT_EQ(bearer.Challenge()->status, "invalid_token");
  EXPECT_TRUE(RenewedTokenMayHelp(bearer));

  SaslExchange xoauth(SaslProtocol::Pop3, SaslMechanism::XOAuth2, "IR", "", true);
  EXPECT_EQ(xoauth.Start(), "AUTH XOAUTH2 IR\r\n");
  // XOAUTH2 answers the challenge with an empty line.
  Play(xoauth, {{"+ " + Base64Encode(R"({"status":"401","schemes":"bearer"})"), "\r\n",
                 SaslOutcome::Pending},
                {"-ERR [AUTH] Authentication failed.", "", SaslOutcome::Refused}});
}

TEST(SaslExchange, InsufficientScopeIsNotWorthARenewal) {
  SaslExchange x(SaslProtocol::Imap, SaslMechanism::OAuthBearer, "IR", "a2", true);
  x.Start();
  Play(x, {{"+ " + Base64Encode(R"({"status":"insufficient_scope"})"), "AQ==\r\n",
            SaslOutcome::Pending},
           {"a2 NO denied", "", SaslOutcome::Refused}});
  EXPECT_FALSE(RenewedTokenMayHelp(x));
}

TEST(SaslExchange, Pop3LongTokensFollowTheEmptyChallenge) {
  std::string longResponse(400, 'A');
  SaslExchange x(SaslProtocol::Pop3, SaslMechanism::XOAuth2, longResponse, "", true);
  EXPECT_EQ(x.Start(), "AUTH XOAUTH2\r\n");
  Play(x, {{"+ ", longResponse + "\r\n", SaslOutcome::Pending},
           {"+OK Logged in.", "", SaslOutcome::Ok}});
  // Exactly at the limit it still goes with the command.
  std::string fits(255 - std::string("AUTH XOAUTH2 \r\n").size(), 'B');
  SaslExchange y(SaslProtocol::Pop3, SaslMechanism::XOAuth2, fits, "", true);
  EXPECT_EQ(y.Start().size(), 255u);
}

TEST(SaslExchange, BusyAndBrokenReplies) {
  struct Case {
    SaslProtocol protocol;
    std::string line;
    SaslOutcome outcome;
  };
  const Case cases[] = {
      {SaslProtocol::Imap, "a2 NO [UNAVAILABLE] Try later", SaslOutcome::ServerBusy},
      {SaslProtocol::Pop3, "-ERR [SYS/TEMP] Try later", SaslOutcome::ServerBusy},
      {SaslProtocol::Pop3, "-ERR [IN-USE] locked", SaslOutcome::ServerBusy},
      {SaslProtocol::Imap, "a2 BAD Unsupported mechanism", SaslOutcome::Refused},
      {SaslProtocol::Imap, "a9 OK someone else's", SaslOutcome::Broken},
      {SaslProtocol::Pop3, "hello", SaslOutcome::Broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SaslExchange x(c.protocol, SaslMechanism::XOAuth2, "IR", "a2", true);
    x.Start();
    EXPECT_EQ(x.OnLine(c.line), c.outcome);
  }
  // A second challenge after the acknowledgement fits no step.
  SaslExchange x(SaslProtocol::Imap, SaslMechanism::OAuthBearer, "IR", "a2", true);
  x.Start();
  x.OnLine("+ " + kExpired);
  EXPECT_EQ(x.OnLine("+ " + kExpired), SaslOutcome::Broken);
}

}  // namespace
}  // namespace engine
