#include "popupshield/core/zone_policies.h"

#include "platform/registry.h"

namespace shield {
std::string ZoneKey(size_t zoneIndex) {
  return std::string(kZonesKey) + "\\" + std::to_string(kZones.at(zoneIndex).zoneNumber);
}

ZonePolicies ReadZonePolicies(platform::Registry& registry, size_t zoneIndex) {
  ZonePolicies record;
  const std::string key = ZoneKey(zoneIndex);
  if (!registry.KeyExists(key)) return record;
  for (size_t g = 0; g < kPolicyGroups.size(); ++g) {
    record[g] = registry.QueryDword(key, kPolicyGroups[g].valueName);
  }
  return record;
}

void WriteZonePolicies(platform::Registry& registry, size_t zoneIndex, const ZonePolicies& record) {
  const std::string key = ZoneKey(zoneIndex);
  if (!registry.KeyExists(key)) return;
  for (size_t g = 0; g < kPolicyGroups.size(); ++g) {
    if (record[g]) registry.SetDword(key, kPolicyGroups[g].valueName, *record[g]);
  }
}

int ButtonForValue(const PolicyGroup& group, std::optional<uint32_t> value) {
  if (!value) return 0;
  for (int c = 0; c < group.choiceCount; ++c) {
    if (group.choices[static_cast<size_t>(c)].value == *value) {
      return group.choices[static_cast<size_t>(c)].buttonId;
    }
  }
  return 0;
}

}  // namespace shield
