#include "mailfilter/store/record_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/durable_file.h"
#include "platform/fd_io.h"
#include "platform/own_file.h"

namespace store::records {
namespace {

// Reads up to size bytes at offset; fewer only at the end of the file.
ssize_t ReadAt(int fd, int64_t offset, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Whether the file's last byte is something other than LF (an unterminated last line).
bool EndsInsideLine(const std::string& path, int64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *size = 0;
    return false;
  }
  struct stat st {};
  bool inside = false;
  *size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  char last = '\n';
  if (*size > 0 && ReadAt(fd, *size - 1, &last, 1) == 1) inside = last != '\n';
  ::close(fd);
  return inside;
}

}  // namespace

std::mutex& RecordFileLock() {
  static std::mutex lock;
  return lock;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes->reserve(static_cast<size_t>(st.st_size));
  const bool ok = platform::ReadRest(fd, bytes);
  ::close(fd);
  return ok;
}

int32_t AppendRecordLine(const std::string& path, std::string_view line, mode_t mode,
                         bool flushToDisk) {
  int64_t size = 0;
  std::string bytes = EndsInsideLine(path, &size) ? "\r\n" : "";
  const int64_t offset = size + static_cast<int64_t>(bytes.size());
  if (offset > INT32_MAX) return -1;
  bytes.append(line);
  const bool written = flushToDisk ? platform::AppendAndSync(path, bytes, mode)
                                   : platform::AppendWithoutSync(path, bytes, mode);
  if (!written) return -1;
  return static_cast<int32_t>(offset);
}

bool ReadLineAt(int fd, int64_t offset, std::string* line, int64_t* lineEnd) {
  line->clear();
  if (offset < 0) return false;
  char before = '\n';
  if (offset > 0 && (ReadAt(fd, offset - 1, &before, 1) != 1 || before != '\n')) return false;
  char buffer[512];
  for (int64_t at = offset;;) {
    ssize_t n = ReadAt(fd, at, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    const void* lf = std::memchr(buffer, '\n', static_cast<size_t>(n));
    if (lf) {
      line->append(buffer, static_cast<const char*>(lf) - buffer);
      *lineEnd = offset + static_cast<int64_t>(line->size()) + 1;
      return true;
    }
    line->append(buffer, static_cast<size_t>(n));
    at += n;
  }
  *lineEnd = offset + static_cast<int64_t>(line->size());
  return !line->empty();  // offset at the very end of the file is no line
}

int OpenToMark(const std::string& path, std::string* why) {
  const int fd = platform::OpenOwnFile(path, O_RDWR);
  if (fd >= 0 || !why) return fd;
  const int error = errno;
  if (error == ELOOP)
    *why = path + " is a link, not the file itself: nothing was marked";
  else if (error == EPERM)
    *why = path + " is not a plain file of this user's: nothing was marked";
  else
    *why = "cannot open " + path + ": " + std::strerror(error);
  errno = error;
  return fd;
}

bool WriteAt(int fd, int64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

}  // namespace store::records
