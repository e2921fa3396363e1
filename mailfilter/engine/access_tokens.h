// The access token a mailbox signs in with, for the accounts that use OAuth 2.0: from the
// account's token command, or from the kept tokens, refreshed at the provider's token
// address before the access token runs out and again when the server refuses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mailfilter/secrets/secret_vault.h"
#include "mailfilter/secrets/sign_in_list.h"
#include "mailfilter/signin/oauth_provider.h"

namespace engine {

struct TokenFetch {
  enum Outcome {
    Ok,
    SignInAgain,  // no refresh token, or the provider no longer takes it: sign in again
    Failed,       // the provider or the token command could not give one this time
  };
  Outcome outcome = Failed;
  std::string token;    // when Ok; never logged or shown
  std::string problem;  // when not Ok, without any token
};

class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // A token to present. renew: the server refused the last one, so a kept token is not to
  // be offered again.
  virtual TokenFetch Fetch(bool renew) = 0;
};

// The provider an account's sign-in names: the preset of its name, with the settings kept
// in the sign-in list laid over it (the client id always, the addresses and scopes where
// they are set). nullopt for an unknown provider.
std::optional<signin::OAuthProvider> ResolveProvider(secrets::SignInList& list,
                                                     const std::string& name);

struct KeptTokenOptions {
  int tokenCommandTimeoutMs = 30000;
  int64_t renewAheadSeconds = 120;  // an access token this close to its end is renewed
  std::function<int64_t()> now;     // seconds since the epoch; empty: the clock
};

// For an account that signs in with tokens: its token command when it has one, else its
// kept tokens through the vault (which must outlive the source).
std::unique_ptr<AccessTokenSource> MakeAccessTokenSource(const std::string& accountKey,
                                                         const secrets::AccountSignIn& signIn,
                                                         const signin::OAuthProvider& provider,
                                                         secrets::SecretVault* vault,
                                                         KeptTokenOptions options = {});

// Keeps the tokens of a finished sign-in: the refresh token and the access token with
// its end. false and *error when there is nowhere to keep them.
bool KeepSignInTokens(secrets::SecretVault& vault, const std::string& accountKey,
                      const std::string& accessToken, int64_t expiresAt,
                      const std::string& refreshToken, std::string* error);

}  // namespace engine
