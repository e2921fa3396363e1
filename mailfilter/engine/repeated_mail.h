// The repeated-mail rule: copies of one message arriving in the same batch are deleted, all
// of them, the first included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Reason id of a message repeated within its batch.
inline constexpr char kRepeatedReason[] = "23009";

// For each repeat key of a batch: true when the message counts as repeated under level.
// Very High to Low tolerate no copy; Very Low (and any unknown level) up to three.
std::vector<bool> FindRepeated(const std::vector<std::string>& repeatKeys, int32_t level);

}  // namespace engine
