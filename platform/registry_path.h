// Registry key paths as the callers write them ("HKLM\Software\Vantrel") turned into the
// forms the hive stores: the path as first written, for display, and its letter-case
// folded id, which is what keys are found by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct KeyPath {
  std::string display;  // "Software\Vantrel\Orvik"
  std::string id;       // "software\vantrel\orvik"; empty for HKEY_LOCAL_MACHINE itself
};

// Drops an optional leading "HKLM\" or "HKEY_LOCAL_MACHINE\" and empty parts (doubled,
// leading or trailing backslashes), as a key handle opened part by part would see them.
KeyPath ParseKeyPath(std::string_view key);

// The key itself and every parent below the root, outermost first.
std::vector<KeyPath> KeyAndParents(const KeyPath& key);

}  // namespace platform
