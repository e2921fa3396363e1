#include "mailfilter/engine/repeated_mail.h"

#include <unordered_map>

#include "mailfilter/store/filter_settings.h"

namespace engine {

std::vector<bool> FindRepeated(const std::vector<std::string>& repeatKeys, int32_t level) {
  bool strict = level >= store::kLow && level <= store::kVeryHigh;
  size_t allowed = strict ? 1 : 3;

  std::unordered_map<std::string_view, size_t> copies;
  copies.reserve(repeatKeys.size());
  for (const std::string& key : repeatKeys) ++copies[key];

  std::vector<bool> repeated;
  repeated.reserve(repeatKeys.size());
  for (const std::string& key : repeatKeys) repeated.push_back(copies[key] > allowed);
  return repeated;
}

}  // namespace engine
