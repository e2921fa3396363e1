#include "mailfilter/engine/sasl_mechanism.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

TEST(SaslMechanism, Xoauth2InitialResponseIsTheProvidersFormat) {
  // The example of the XOAUTH2 mechanism's documentation: user, ^A, auth, ^A ^A.
  std::string wire = SaslInitialResponse(SaslMechanism::XOAuth2, "someuser@example.com",
                                         "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg", "", 0);
  EXPECT_EQ(wire,
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52"
            "YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
}

TEST(SaslMechanism, OauthBearerInitialResponseFollowsRfc7628) {
  std::optional<std::string> raw = Base64Decode(
      SaslInitialResponse(SaslMechanism::OAuthBearer, "user@example.com",
                          "vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg==", "server.example.com", 143));
  ASSERT_TRUE(raw);
  // RFC 7628 4.1, the example of a successful exchange.
  EXPECT_EQ(*raw,
            "n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
            "auth=Bearer vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg==\x01\x01");
}

TEST(SaslMechanism, OauthBearerEscapesTheAuthorizationIdentity) {
  std::optional<std::string> raw =
      Base64Decode(SaslInitialResponse(SaslMechanism::OAuthBearer, "a,b=c", "t", "", 0));
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw,
            "n,a=a=2Cb=3Dc,\x01"
            "auth=Bearer t\x01\x01");
}

TEST(SaslMechanism, NamesRoundTripAndUnknownNamesAreRefused) {
  EXPECT_EQ(SaslMechanismFromName("xoauth2"), SaslMechanism::XOAuth2);
  EXPECT_EQ(SaslMechanismFromName("OAUTHBEARER"), SaslMechanism::OAuthBearer);
  EXPECT_EQ(SaslMechanismFromName(""), SaslMechanism::Password);
  EXPECT_EQ(SaslMechanismFromName("CRAM-MD5"), std::nullopt);
  EXPECT_STREQ(SaslMechanismName(SaslMechanism::OAuthBearer), "OAUTHBEARER");
}

TEST(SaslErrorChallenge, ReadsTheJsonStatusOfARefusedToken) {
  struct Case {
    std::string payload;  // before base64
    bool parsed;
    std::string status;
    bool rejected;
  };
  const Case cases[] = {
      // RFC 7628 4.3: the server's error of an expired token.
      {R"({"status":"invalid_token","scope":"example_scope","openid-configuration":"https://example.com/.well-known/openid-configuration"})",
       true, "invalid_token", true},
      // The XOAUTH2 providers send HTTP-like codes.
      {R"({"status":"401","schemes":"bearer mac","scope":"https://mail.google.com/"})", true, "401",
       true},
      {R"({"status":"insufficient_scope","scope":"mail"})", true, "insufficient_scope", false},
      {R"({"status":400})", true, "400", true},
      {"not json", false, "", false},
      {R"(["status"])", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    std::optional<SaslErrorChallenge> got = ParseSaslErrorChallenge(Base64Encode(c.payload));
    ASSERT_EQ(got.has_value(), c.parsed);
    if (!got) continue;
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->TokenRejected(), c.rejected);
  }
  std::optional<SaslErrorChallenge> scoped =
      ParseSaslErrorChallenge(Base64Encode(cases[0].payload) + "\r\n");
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->scope, "example_scope");
}

TEST(SaslErrorChallenge, EmptyOrBrokenPayloads) {
  std::optional<SaslErrorChallenge> empty = ParseSaslErrorChallenge("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->TokenRejected());
  EXPECT_FALSE(ParseSaslErrorChallenge("e30"));   // not a multiple of four
  EXPECT_FALSE(ParseSaslErrorChallenge("e3#="));  // not base64
  EXPECT_TRUE(ParseSaslErrorChallenge("e30="));   // "{}"
}

TEST(Base64, RoundTripsEveryPaddingLength) {
  for (const std::string& text :
       std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\x00\x01\xff", 3)}) {
    std::optional<std::string> back = Base64Decode(Base64Encode(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
  }
}

}  // namespace
}  // namespace engine
