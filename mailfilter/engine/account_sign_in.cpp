#include "mailfilter/engine/account_sign_in.h"

#include "mailfilter/secrets/account_key.h"

namespace engine {

AccountSignInResult SignInAccountInBrowser(AccountSecrets& secrets, const std::string& key,
                                           const std::string& userName,
                                           const secrets::AccountSignIn& signIn,
                                           signin::BrowserSignInOptions options) {
  AccountSignInResult result;
  if (secrets.List() == nullptr) {
    result.message = "the sign-in list cannot be opened";
    return result;
  }
  std::optional<signin::OAuthProvider> provider = ResolveProvider(*secrets.List(), signIn.provider);
  if (!provider) {
    result.usageProblem = true;
    result.message = "unknown provider \"" + signIn.provider + "\" (google, microsoft or generic)";
    return result;
  }
  std::string problem = signin::ProviderProblem(*provider);
  if (!problem.empty()) {
    result.usageProblem = true;
    result.message = problem;
    return result;
  }
  options.loginHint = userName;
  signin::TokenAnswer answer = signin::RunBrowserSignIn(*provider, options);
  if (answer.outcome != signin::TokenOutcome::Ok) {
    result.message = "the sign-in did not succeed: " + answer.problem;
    return result;
  }
  std::string error;
  if (!KeepSignInTokens(secrets.Vault(), key, answer.accessToken, answer.expiresAt,
                        answer.refreshToken, &error) ||
      !secrets.List()->SetAccount(key, signIn)) {
    result.message = "the tokens could not be kept: " + error;
    return result;
  }
  result.ok = true;
  result.message = "Signed in: " + secrets::AccountDisplayName(key) + ". The tokens are kept in " +
                   (secrets.HasKeyring() ? "the desktop keyring." : "the owner-only sign-in list.");
  if (answer.refreshToken.empty())
    result.message +=
        " The provider gave no refresh token: the account will have to sign in again when "
        "the access token ends.";
  return result;
}

}  // namespace engine
