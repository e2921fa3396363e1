// The whole browser sign-in of one account: PKCE and state, the loopback redirect, the
// browser opened at the provider's authorization address, and the code exchanged for the
// tokens.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "mailfilter/signin/oauth_provider.h"
#include "mailfilter/signin/token_client.h"

namespace signin {

// Opens address in the user's browser; false when none could be started (the caller then
// shows the address for the user to open).
using BrowserOpener = std::function<bool(const std::string& address)>;

// The system browser through xdg-open, run without a shell (the address is one argument).
bool OpenWithXdgOpen(const std::string& address);

struct BrowserSignInOptions {
  std::string loginHint;       // the account's user name, so the provider preselects it
  int waitMs = 5 * 60 * 1000;  // how long the user has to finish in the browser
  TokenRequestOptions tokenRequest;
  BrowserOpener open = OpenWithXdgOpen;
  // Told the address before the browser is asked, and whether it started; a terminal
  // prints the address when it did not.
  std::function<void(const std::string& address, bool browserStarted)> announce;
  const std::atomic<bool>* cancel = nullptr;  // ends the wait for the browser when true
};

TokenAnswer RunBrowserSignIn(const OAuthProvider& provider, const BrowserSignInOptions& options);

}  // namespace signin
