#include "mailfilter/signin/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace signin {

std::string Base64Url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string RandomUrlSafeText(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  // Without a seeded generator no verifier or state can be trusted: refuse to sign in.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("the random number generator is not available");
  return Base64Url(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

std::string PkceChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

PkcePair MakePkcePair() {
  PkcePair pair;
  // 32 random bytes give the 43-character verifier RFC 7636 4.1 recommends.
  pair.verifier = RandomUrlSafeText(32);
  pair.challenge = PkceChallenge(pair.verifier);
  return pair;
}

}  // namespace signin
