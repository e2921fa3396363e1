// Proof Key for Code Exchange (RFC 7636) and the state value of an authorization request:
// random texts from OpenSSL's generator, the challenge by the S256 method.
#pragma once

#include <string>
#include <string_view>

namespace signin {

struct PkcePair {
  std::string verifier;   // 43 characters of the unreserved set, kept until the exchange
  std::string challenge;  // BASE64URL(SHA256(verifier)), sent with the authorization request
};

PkcePair MakePkcePair();
// The S256 challenge of a verifier (RFC 7636 4.2).
std::string PkceChallenge(std::string_view verifier);
// bytes random bytes as unpadded base64url; the state of one authorization request.
std::string RandomUrlSafeText(size_t bytes);
std::string Base64Url(std::string_view bytes);

}  // namespace signin
