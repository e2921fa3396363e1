// The popup shield's start-up before its hidden window runs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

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
// The hosts failure text for the file that was tried: "%1" becomes the file's path and
// "%2" the path as one shell word (for a command the person may copy); a text with
// neither gets the path on a line of its own.
std::string HostsFailureText(std::string text, const std::string& hostsPath);

// Where the browser extension's script "VantrelAutoBlock.js" may be: beside the program,
// or where `cmake --install` puts the extension (share/vantrel/browser beside bin/).
std::vector<std::string> AutoBlockScriptCandidates(const std::string& programFolder);
// The warning when none of them can be read, naming the installed place; else empty.
std::string AutoBlockScriptWarning(const std::string& programFolder);

}  // namespace shield
