// The repeated-mail rule: copies of one message arriving in the same batch are deleted, all
// of them, the first included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Reason id of a message repeated within its batch.
inline constexpr char kRepeatedReason[] = "23009";

// For each repeat key of a batch: true when the message counts as repeated under level.
// Very High to Low tolerate no copy; Very Low (and any unknown level) up to three.
std::vector<bool> FindRepeated(const std::vector<std::string>& repeatKeys, int32_t level);

// The same for count messages whose keys keyOf makes, without holding every key at once:
// only a hash of each is held, and only the keys of messages whose hash enough others share
// are made again, to count the exact copies among them. hashOf is for the tests, which make
// every key's hash the same.
std::vector<bool> FindRepeated(size_t count, const std::function<std::string(size_t)>& keyOf,
                               int32_t level,
                               const std::function<uint64_t(std::string_view)>& hashOf = {});

}  // namespace engine
