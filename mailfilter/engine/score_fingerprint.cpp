#include "mailfilter/engine/score_fingerprint.h"

#include <openssl/sha.h>

#include <cstdio>

namespace engine {
namespace {

// Each piece with its length ahead of it, so that no two tables hash the same text.
void AddPiece(std::string& encoded, const std::string& piece) {
  encoded += std::to_string(piece.size());
  encoded += ':';
  encoded += piece;
}

}  // namespace

std::string ScoreFingerprint(const std::vector<std::string>& expressions,
                             const std::vector<int32_t>& weights, int64_t total,
                             bool decodedReading) {
  std::string encoded = decodedReading ? "decoded;" : "literal;";
  AddPiece(encoded, std::to_string(total));
  for (const std::string& expression : expressions) AddPiece(encoded, expression);
  encoded += ';';
  for (int32_t weight : weights) AddPiece(encoded, std::to_string(weight));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), digest);
  std::string hex;
  char byte[3];
  for (unsigned char d : digest) {
    std::snprintf(byte, sizeof byte, "%02x", d);
    hex += byte;
  }
  return hex;
}

}  // namespace engine
