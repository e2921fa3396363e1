// A small OAuth 2.0 provider on 127.0.0.1 for the sign-in tests: an authorization endpoint
// that signs every request in at once (redirecting to the client's loopback address with
// a code), a token endpoint (authorization code with PKCE S256, refresh tokens) and an
// introspection endpoint (RFC 7662) that the test Dovecot's oauth2 passdb asks.
//
// The authorization and token endpoints are HTTPS with the shared test certificates
// (trust them with TrustTestCa); introspection is plain HTTP, since it is Dovecot asking
// over loopback. Tokens can be made to expire and be revoked, and every grant is counted.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/loopback_listener.h"

namespace testsupport {

class TokenProvider {
 public:
  struct Options {
    std::string clientId = "test-client";
    std::string clientSecret;       // required of the client when not empty
    int64_t accessLifetime = 3600;  // seconds, in the expires_in of every token answer
  };
  explicit TokenProvider(Options options);
  TokenProvider();
  ~TokenProvider();
  TokenProvider(const TokenProvider&) = delete;
  TokenProvider& operator=(const TokenProvider&) = delete;

  std::string AuthorizationEndpoint() const;  // https://127.0.0.1:P/authorize
  std::string TokenEndpoint() const;          // https://127.0.0.1:P/token
  std::string IntrospectionUrl() const;       // http://127.0.0.1:Q/introspect
  const Options& Settings() const { return options_; }

  // The user the authorization endpoint signs in (its login_hint, else this).
  void SetSignedInUser(const std::string& user);
  // A fresh access token for user, as another program would hold it (token commands).
  std::string IssueAccessToken(const std::string& user);
  // A refresh token of user, as an earlier sign-in would have left it.
  std::string IssueRefreshToken(const std::string& user);
  // Every access token issued so far stops being active (introspection says so).
  void ExpireAccessTokens();
  // Every refresh token of user is revoked: refreshing gives invalid_grant.
  void RevokeRefreshTokens(const std::string& user);

  int CodeExchanges() const;
  int Refreshes() const;
  int Introspections() const;
  // Every request line and body the provider received, for checking what was sent.
  std::string Transcript() const;

 private:
  struct Reply {
    int status = 200;
    std::string body, location;
  };
  void Serve(LoopbackListener* listener, bool tls);
  void HandleConnection(int fd, bool tls, int stopFd);
  Reply Dispatch(const std::string& method, const std::string& target, const std::string& body);
  Reply Authorize(const std::map<std::string, std::string>& query);
  Reply Token(const std::map<std::string, std::string>& form);
  Reply Introspect(const std::map<std::string, std::string>& form);
  std::string NewToken(const char* prefix);
  std::string IssueLocked(const std::string& user);

  Options options_;
  SSL_CTX* tls_ = nullptr;
  LoopbackListener httpsListener_{"TokenProvider", 16};
  LoopbackListener httpListener_{"TokenProvider", 16};
  mutable std::mutex mutex_;
  std::string signedInUser_ = "alice";
  struct Code {
    std::string challenge, redirectUri, user;
  };
  struct Access {
    std::string user;
    bool active = true;
  };
  struct Refresh {
    std::string user;
    bool revoked = false;
  };
  std::map<std::string, Code> codes_;
  std::map<std::string, Access> access_;
  std::map<std::string, Refresh> refresh_;
  int exchanges_ = 0, refreshes_ = 0, introspections_ = 0;
  uint64_t counter_ = 0;
  std::string transcript_;
  std::thread httpsThread_, httpThread_;
};

}  // namespace testsupport
