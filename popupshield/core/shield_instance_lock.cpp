#include "popupshield/core/shield_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/hidden_window_folder.h"

namespace shield {

std::string DisplayKey(const std::string& display) {
  std::string key = display;
  const size_t colon = key.rfind(':');
  if (colon == std::string::npos) return key;
  const size_t dot = key.find('.', colon);
  if (dot != std::string::npos) key.erase(dot);
  const std::string host = key.substr(0, colon);
  if (host == "unix" || host.empty()) key = key.substr(colon);
  return key;
}

std::unique_ptr<ShieldInstanceLock> ShieldInstanceLock::Take(const std::string& display,
                                                             std::string* error) {
  if (!platform::PrepareHiddenWindowFolder(error)) return nullptr;
  // The lock lives beside the hidden windows' sockets, in the folder only this user opens.
  const std::string key = DisplayKey(display);
  const std::string path = platform::WindowLockPath("popupshield on display " + key);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot make the lock file " + path;
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (error) {
      *error = "a popup shield is already running for display " +
               (key.empty() ? std::string("(none)") : key) + "; this one ends";
    }
    return nullptr;
  }
  return std::unique_ptr<ShieldInstanceLock>(new ShieldInstanceLock(fd));
}

ShieldInstanceLock::~ShieldInstanceLock() { ::close(fd_); }

}  // namespace shield
