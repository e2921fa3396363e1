// One mail filter at a time per install folder: the background program and
// `mailfilter check` both write the history and the list files, and two writers would
// lose records. The lock is an flock on a file in the install folder, released by the
// kernel when the process ends, so a crash never leaves a stale lock.
#pragma once

#include <string>

namespace store {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // false when another process holds the lock of that folder, or the lock file cannot be
  // made; then *cannotWrite (when given) says why it could not be made ("" when the lock
  // is held), e.g. for a read-only install folder.
  bool TryAcquire(const std::string& installPath, std::string* cannotWrite = nullptr);

 private:
  int fd_ = -1;
};

}  // namespace store
