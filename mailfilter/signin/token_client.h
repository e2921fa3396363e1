// The token endpoint (RFC 6749 4.1.3 and 6): the authorization code exchanged for an access
// and a refresh token, and a refresh token for a new access token. HTTPS only, through
// libcurl, verifying the endpoint's certificate and name against the same trusted
// certificates as the mail connections (SSL_CERT_FILE / SSL_CERT_DIR when set).
#pragma once

#include <cstdint>
#include <string>

#include "mailfilter/signin/oauth_provider.h"

namespace signin {

enum class TokenOutcome {
  Ok,
  SignInAgain,  // the grant is no good any more (invalid_grant: revoked, expired, wrong)
  Refused,      // the endpoint refused the request for another reason (client, scope)
  Unreachable,  // no answer: network, TLS, time-out or a reply that is not a token answer
};

struct TokenAnswer {
  TokenOutcome outcome = TokenOutcome::Unreachable;
  std::string accessToken;
  std::string refreshToken;  // empty when the endpoint kept the old one
  int64_t expiresAt = 0;     // seconds since the epoch; 0 when the endpoint did not say
  std::string problem;       // the reason, without any token, when not Ok
};

struct TokenRequestOptions {
  int timeoutMs = 30000;
};

TokenAnswer ExchangeAuthorizationCode(const OAuthProvider& provider, const std::string& code,
                                      const std::string& verifier, const std::string& redirectUri,
                                      const TokenRequestOptions& options = {});

TokenAnswer RefreshAccessToken(const OAuthProvider& provider, const std::string& refreshToken,
                               const TokenRequestOptions& options = {});

// Reads a token endpoint's JSON answer (exposed for the tests of odd answers).
TokenAnswer ParseTokenAnswer(long httpStatus, const std::string& body, int64_t now);

}  // namespace signin
