#include "platform/autostart_entry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"

namespace platform {
namespace {

std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

}  // namespace

AutostartEntry AutostartEntry::ForProgram(const std::string& program, std::string entryText) {
  return {ConfigHome() + "/autostart/" + program + ".desktop", std::move(entryText)};
}

bool AutostartEntry::Enabled() const {
  std::ifstream in(path_);
  if (!in) return false;
  for (std::string line; std::getline(in, line);)
    if (line == "Hidden=true") return false;
  return true;
}

bool AutostartEntry::Enable(std::string* why) const {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
  if (error) {
    *why = error.message();
    return false;
  }
  if (ReplaceFileAtomically(path_, text_)) return true;
  *why = std::strerror(errno);
  return false;
}

bool AutostartEntry::Disable(std::string* why) const {
  std::error_code error;
  std::filesystem::remove(path_, error);
  if (!error) return true;
  *why = error.message();
  return false;
}

}  // namespace platform
