// Where an account gets its tokens: the provider's authorization and token endpoints, the
// scopes the mail servers want, and the client registration. The presets carry what every
// user of a provider shares; the client id (and the secret, where the provider wants one)
// is always the user's or distribution's own registration, so none is built in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signin {

struct OAuthProvider {
  std::string name;  // "google", "microsoft" or "generic"
  std::string authorizationEndpoint, tokenEndpoint;
  std::string scopes;  // space-separated, as sent
  std::string clientId, clientSecret;
  // Extra query parameters of the authorization request (Google wants access_type=offline
  // to hand out a refresh token at all).
  std::vector<std::pair<std::string, std::string>> extraAuthorizationParameters;
};

// The preset of a provider name ("google", "microsoft"), with empty client id and secret;
// "generic" gives an empty provider whose endpoints the user types in; nullopt otherwise.
std::optional<OAuthProvider> ProviderPreset(std::string_view name);
const std::vector<std::string>& ProviderNames();

// What is missing before the provider can be used ("" when nothing): the client id, an
// endpoint, or an endpoint that is not https.
std::string ProviderProblem(const OAuthProvider& provider);

// The address the browser opens (RFC 6749 4.1.1 with RFC 7636 4.3): response_type=code,
// client_id, redirect_uri, scope, state, code_challenge, S256, login_hint when given.
std::string AuthorizationAddress(const OAuthProvider& provider, const std::string& redirectUri,
                                 const std::string& state, const std::string& codeChallenge,
                                 const std::string& loginHint);

// application/x-www-form-urlencoded escaping (RFC 3986 unreserved characters kept).
std::string FormEscape(std::string_view text);
std::string FormUnescape(std::string_view text);

}  // namespace signin
