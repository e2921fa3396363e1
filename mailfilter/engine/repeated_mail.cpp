#include "mailfilter/engine/repeated_mail.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "mailfilter/store/filter_settings.h"

namespace engine {

std::vector<bool> FindRepeated(const std::vector<std::string>& repeatKeys, int32_t level) {
  return FindRepeated(
      repeatKeys.size(), [&repeatKeys](size_t i) { return repeatKeys[i]; }, level);
}

std::vector<bool> FindRepeated(size_t count, const std::function<std::string(size_t)>& keyOf,
                               int32_t level,
                               const std::function<uint64_t(std::string_view)>& hashOf) {
  const bool strict = level >= store::kLow && level <= store::kVeryHigh;
  const size_t allowed = strict ? 1 : 3;

  // Each message's key hash beside its position, sorted by hash: exact copies are within
  // one run of equal hashes, and a run no longer than allowed holds no message repeated.
  std::vector<std::pair<uint64_t, size_t>> hashes;
  hashes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string key = keyOf(i);
    hashes.emplace_back(hashOf ? hashOf(key) : std::hash<std::string_view>{}(key), i);
  }
  std::sort(hashes.begin(), hashes.end());

  std::vector<bool> repeated(count, false);
  for (size_t first = 0, end; first < hashes.size(); first = end) {
    end = first + 1;
    while (end < hashes.size() && hashes[end].first == hashes[first].first) ++end;
    if (end - first <= allowed) continue;
    std::vector<std::string> keys;
    keys.reserve(end - first);
    for (size_t k = first; k < end; ++k) keys.push_back(keyOf(hashes[k].second));
    std::unordered_map<std::string_view, size_t> copies;
    for (const std::string& key : keys) ++copies[key];
    for (size_t k = first; k < end; ++k)
      repeated[hashes[k].second] = copies[keys[k - first]] > allowed;
  }
  return repeated;
}

}  // namespace engine
