#include "popupshield/core/shield_startup.h"

#include <filesystem>
#include <fstream>

#include "popupshield/core/hosts_file.h"
#include "popupshield/core/shield.h"

namespace shield {

const char* const kHostsFailureDefault =
    "Error, Can't write to the hosts file, the program may not run correctly To perform it "
    "manually, go to your windows directory open the ..\\[windows folder name]\\drivers\\etc\\ "
    "open the file with name HOSTS in any text editor finally add the following line at the end "
    "of the file 127.0.0.1\tVantrel";

void PrepareShield(Shield& shield, const std::string& hostsPath, const std::string& programFolder,
                   std::ostream& warnings) {
  LoadShieldState(shield);
  // Sockets need no start-up here, so nothing can fail before the hosts entry.
  const std::string failure = shield.Texts().GetText("17014", kHostsFailureDefault);
  if (!AddHostsEntry(hostsPath, "127.0.0.1", "Vantrel")) {
    shield.messages.Show(kProgramName, failure, MessageIcon::Information);
  }
  const std::string warning = AutoBlockScriptWarning(programFolder);
  if (!warning.empty()) warnings << kProgramName << ": " << warning << "\n";
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : program.parent_path().string();
}

std::string AutoBlockScriptWarning(const std::string& programFolder) {
  const std::string path = programFolder + "/VantrelAutoBlock.js";
  if (std::ifstream(path)) return std::string();
  return "Warning: The Popup file does not exist.\n\nFile name: '" + path + "'";
}

}  // namespace shield
