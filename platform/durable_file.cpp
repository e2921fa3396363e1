#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fd_io.h"
#include "platform/own_file.h"
#include "platform/private_folder.h"

namespace platform {

DurableFile::DurableFile(std::string path, Mode mode, mode_t fileMode, Bits bits)
    : path_(std::move(path)), mode_(mode) {
  if (mode_ == Mode::Append) {
    fd_ = OpenOwnFileForAppend(path_, O_WRONLY, fileMode);
    // An existing file may have been left open to others by an older version.
    if (fd_ >= 0 && bits == Bits::Exactly) ::fchmod(fd_, fileMode);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) appendedFrom_ = st.st_size;
  } else {
    if (bits == Bits::KeepExisting) fileMode = ReplacementMode(path_, fileMode);
    fd_ = CreateNewFile(path_ + ".tmp-" + std::to_string(::getpid()), fileMode, &temp_);
  }
  failed_ = fd_ < 0;
}

DurableFile::~DurableFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool DurableFile::Write(std::string_view bytes) {
  if (!failed_ && !WriteAll(fd_, bytes)) Fail();
  if (!failed_) written_ += static_cast<off_t>(bytes.size());
  return !failed_;
}

// A failed append (a full disk) takes back what part of it was written, so the file does
// not end in a torn piece.
void DurableFile::Fail() {
  const int error = errno;
  failed_ = true;
  if (mode_ == Mode::Append && fd_ >= 0 && appendedFrom_ >= 0) ::ftruncate(fd_, appendedFrom_);
  errno = error;
}

bool DurableFile::Commit(Sync sync) {
  if (failed_) return false;
  const bool later = sync == Sync::Later && mode_ == Mode::Append;
  // Only a start: the call returns once the pages are queued for the disk. A failure
  // leaves the writing to the last flush, which reports any error.
  if (later && written_ > 0 && appendedFrom_ >= 0)
    ::sync_file_range(fd_, appendedFrom_, written_, SYNC_FILE_RANGE_WRITE);
  bool ok = later || (mode_ == Mode::Append ? ::fdatasync(fd_) : ::fsync(fd_)) == 0;
  if (!ok) Fail();
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  failed_ = !ok;
  if (!ok || mode_ == Mode::Append) return ok;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  temp_.clear();
  SyncFolder(ParentFolder(path_));
  return true;
}

bool AppendWithoutSync(const std::string& path, std::string_view bytes, mode_t fileMode) {
  int fd = OpenOwnFileForAppend(path, O_WRONLY, fileMode);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes);
  return ::close(fd) == 0 && ok;
}

bool SyncToDisk(const std::string& path) {
  int fd = OpenOwnFile(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace platform
