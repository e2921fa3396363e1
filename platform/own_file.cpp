#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Names tried after base before giving up: more than a crash or two can leave behind.
constexpr int kMaxNames = 64;

bool IsOwnPlainFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Closes fd unless it is a plain file of ours; the descriptor or -1 (errno EPERM).
int KeepIfOwn(int fd) {
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && IsOwnPlainFile(st)) return fd;
  ::close(fd);
  errno = EPERM;
  return -1;
}

}  // namespace

int CreateNewFile(const std::string& base, mode_t mode, std::string* path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int n = 0; n < kMaxNames; ++n) {
    const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
    int fd = ::open(name.c_str(), kFlags, mode);
    if (fd < 0 && errno == EEXIST) {
      struct stat st {};
      // Our own leftover goes; the unlink removes only a name, so a swap between the
      // look and the unlink changes nothing the O_EXCL open below does not catch.
      if (::lstat(name.c_str(), &st) == 0 && IsOwnPlainFile(st) && ::unlink(name.c_str()) == 0)
        fd = ::open(name.c_str(), kFlags, mode);
    }
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (::fchmod(fd, mode) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      return -1;
    }
    *path = name;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int OpenOwnFileForAppend(const std::string& path, int accessFlags, mode_t createMode) {
  return OpenOwnFile(path, accessFlags | O_CREAT | O_APPEND, createMode);
}

int OpenOwnFile(const std::string& path, int flags, mode_t createMode) {
  return KeepIfOwn(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, createMode));
}

mode_t ReplacementMode(const std::string& path, mode_t fallback) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && IsOwnPlainFile(st)) return st.st_mode & 07777;
  return fallback;
}

}  // namespace platform
