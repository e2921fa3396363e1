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
    shield.messages.Show(kProgramName, HostsFailureText(failure, hostsPath),
                         MessageIcon::Information);
  }
  const std::string warning = AutoBlockScriptWarning(programFolder);
  if (!warning.empty()) warnings << kProgramName << ": " << warning << "\n";
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : program.parent_path().string();
}

namespace {

// The path as one shell word: as it is when it holds nothing a shell reads specially.
std::string ShellWord(const std::string& path) {
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+,:@%") == std::string::npos;
  if (plain) return path;
  std::string word = "'";
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

std::string HostsFailureText(std::string text, const std::string& hostsPath) {
  if (text.find("%1") == std::string::npos && text.find("%2") == std::string::npos) {
    return text + "\n\n" + hostsPath;
  }
  // One pass, so a path that itself holds "%1" stays as it is.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      out += text[++i] == '1' ? hostsPath : ShellWord(hostsPath);
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> AutoBlockScriptCandidates(const std::string& programFolder) {
  return {programFolder + "/VantrelAutoBlock.js",
          programFolder + "/../share/vantrel/browser/VantrelAutoBlock.js"};
}

std::string AutoBlockScriptWarning(const std::string& programFolder) {
  const std::vector<std::string> candidates = AutoBlockScriptCandidates(programFolder);
  for (const std::string& path : candidates) {
    if (std::ifstream(path)) return std::string();
  }
  std::error_code ec;
  const std::string installed = std::filesystem::weakly_canonical(candidates.back(), ec).string();
  return "Warning: The Popup file does not exist.\n\nFile name: '" +
         (ec ? candidates.back() : installed) + "'";
}

}  // namespace shield
