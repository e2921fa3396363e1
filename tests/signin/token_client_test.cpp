#include "mailfilter/signin/token_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

#include "mailfilter/signin/browser_sign_in.h"
#include "tests/support/test_browser.h"
#include "tests/support/test_ca.h"
#include "tests/support/token_provider.h"

namespace signin {
namespace {

class TokenClientTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::TrustTestCa(); }

  OAuthProvider Provider() const {
    return {"generic", provider_.AuthorizationEndpoint(), provider_.TokenEndpoint(),
            "mail",    provider_.Settings().clientId,     "",
            {}};
  }

  // The browser sign-in, the test's browser following the provider's redirect.
  TokenAnswer SignIn(const OAuthProvider& provider, const std::string& user) {
    std::future<long> browser;
    BrowserSignInOptions options;
    options.loginHint = user;
    options.waitMs = 20000;
    options.open = [&](const std::string& address) {
      opened_ = address;
      browser = std::async(std::launch::async,
                           [address] { return testsupport::FollowAuthorization(address); });
      return true;
    };
    TokenAnswer answer = RunBrowserSignIn(provider, options);
    if (browser.valid()) browserStatus_ = browser.get();
    return answer;
  }

  testsupport::TokenProvider provider_;
  std::string opened_;
  long browserStatus_ = 0;
};

TEST_F(TokenClientTest, BrowserSignInGivesAccessAndRefreshTokens) {
  TokenAnswer answer = SignIn(Provider(), "alice");
  ASSERT_EQ(answer.outcome, TokenOutcome::Ok) << answer.problem;
  EXPECT_EQ(browserStatus_, 200);
  EXPECT_FALSE(answer.accessToken.empty());
  EXPECT_FALSE(answer.refreshToken.empty());
  EXPECT_GT(answer.expiresAt, time(nullptr) + 3000);
  EXPECT_EQ(provider_.CodeExchanges(), 1);
  EXPECT_EQ(opened_.rfind(provider_.AuthorizationEndpoint() + "?", 0), 0u);
  EXPECT_NE(opened_.find("code_challenge_method=S256"), std::string::npos);
  // The verifier crossed only to the token endpoint, never in the browser's address.
  std::string transcript = provider_.Transcript();
  size_t verifierAt = transcript.find("code_verifier=");
  ASSERT_NE(verifierAt, std::string::npos);
  std::string verifier = transcript.substr(verifierAt + 14, 43);
  EXPECT_EQ(opened_.find(verifier), std::string::npos);
}

TEST_F(TokenClientTest, RefreshGivesANewAccessTokenUntilRevoked) {
  TokenAnswer first = SignIn(Provider(), "alice");
  ASSERT_EQ(first.outcome, TokenOutcome::Ok) << first.problem;
  TokenAnswer refreshed = RefreshAccessToken(Provider(), first.refreshToken);
  ASSERT_EQ(refreshed.outcome, TokenOutcome::Ok) << refreshed.problem;
  EXPECT_NE(refreshed.accessToken, first.accessToken);
  EXPECT_TRUE(refreshed.refreshToken.empty());  // the provider keeps the old one
  provider_.RevokeRefreshTokens("alice");
  TokenAnswer revoked = RefreshAccessToken(Provider(), first.refreshToken);
  EXPECT_EQ(revoked.outcome, TokenOutcome::SignInAgain);
  EXPECT_EQ(revoked.problem, "the provider refused: invalid_grant");
  EXPECT_EQ(provider_.Refreshes(), 2);
}

TEST_F(TokenClientTest, WrongClientIsRefusedNotASignInToRepeat) {
  OAuthProvider wrong = Provider();
  wrong.clientId = "someone-else";
  TokenAnswer answer = RefreshAccessToken(wrong, "rt-x");
  EXPECT_EQ(answer.outcome, TokenOutcome::Refused);
  EXPECT_NE(answer.problem.find("invalid_client"), std::string::npos);
}

TEST_F(TokenClientTest, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent) {
  const char* trusted = getenv("SSL_CERT_FILE");
  std::string saved = trusted != nullptr ? trusted : "";
  // Trust only a certificate that did not sign the provider's.
  setenv("SSL_CERT_FILE", testsupport::SharedTestCerts().selfSignedCert.c_str(), 1);
  TokenAnswer answer = RefreshAccessToken(Provider(), "rt-x");
  setenv("SSL_CERT_FILE", saved.c_str(), 1);
  EXPECT_EQ(answer.outcome, TokenOutcome::Unreachable);
  EXPECT_NE(answer.problem.find("certificate"), std::string::npos) << answer.problem;
  EXPECT_EQ(provider_.Transcript(), "");
}

TEST_F(TokenClientTest, PlainHttpEndpointsAreNeverUsed) {
  OAuthProvider plain = Provider();
  plain.tokenEndpoint = "http://127.0.0.1:1/token";
  TokenAnswer answer = RefreshAccessToken(plain, "rt-x");
  EXPECT_EQ(answer.outcome, TokenOutcome::Refused);
  EXPECT_EQ(answer.problem, "the provider's addresses must begin with https://");
}

TEST_F(TokenClientTest, BrowserNotStartedIsAnnouncedWithTheAddress) {
  BrowserSignInOptions options;
  options.waitMs = 300;
  options.open = [](const std::string&) { return false; };
  std::string announced;
  bool started = true;
  options.announce = [&](const std::string& address, bool browserStarted) {
    announced = address;
    started = browserStarted;
  };
  TokenAnswer answer = RunBrowserSignIn(Provider(), options);
  EXPECT_FALSE(started);
  EXPECT_EQ(announced.rfind(provider_.AuthorizationEndpoint(), 0), 0u);
  EXPECT_EQ(answer.outcome, TokenOutcome::Refused);
  EXPECT_EQ(answer.problem, "the sign-in was not completed in the browser in time");
}

TEST(TokenAnswer, OddAnswersOfTheTokenEndpoint) {
  struct Case {
    long status;
    std::string body;
    TokenOutcome outcome;
    int64_t expiresAt;
  };
  const Case cases[] = {
      {200, R"({"access_token":"a","token_type":"Bearer","expires_in":60})", TokenOutcome::Ok,
       1060},
      {200, R"({"access_token":"a","token_type":"bearer","expires_in":"90"})", TokenOutcome::Ok,
       1090},
      {200, R"({"access_token":"a"})", TokenOutcome::Ok, 0},
      {200, R"({"access_token":"a","token_type":"mac"})", TokenOutcome::Unreachable, 0},
      {200, R"({"token_type":"Bearer"})", TokenOutcome::Unreachable, 0},
      {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       TokenOutcome::SignInAgain, 0},
      {400, R"({"error":"invalid_scope"})", TokenOutcome::Refused, 0},
      {500, "<html>oops</html>", TokenOutcome::Unreachable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TokenAnswer answer = ParseTokenAnswer(c.status, c.body, 1000);
    EXPECT_EQ(answer.outcome, c.outcome) << answer.problem;
    EXPECT_EQ(answer.expiresAt, c.expiresAt);
    if (c.outcome != TokenOutcome::Ok) {
      EXPECT_TRUE(answer.accessToken.empty());
    }
  }
}

}  // namespace
}  // namespace signin
