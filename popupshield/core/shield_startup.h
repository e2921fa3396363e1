// The popup shield's start-up before its hidden window runs.
#pragma once

#include <ostream>
#include <string>

namespace shield {

struct Shield;

inline constexpr const char* kProgramName = "popupshield";
extern const char* const kHostsFailureDefault;

// Loads the state, makes sure the hosts file names the suite (a message box when it
// cannot) and warns on warnings when the blocker's script is missing. Always goes on.
void PrepareShield(Shield& shield, const std::string& hostsPath, const std::string& programFolder,
                   std::ostream& warnings);

// The folder of the running program file.
std::string ProgramFolder();
// The warning for a missing "VantrelAutoBlock.js" beside the program, or empty.
std::string AutoBlockScriptWarning(const std::string& programFolder);

}  // namespace shield
