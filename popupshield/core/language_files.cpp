#include "popupshield/core/language_files.h"

#include <algorithm>
#include <filesystem>

namespace shield {

std::vector<std::string> InstalledLanguages(const std::string& installPath) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(installPath) / "Language", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& file = it->path();
    if (file.extension() == ".ini" && it->is_regular_file(ec))
      names.push_back(file.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FlagPath(const std::string& installPath, const std::string& language) {
  return installPath + "/Flags/" + language + ".bmp";
}

std::string DefaultFlagPath(const std::string& installPath) {
  return installPath + "/Flags/default.bmp";
}

}  // namespace shield
