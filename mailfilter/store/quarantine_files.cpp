#include "mailfilter/store/quarantine_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/fd_io.h"
#include "platform/own_file.h"
#include "platform/private_folder.h"

namespace store::quarantine_files {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr size_t kSyncThreads = 8;
constexpr size_t kFilesPerSyncThread = 16;
// Creating and writing a file is mostly the kernel's work, and part of it waits (for the
// folder's lock, for the disk's queue): a few more writers than cores keep the cores busy.
constexpr size_t kWriteThreads = 4;
constexpr size_t kFilesPerWriteThread = 16;

bool Fail(std::string* why, const std::string& what) {
  // The text strerror gives, from a call that is safe on several threads at once.
  if (why) *why = what + ": " + std::generic_category().message(errno);
  return false;
}

// Runs work on up to threads threads, the calling one among them, and returns when all
// are done. Each work takes its share of a common pool of items until none are left.
void RunOnThreads(size_t threads, const std::function<void()>& work) {
  std::vector<std::thread> helpers;
  try {
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are do the rest.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

size_t ThreadsFor(size_t items, size_t most, size_t itemsPerThread) {
  return std::min(most, items / itemsPerThread + 1);
}

// Closes fd after a write; false (errno set to the first failure) when the write, its
// flush or the close failed.
bool CloseAfterWrite(int fd, bool written) {
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  errno = error;
  return error == 0;
}

// Whether the last byte of the open file is an LF (true for an empty file).
bool EndsWithLineEnd(int fd) {
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return true;
  char last = 0;
  return ::pread(fd, &last, 1, size - 1) == 1 && last == '\n';
}

// Writes bytes to a new file at path (0600, never over an existing one); flush: waits
// until they are on the disk, else only starts the disk on them. On failure nothing is
// left at path.
bool WriteNew(const std::string& path, std::string_view bytes, bool flush, std::string* why) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return Fail(why, "cannot create " + path);
  ::fchmod(fd, kFileMode);  // whatever the umask: the copy holds someone's mail
  bool written = platform::WriteAll(fd, bytes);
  if (flush) {
    written = written && ::fsync(fd) == 0;
  } else if (written && !bytes.empty()) {
    // The disk can start on it now, while the next copies are written.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  if (!CloseAfterWrite(fd, written)) {
    Fail(why, "cannot write " + path);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool MakePrivateFolder(const std::string& folder, std::string* why) {
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return Fail(why, "cannot make " + folder);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Fail(why, "cannot open " + folder);
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (why) *why = "cannot make " + folder + ": a file of that name is in the way";
    return false;
  }
  return IsTrustedFolder(folder, why);
}

bool IsTrustedFolder(const std::string& folder, std::string* why) {
  std::string problem;
  if (platform::IsPrivateFolder(folder, &problem)) return true;
  if (why)
    *why = "the quarantine cannot be trusted (" + problem +
           "); no mail is deleted until it is a folder of this user's that only this user can "
           "open";
  return false;
}

bool WriteNewFileUnsynced(const std::string& path, std::string_view bytes, std::string* why) {
  return WriteNew(path, bytes, false, why);
}

std::vector<std::string> WriteNewFilesUnsynced(const std::vector<NewFile>& files) {
  std::vector<std::string> errors(files.size());
  std::atomic<size_t> next{0};
  RunOnThreads(ThreadsFor(files.size(), kWriteThreads, kFilesPerWriteThread), [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();)
      WriteNewFileUnsynced(files[i].path, files[i].bytes, &errors[i]);
  });
  return errors;
}

std::vector<int> SyncFiles(const std::vector<std::string>& paths) {
  std::vector<int> errors(paths.size(), 0);
  std::atomic<size_t> next{0};
  // Each flush waits for the disk's acknowledgement; several waiting together let the
  // disk serve them together.
  RunOnThreads(ThreadsFor(paths.size(), kSyncThreads, kFilesPerSyncThread), [&] {
    for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
      int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fdatasync(fd) != 0) errors[i] = errno;
      if (fd >= 0) ::close(fd);
    }
  });
  return errors;
}

bool AppendLine(const std::string& path, std::string_view line, std::string* why) {
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;
  int fd = platform::OpenOwnFileForAppend(path, O_RDWR, kFileMode);
  if (fd < 0) return Fail(why, "cannot open " + path);
  std::string bytes = EndsWithLineEnd(fd) ? "" : "\n";
  bytes += line;
  if (!CloseAfterWrite(fd, platform::WriteAll(fd, bytes) && ::fsync(fd) == 0))
    return Fail(why, "cannot write " + path);
  if (!existed) platform::SyncFolder(platform::ParentFolder(path));
  return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* why) {
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  // The folder is flushed once, after the rename: the temporary name need not last.
  if (!WriteNew(temp, bytes, true, why)) return false;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Fail(why, "cannot replace " + path);
    ::unlink(temp.c_str());
    return false;
  }
  platform::SyncFolder(platform::ParentFolder(path));
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(why, "cannot open " + path);
  bytes->clear();
  const bool read = platform::ReadRest(fd, bytes);
  if (!read) Fail(why, "cannot read " + path);
  ::close(fd);
  return read;
}

FolderLock::FolderLock(const std::string& lockPath) {
  fd_ = platform::OpenOwnFile(lockPath, O_RDWR | O_CREAT, kFileMode);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace store::quarantine_files
