#include "mailfilter/store/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/own_file.h"

namespace store {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::TryAcquire(const std::string& installPath, std::string* cannotWrite) {
  if (cannotWrite) cannotWrite->clear();
  if (fd_ >= 0) return true;
  const std::string path = installPath + "/.mailfilter.lock";
  int fd = platform::OpenOwnFile(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    if (cannotWrite) *cannotWrite = std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace store
