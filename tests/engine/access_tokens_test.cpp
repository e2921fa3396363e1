#include "mailfilter/engine/access_tokens.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/token_provider.h"

namespace engine {
namespace {

using secrets::SecretKind;

// File-only tokens (no keyring) against the test provider, with a clock the test sets.
class AccessTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCa();
    std::string error;
    list_ = secrets::SignInList::Open(dir_.Path(), &error);
    ASSERT_TRUE(list_) << error;
    list_->SetProvider({"generic", provider_.AuthorizationEndpoint(), provider_.TokenEndpoint(),
                        "mail", provider_.Settings().clientId, ""});
    vault_ = std::make_unique<secrets::SecretVault>(nullptr, &*list_);
  }

  std::unique_ptr<AccessTokenSource> Source(const secrets::AccountSignIn& signIn = {
                                                secrets::SignInMethod::XOAuth2, "generic", ""}) {
    std::optional<signin::OAuthProvider> provider = ResolveProvider(*list_, "generic");
    EXPECT_TRUE(provider);
    KeptTokenOptions options;
    options.now = [this] { return now_; };
    return MakeAccessTokenSource(kAccount, signIn, *provider, vault_.get(), options);
  }

  // A finished sign-in: what the browser flow keeps.
  void SignedIn(const std::string& access, int64_t expiresAt, const std::string& refresh) {
    std::string error;
    ASSERT_TRUE(KeepSignInTokens(*vault_, kAccount, access, expiresAt, refresh, &error)) << error;
  }

  const std::string kAccount = "I|Work|127.0.0.1|alice";
  testsupport::TempDir dir_;
  testsupport::TokenProvider provider_;
  std::optional<secrets::SignInList> list_;
  std::unique_ptr<secrets::SecretVault> vault_;
  int64_t now_ = time(nullptr);
};

TEST_F(AccessTokensTest, AKeptTokenIsUsedUntilShortlyBeforeItsEnd) {
  SignedIn("at-kept", now_ + 3600, "rt-unknown");
  TokenFetch got = Source()->Fetch(false);
  ASSERT_EQ(got.outcome, TokenFetch::Ok) << got.problem;
  EXPECT_EQ(got.token, "at-kept");
  EXPECT_EQ(provider_.Refreshes(), 0);
}

TEST_F(AccessTokensTest, ExpiringOrRefusedTokensAreRenewedAndKept) {
  SignedIn("at-old", now_ + 60, provider_.IssueRefreshToken("alice"));
  std::unique_ptr<AccessTokenSource> source = Source();
  // Within two minutes of its end: renewed before the server could refuse it.
  TokenFetch renewed = source->Fetch(false);
  ASSERT_EQ(renewed.outcome, TokenFetch::Ok) << renewed.problem;
  EXPECT_NE(renewed.token, "at-old");
  EXPECT_EQ(provider_.Refreshes(), 1);
  // The new one is kept, with its end, and used from then on.
  EXPECT_EQ(Source()->Fetch(false).token, renewed.token);
  EXPECT_EQ(provider_.Refreshes(), 1);
  // The server refused it: renewed although it has time left.
  TokenFetch again = source->Fetch(true);
  ASSERT_EQ(again.outcome, TokenFetch::Ok) << again.problem;
  EXPECT_NE(again.token, renewed.token);
  EXPECT_EQ(provider_.Refreshes(), 2);
}

TEST_F(AccessTokensTest, ARevokedGrantIsASignInToRepeatAndIsForgotten) {
  SignedIn("at-old", now_ - 10, provider_.IssueRefreshToken("alice"));
  provider_.RevokeRefreshTokens("alice");
  TokenFetch got = Source()->Fetch(false);
  EXPECT_EQ(got.outcome, TokenFetch::SignInAgain);
  EXPECT_EQ(got.problem, "the provider refused: invalid_grant");
  EXPECT_EQ(vault_->Lookup(kAccount, SecretKind::RefreshToken), std::nullopt);
  EXPECT_EQ(vault_->Lookup(kAccount, SecretKind::AccessToken), std::nullopt);
  EXPECT_EQ(Source()->Fetch(false).problem, "the account is not signed in");
  EXPECT_EQ(provider_.Refreshes(), 1);
}

TEST_F(AccessTokensTest, WithoutAKeyringTokensLiveInTheOwnerOnlyList) {
  SignedIn("at-1", now_ + 3600, "rt-1");
  EXPECT_EQ(list_->Secret(kAccount, "refresh-token"), "rt-1");
  std::string error;
  EXPECT_FALSE(vault_->Store(kAccount, SecretKind::Password, "pw", &error));
  EXPECT_EQ(error, "no keyring to keep the password in");
}

TEST_F(AccessTokensTest, TokenCommandIsAskedEveryTime) {
  secrets::AccountSignIn signIn{secrets::SignInMethod::OAuthBearer, "", "echo at-from-command"};
  std::unique_ptr<AccessTokenSource> source = Source(signIn);
  for (bool renew : {false, true}) {
    TokenFetch got = source->Fetch(renew);
    ASSERT_EQ(got.outcome, TokenFetch::Ok) << got.problem;
    EXPECT_EQ(got.token, "at-from-command");
  }
  TokenFetch failed = Source({secrets::SignInMethod::XOAuth2, "", "false"})->Fetch(false);
  EXPECT_EQ(failed.outcome, TokenFetch::Failed);
  EXPECT_EQ(failed.problem, "the token command failed (exit status 1)");
}

TEST(ResolveProvider, KeptSettingsOverlayThePreset) {
  testsupport::TempDir dir;
  std::string error;
  std::optional<secrets::SignInList> list = secrets::SignInList::Open(dir.Path(), &error);
  ASSERT_TRUE(list) << error;
  EXPECT_FALSE(ResolveProvider(*list, "unknown"));
  std::optional<signin::OAuthProvider> bare = ResolveProvider(*list, "microsoft");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->clientId.empty());
  list->SetProvider({"microsoft", "", "https://login.example/tenant/token", "", "my-app", ""});
  std::optional<signin::OAuthProvider> mine = ResolveProvider(*list, "microsoft");
  EXPECT_EQ(mine->clientId, "my-app");
  EXPECT_EQ(mine->tokenEndpoint, "https://login.example/tenant/token");
  EXPECT_EQ(mine->authorizationEndpoint, bare->authorizationEndpoint);
  EXPECT_EQ(mine->scopes, bare->scopes);
}

}  // namespace
}  // namespace engine
