#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The rename is only durable once the folder entry itself is on disk.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

DurableFile::DurableFile(std::string path, Mode mode, mode_t fileMode)
    : path_(std::move(path)), mode_(mode) {
  if (mode_ == Mode::Append) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, fileMode);
  } else {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) fileMode = st.st_mode & 07777;
    temp_ = path_ + ".tmp-" + std::to_string(::getpid());
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, fileMode);
    if (fd_ >= 0) ::fchmod(fd_, fileMode);  // the umask must not change what was asked for
  }
  failed_ = fd_ < 0;
}

DurableFile::~DurableFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool DurableFile::Write(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed_ = true;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  return !failed_;
}

bool DurableFile::Commit() {
  if (failed_) return false;
  bool ok = (mode_ == Mode::Append ? ::fdatasync(fd_) : ::fsync(fd_)) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  failed_ = !ok;
  if (!ok || mode_ == Mode::Append) return ok;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  temp_.clear();
  SyncDirectory(DirectoryOf(path_));
  return true;
}

bool AppendWithoutSync(const std::string& path, std::string_view bytes, mode_t fileMode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, fileMode);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

bool SyncToDisk(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace platform
