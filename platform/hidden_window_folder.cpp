#include "platform/hidden_window_folder.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/hidden_window.h"
#include "platform/private_folder.h"

namespace platform {
namespace {

constexpr size_t kMaxReadableName = 32;  // leaves room under the socket path limit

uint32_t TitleHash(const std::string& title) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : title) hash = (hash ^ c) * 16777619u;
  return hash;
}

std::string FileStem(const std::string& title) {
  std::string stem;
  for (char c : title) {
    if (stem.size() == kMaxReadableName) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    stem += keep ? c : '_';
  }
  char hash[16];
  std::snprintf(hash, sizeof hash, "-%08x", static_cast<unsigned>(TitleHash(title)));
  return stem + hash;
}

}  // namespace

std::string HiddenWindowFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/vantrel-windows";
  return "/tmp/vantrel-windows-" + std::to_string(::geteuid());
}

bool PrepareHiddenWindowFolder(std::string* error) {
  const std::string folder = HiddenWindowFolder();
  if (!MakeFolders(folder, 0700)) {
    *error = "cannot make the folder " + folder;
    return false;
  }
  return IsPrivateFolder(folder, error);
}

std::string WindowSocketPath(const std::string& title) {
  return HiddenWindowFolder() + "/" + FileStem(title) + ".sock";
}

std::string WindowLockPath(const std::string& title) {
  return HiddenWindowFolder() + "/" + FileStem(title) + ".lock";
}

}  // namespace platform
