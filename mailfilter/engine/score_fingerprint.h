// The fingerprint of what a spam score is worked out with besides the message: the spam
// words, their weights and total, and whether the decoded reading joins the literal one.
// A remembered score holds while the fingerprint does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Hexadecimal SHA-256 over an unambiguous encoding of the inputs.
std::string ScoreFingerprint(const std::vector<std::string>& expressions,
                             const std::vector<int32_t>& weights, int64_t total,
                             bool decodedReading);

}  // namespace engine
