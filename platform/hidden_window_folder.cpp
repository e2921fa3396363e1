#include "platform/hidden_window_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Where the sockets may go, best first: the runtime folder, a folder of the user's own in
// /tmp, and the user's cache folder for when another user has taken the /tmp name.
std::vector<std::string> CandidateFolders() {
  std::vector<std::string> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') folders.push_back(std::string(runtime) + "/vantrel-windows");
  folders.push_back("/tmp/vantrel-windows-" + std::to_string(::geteuid()));
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/' && home[1] != '\0')
    folders.push_back(std::string(home) + "/.cache/vantrel-windows");
  return folders;
}

// Missing (so it can be made), or a real folder of this user's. Anything else may have
// been put there by another user and is never used: they could read and post to our
// sockets, or stand in for our windows.
bool MayUse(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::string HiddenWindowFolder() {
  const std::vector<std::string> folders = CandidateFolders();
  for (const std::string& folder : folders)
    if (MayUse(folder)) return folder;
  return folders.front();  // none will do: its check says why
}

std::string HiddenWindowFolderNote() {
  const std::vector<std::string> folders = CandidateFolders();
  const std::string used = HiddenWindowFolder();
  if (used == folders.front()) return "";
  return "the folder " + folders.front() +
         " is not a folder of this user's; the hidden windows use " + used + " instead";
}

bool PrepareHiddenWindowFolder(std::string* error) {
  // Another user may make the folder between the choice and our mkdir: then choose again.
  for (int attempt = 0;; ++attempt) {
    const std::string folder = HiddenWindowFolder();
    if (!MakeFolders(folder, 0700)) {
      *error = "cannot make the folder " + folder;
      return false;
    }
    if (IsPrivateFolder(folder, error)) return true;
    if (attempt == 1 || MayUse(folder)) return false;
  }
}

std::string WindowSocketPath(const std::string& title) {
  return HiddenWindowFolder() + "/" + FileStem(title) + ".sock";
}

std::string WindowLockPath(const std::string& title) {
  return HiddenWindowFolder() + "/" + FileStem(title) + ".lock";
}

}  // namespace platform
