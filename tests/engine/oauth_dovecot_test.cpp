// Token sign-in against the test Dovecot's oauth2 passdb, which asks the test token
// provider about every token: both protocols, both mechanisms, kept tokens renewed at
// the provider and token commands.
#include <gtest/gtest.h>

#include "mailfilter/engine/token_account_test.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/token_provider.h"

namespace engine {
namespace {

using testsupport::DovecotServer;
using testsupport::ScriptedPerson;
using testsupport::TokenProvider;

class OauthDovecot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::DovecotAvailable()) return;
    testsupport::TrustTestCa();
    provider_ = new TokenProvider();
    std::string error;
    server_ =
        DovecotServer::StartWithOauth2({{"alice", "secret"}}, provider_->IntrospectionUrl(), &error)
            .release();
    ASSERT_NE(server_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete provider_;
    server_ = nullptr;
    provider_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    list_ = secrets::SignInList::Open(dir_.Path(), &error);
    ASSERT_TRUE(list_) << error;
    list_->SetProvider({"generic", provider_->AuthorizationEndpoint(), provider_->TokenEndpoint(),
                        "mail", provider_->Settings().clientId, ""});
    vault_ = std::make_unique<secrets::SecretVault>(nullptr, &*list_);
    settings_.pop3Port = server_->Pop3Port();
    settings_.imapPort = server_->ImapPort();
    settings_.connectionSecurity = 0;
  }

  // Kept tokens of a finished sign-in: an access token ending at expiresAt.
  std::shared_ptr<AccessTokenSource> SignedIn(int64_t expiresAt) {
    std::string error;
    EXPECT_TRUE(KeepSignInTokens(*vault_, kAccount, provider_->IssueAccessToken("alice"), expiresAt,
                                 provider_->IssueRefreshToken("alice"), &error));
    return Kept();
  }
  std::shared_ptr<AccessTokenSource> Kept() {
    return MakeAccessTokenSource(kAccount, {secrets::SignInMethod::XOAuth2, "generic", ""},
                                 *ResolveProvider(*list_, "generic"), vault_.get());
  }
  LoginResult Test(char kind, SaslMechanism m, std::shared_ptr<AccessTokenSource> tokens,
                   std::string* status) {
    ScriptedPerson person;
    return RunTokenAccountTest(ProtocolForLetter(kind), "127.0.0.1", "alice", m, std::move(tokens),
                               settings_, person, {}, status);
  }

  struct Way {
    char kind;
    SaslMechanism mechanism;
  };
  static constexpr Way kWays[] = {{'P', SaslMechanism::XOAuth2},
                                  {'P', SaslMechanism::OAuthBearer},
                                  {'I', SaslMechanism::XOAuth2},
                                  {'I', SaslMechanism::OAuthBearer}};

  static TokenProvider* provider_;
  static DovecotServer* server_;
  const std::string kAccount = "I|Work|127.0.0.1|alice";
  testsupport::TempDir dir_;
  std::optional<secrets::SignInList> list_;
  std::unique_ptr<secrets::SecretVault> vault_;
  store::FilterSettings settings_;
};
TokenProvider* OauthDovecot::provider_ = nullptr;
DovecotServer* OauthDovecot::server_ = nullptr;

TEST_F(OauthDovecot, ValidKeptTokenLogsInWithoutTheProvider) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(std::string(1, w.kind) + SaslMechanismName(w.mechanism));
    int refreshes = provider_->Refreshes();
    std::string status;
    EXPECT_EQ(Test(w.kind, w.mechanism, SignedIn(time(nullptr) + 3600), &status), LoginResult::Ok)
        << status;
    EXPECT_EQ(provider_->Refreshes(), refreshes);
  }
  EXPECT_NE(server_->LogText().find("method=OAUTHBEARER"), std::string::npos);
  EXPECT_NE(server_->LogText().find("method=XOAUTH2"), std::string::npos);
}

TEST_F(OauthDovecot, TokenTheServerNoLongerTakesIsRenewedWithoutTheUser) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(std::string(1, w.kind) + SaslMechanismName(w.mechanism));
    std::shared_ptr<AccessTokenSource> tokens = SignedIn(time(nullptr) + 3600);
    // Ended at the provider although the kept end says otherwise: the server refuses it.
    provider_->ExpireAccessTokens();
    int refreshes = provider_->Refreshes();
    std::string status;
    EXPECT_EQ(Test(w.kind, w.mechanism, tokens, &status), LoginResult::Ok) << status;
    EXPECT_EQ(provider_->Refreshes(), refreshes + 1);
    // The renewed token is kept: the next login needs the provider no more.
    EXPECT_EQ(Test(w.kind, w.mechanism, Kept(), &status), LoginResult::Ok) << status;
    EXPECT_EQ(provider_->Refreshes(), refreshes + 1);
  }
}

TEST_F(OauthDovecot, TokenPastItsKeptEndIsRenewedBeforeTheLogin) {
  std::shared_ptr<AccessTokenSource> tokens = SignedIn(time(nullptr) - 5);
  int refreshes = provider_->Refreshes(), introspections = provider_->Introspections();
  std::string status;
  EXPECT_EQ(Test('I', SaslMechanism::OAuthBearer, tokens, &status), LoginResult::Ok) << status;
  EXPECT_EQ(provider_->Refreshes(), refreshes + 1);
  EXPECT_EQ(provider_->Introspections(), introspections + 1);  // no refused try first
}

TEST_F(OauthDovecot, RevokedGrantIsASignInTheUserMustRepeat) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(std::string(1, w.kind) + SaslMechanismName(w.mechanism));
    std::shared_ptr<AccessTokenSource> tokens = SignedIn(time(nullptr) + 3600);
    provider_->ExpireAccessTokens();
    provider_->RevokeRefreshTokens("alice");
    std::string status;
    EXPECT_EQ(Test(w.kind, w.mechanism, tokens, &status), LoginResult::Refused);
    EXPECT_EQ(status,
              "Sign-in needed\nthe provider refused: invalid_grant. Sign in again: mailfilter "
              "sign-in \"127.0.0.1\"");
    EXPECT_EQ(vault_->Lookup(kAccount, secrets::SecretKind::RefreshToken), std::nullopt);
  }
}

TEST_F(OauthDovecot, TokenCommand) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(std::string(1, w.kind) + SaslMechanismName(w.mechanism));
    std::string good = provider_->IssueAccessToken("alice");
    auto fromCommand = [&](const std::string& command) {
      return MakeAccessTokenSource("", {secrets::SignInMethod::XOAuth2, "", command}, {}, nullptr);
    };
    std::string status;
    EXPECT_EQ(Test(w.kind, w.mechanism, fromCommand("echo " + good), &status), LoginResult::Ok)
        << status;
    // A token the provider never issued: refused, asked again, refused again.
    EXPECT_EQ(Test(w.kind, w.mechanism, fromCommand("echo not-a-token"), &status),
              LoginResult::Refused);
    EXPECT_EQ(status.rfind("Faild due to incorrect user name or password\n", 0), 0u) << status;
    // Another user's token does not open alice's mailbox.
    std::string bobs = provider_->IssueAccessToken("bob");
    EXPECT_EQ(Test(w.kind, w.mechanism, fromCommand("echo " + bobs), &status),
              LoginResult::Refused);
  }
}

TEST_F(OauthDovecot, PasswordsStillWorkBesideTokens) {
  ScriptedPerson person;
  std::string status;
  EXPECT_EQ(RunAccountTest(ProtocolForLetter('I'), "127.0.0.1", "alice", "secret", settings_,
                           person, {}, &status),
            LoginResult::Ok)
      << status;
  EXPECT_EQ(RunAccountTest(ProtocolForLetter('P'), "127.0.0.1", "alice", "wrong", settings_, person,
                           {}, &status),
            LoginResult::Refused);
}

}  // namespace
}  // namespace engine
