// Signing an account in with OAuth 2.0 in the browser, for the terminal command and the
// account page alike: the provider resolved, the browser flow run, and the tokens and the
// account's sign-in kept.
#pragma once

#include <string>

#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/signin/browser_sign_in.h"

namespace engine {

struct AccountSignInResult {
  bool ok = false;
  bool usageProblem = false;  // the provider's settings are missing or wrong (not a failure)
  std::string message;        // for the person: what happened, never a token
};

// Runs the browser sign-in of the account key with signIn's method and provider (its
// settings already kept in the sign-in list), and keeps what it gets. The list must be
// open (AccountSecrets::Open with createList).
AccountSignInResult SignInAccountInBrowser(AccountSecrets& secrets, const std::string& key,
                                           const std::string& userName,
                                           const secrets::AccountSignIn& signIn,
                                           signin::BrowserSignInOptions options);

}  // namespace engine
