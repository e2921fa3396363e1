// The ActiveX policies of the four browser security zones, as registry values under
// "...\Internet Settings\Zones\<zone number>", and the radio buttons that stand for them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Registry;
}

namespace shield {

struct ZoneInfo {
  const char* text;
  int iconId;
  int zoneNumber;  // the key name; zone 0 (the computer itself) is never touched
};

inline constexpr std::array<ZoneInfo, 4> kZones = {{
    {"Local intranet", 141, 1},
    {"Trusted sites", 139, 2},
    {"Internet", 140, 3},
    {"Restricted sites", 142, 4},
}};

struct PolicyChoice {
  int buttonId = 0;
  uint32_t value = 0;
};

struct PolicyGroup {
  const char* valueName;
  int groupBoxId;
  std::array<PolicyChoice, 4> choices;  // Enable, Disable, Prompt[, Administrator Approved]
  int choiceCount;
};

// In record order; 0 allows, 3 forbids, 1 asks, 0x10000 allows approved controls only.
inline constexpr std::array<PolicyGroup, 5> kPolicyGroups = {{
    {"1001", 1015, {{{1024, 0}, {1025, 3}, {1026, 1}}}, 3},
    {"1004", 1009, {{{1030, 0}, {1031, 3}, {1032, 1}}}, 3},
    {"1201", 1027, {{{1033, 0}, {1034, 3}, {1035, 1}}}, 3},
    {"1405", 1028, {{{1036, 0}, {1037, 3}, {1038, 1}}}, 3},
    {"1200", 1029, {{{1043, 0}, {1044, 3}, {1045, 1}, {1046, 0x10000}}}, 4},
}};

// One value per group; nullopt for a value the registry did not give, which is then
// never written.
using ZonePolicies = std::array<std::optional<uint32_t>, kPolicyGroups.size()>;

// The folder of the zone keys, under HKEY_LOCAL_MACHINE.
inline constexpr const char* kZonesKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones";

// kZonesKey, a backslash and the zone's number.
std::string ZoneKey(size_t zoneIndex);
ZonePolicies ReadZonePolicies(platform::Registry& registry, size_t zoneIndex);
// Writes the values the record holds; nothing when the zone's key is missing.
void WriteZonePolicies(platform::Registry& registry, size_t zoneIndex, const ZonePolicies& record);

// The button that shows value, or 0 when no button of the group stands for it.
int ButtonForValue(const PolicyGroup& group, std::optional<uint32_t> value);

}  // namespace shield
