#include "platform/spool_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/fd_io.h"

namespace platform {
namespace {

constexpr mode_t kSpoolMode = 0600;
// Names tried by the fallback before giving up.
constexpr int kMaxNames = 16;
// A copy reads and writes this much at a time.
constexpr size_t kCopyStretch = 256 << 10;

// An unnamed file in the folder dirFd; -1 with errno set where the file system has none.
int OpenUnnamed(int dirFd) {
  return ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, kSpoolMode);
}

// Where O_TMPFILE is not had: a new file under a name nobody else holds, removed at once.
int OpenNamedThenRemoved(int dirFd) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int n = 0; n < kMaxNames; ++n) {
    const std::string name =
        ".spool.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000007);
    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kSpoolMode);
    if (fd >= 0) {
      ::unlinkat(dirFd, name.c_str(), 0);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Whether fd is a plain file of ours that nobody else may open.
bool IsPrivatePlainFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

bool ReadAt(int fd, char* to, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, to, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shorter than what was appended: not ours any more
      return false;
    }
    to += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

std::shared_ptr<SpoolFile> SpoolFile::Create(const std::string& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return nullptr;
  int fd = OpenUnnamed(dirFd);
  // EISDIR and EOPNOTSUPP: a kernel or a file system without O_TMPFILE.
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL))
    fd = OpenNamedThenRemoved(dirFd);
  const int openErrno = errno;
  ::close(dirFd);
  if (fd < 0) {
    errno = openErrno;
    return nullptr;
  }
  // The umask may only take bits away; the mode is set all the same, and checked.
  if (::fchmod(fd, kSpoolMode) != 0 || !IsPrivatePlainFile(fd)) {
    ::close(fd);
    errno = EPERM;
    return nullptr;
  }
  return std::shared_ptr<SpoolFile>(new SpoolFile(fd));
}

SpoolFile::~SpoolFile() { ::close(fd_); }

bool SpoolFile::Append(const std::shared_ptr<SpoolFile>& spool, std::string_view bytes,
                       SpoolPiece* piece) {
  const uint64_t at = spool->end_;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::pwrite(spool->fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(at + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      // What was written of it is past the end and is written over by the next append.
      return false;
    }
    done += static_cast<size_t>(put);
  }
  spool->end_ = at + bytes.size();
  *piece = {spool, at, bytes.size()};
  return true;
}

bool SpoolPiece::Read(std::string* out) const {
  if (!file) {
    errno = EBADF;
    return false;
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  if (!ReadAt(file->Fd(), bytes.data(), bytes.size(), offset)) return false;
  *out = std::move(bytes);
  return true;
}

bool SpoolPiece::CopyTo(int fd) const {
  if (!file) {
    errno = EBADF;
    return false;
  }
  std::string stretch(static_cast<size_t>(std::min<uint64_t>(length, kCopyStretch)), '\0');
  for (uint64_t done = 0; done < length;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(length - done, stretch.size()));
    if (!ReadAt(file->Fd(), stretch.data(), part, offset + done) ||
        !WriteAll(fd, std::string_view(stretch.data(), part)))
      return false;
    done += part;
  }
  return true;
}

}  // namespace platform
