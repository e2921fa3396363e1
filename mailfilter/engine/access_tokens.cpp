#include "mailfilter/engine/access_tokens.h"

#include <ctime>

#include "mailfilter/signin/token_client.h"
#include "mailfilter/signin/token_command.h"

namespace engine {
namespace {

using secrets::SecretKind;

// The kept access token is "<end in seconds> <token>": its end is no secret, but keeping
// the two together means one item to replace.
std::string JoinAccess(int64_t expiresAt, const std::string& token) {
  return std::to_string(expiresAt) + " " + token;
}

bool SplitAccess(const std::string& kept, int64_t* expiresAt, std::string* token) {
  size_t space = kept.find(' ');
  if (space == std::string::npos || space == 0) return false;
  try {
    *expiresAt = std::stoll(kept.substr(0, space));
  } catch (...) {
    return false;
  }
  *token = kept.substr(space + 1);
  return !token->empty();
}

class TokenCommandSource : public AccessTokenSource {
 public:
  TokenCommandSource(std::string command, int timeoutMs)
      : command_(std::move(command)), timeoutMs_(timeoutMs) {}
  TokenFetch Fetch(bool) override {
    // The command is asked every time: it keeps and renews its tokens itself.
    signin::TokenCommandResult got = signin::RunTokenCommand(command_, timeoutMs_);
    if (got.ok) return {TokenFetch::Ok, got.accessToken, ""};
    return {TokenFetch::Failed, "", got.problem};
  }

 private:
  std::string command_;
  int timeoutMs_;
};

class KeptTokenSource : public AccessTokenSource {
 public:
  KeptTokenSource(std::string account, signin::OAuthProvider provider, secrets::SecretVault* vault,
                  KeptTokenOptions options)
      : account_(std::move(account)),
        provider_(std::move(provider)),
        vault_(vault),
        options_(std::move(options)) {}

  TokenFetch Fetch(bool renew) override {
    int64_t now = options_.now ? options_.now() : static_cast<int64_t>(std::time(nullptr));
    if (!renew) {
      int64_t expiresAt = 0;
      std::string token;
      std::optional<std::string> kept = vault_->Lookup(account_, SecretKind::AccessToken);
      // An end of 0 is a token whose end the provider did not say: use it until refused.
      if (kept && SplitAccess(*kept, &expiresAt, &token) &&
          (expiresAt == 0 || expiresAt > now + options_.renewAheadSeconds))
        return {TokenFetch::Ok, token, ""};
    }
    std::optional<std::string> refresh = vault_->Lookup(account_, SecretKind::RefreshToken);
    if (!refresh || refresh->empty())
      return {TokenFetch::SignInAgain, "", "the account is not signed in"};
    signin::TokenAnswer answer = signin::RefreshAccessToken(provider_, *refresh);
    if (answer.outcome == signin::TokenOutcome::SignInAgain) {
      // The grant is gone for good: keep nothing that suggests otherwise.
      vault_->Clear(account_, SecretKind::RefreshToken);
      vault_->Clear(account_, SecretKind::AccessToken);
      return {TokenFetch::SignInAgain, "", answer.problem};
    }
    if (answer.outcome != signin::TokenOutcome::Ok) return {TokenFetch::Failed, "", answer.problem};
    std::string error;
    KeepSignInTokens(*vault_, account_, answer.accessToken, answer.expiresAt, answer.refreshToken,
                     &error);
    return {TokenFetch::Ok, answer.accessToken, ""};
  }

 private:
  std::string account_;
  signin::OAuthProvider provider_;
  secrets::SecretVault* vault_;
  KeptTokenOptions options_;
};

}  // namespace

std::optional<signin::OAuthProvider> ResolveProvider(secrets::SignInList& list,
                                                     const std::string& name) {
  std::optional<signin::OAuthProvider> provider = signin::ProviderPreset(name);
  if (!provider) return std::nullopt;
  if (std::optional<secrets::ProviderSettings> kept = list.Provider(name)) {
    auto over = [](std::string& field, const std::string& value) {
      if (!value.empty()) field = value;
    };
    over(provider->authorizationEndpoint, kept->authorizationEndpoint);
    over(provider->tokenEndpoint, kept->tokenEndpoint);
    over(provider->scopes, kept->scopes);
    provider->clientId = kept->clientId;
    provider->clientSecret = kept->clientSecret;
  }
  return provider;
}

std::unique_ptr<AccessTokenSource> MakeAccessTokenSource(const std::string& accountKey,
                                                         const secrets::AccountSignIn& signIn,
                                                         const signin::OAuthProvider& provider,
                                                         secrets::SecretVault* vault,
                                                         KeptTokenOptions options) {
  if (!signIn.tokenCommand.empty())
    return std::make_unique<TokenCommandSource>(signIn.tokenCommand, options.tokenCommandTimeoutMs);
  return std::make_unique<KeptTokenSource>(accountKey, provider, vault, std::move(options));
}

bool KeepSignInTokens(secrets::SecretVault& vault, const std::string& accountKey,
                      const std::string& accessToken, int64_t expiresAt,
                      const std::string& refreshToken, std::string* error) {
  bool ok = true;
  // A provider that rotates refresh tokens sends a new one; otherwise the old one stays.
  if (!refreshToken.empty())
    ok = vault.Store(accountKey, SecretKind::RefreshToken, refreshToken, error);
  return vault.Store(accountKey, SecretKind::AccessToken, JoinAccess(expiresAt, accessToken),
                     error) &&
         ok;
}

}  // namespace engine
