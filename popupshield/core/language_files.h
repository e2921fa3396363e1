// The installed languages: "<install>/Language/<name>.ini", with their flag pictures
// "<install>/Flags/<name>.bmp" ("default.bmp" for a language without one).
#pragma once

#include <string>
#include <vector>

namespace shield {

// The language names (file names without ".ini"), sorted by name so the list keeps
// its order from run to run; empty when the folder is missing.
std::vector<std::string> InstalledLanguages(const std::string& installPath);
std::string FlagPath(const std::string& installPath, const std::string& language);
std::string DefaultFlagPath(const std::string& installPath);

}  // namespace shield
