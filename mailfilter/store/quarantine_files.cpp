#include "mailfilter/store/quarantine_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/fd_io.h"
#include "platform/own_file.h"
#include "platform/private_folder.h"

namespace store::quarantine_files {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// A flush is almost all waiting for the disk, and the disk serves many at once: 2,000
// copies flushed 32 at a time took two thirds of the time they took 8 at a time.
constexpr size_t kSyncThreads = 32;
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

// Writes bytes to a new file name in dirFd (0600, never over an existing one, never
// through a link); flush: waits until they are on the disk, else leaves them to the page
// cache. shown names the file in messages. On failure nothing is left at the name.
bool WriteNewAt(int dirFd, const std::string& name, const std::string& shown, CopyBytes bytes,
                bool flush, std::string* why) {
  int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kFileMode);
  if (fd < 0) return Fail(why, "cannot create " + shown);
  ::fchmod(fd, kFileMode);  // whatever the umask: the copy holds someone's mail
  bool written = bytes.spooled ? bytes.spooled->CopyTo(fd) : platform::WriteAll(fd, bytes.bytes);
  // Unflushed, the disk is not started on it either: copies are written while the batch
  // flushes the history, and on a journalled file system blocks placed now would be
  // written out with that flush, which the deletions wait for. The copies' own flushes
  // place and write them all together.
  if (flush) written = written && ::fsync(fd) == 0;
  if (!CloseAfterWrite(fd, written)) {
    Fail(why, "cannot write " + shown);
    ::unlinkat(dirFd, name.c_str(), 0);
    return false;
  }
  return true;
}

bool WriteNew(const std::string& path, std::string_view bytes, bool flush, std::string* why) {
  return WriteNewAt(AT_FDCWD, path, path, bytes, flush, why);
}

// Why the folder st describes is not one of this user's that only this user can open;
// "" when it is.
std::string Untrusted(const struct stat& st, const std::string& path) {
  if (S_ISLNK(st.st_mode)) return path + " is a link, not a folder";
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != ::geteuid()) return "the folder " + path + " belongs to another user";
  if ((st.st_mode & 077) != 0) return "the folder " + path + " is open to other users";
  return "";
}

bool Distrust(std::string* why, const std::string& problem) {
  if (why)
    *why = "the quarantine cannot be trusted (" + problem +
           "); no mail is deleted until it is a folder of this user's that only this user can "
           "open";
  return false;
}

// The folder that holds the last part of name, reached from dirFd one part at a time:
// each part opened without following a link and checked as the quarantine folder is, so
// that a part swapped for a link or another user's folder is never entered. Fd() is -1
// (errno set) when a part is missing, a link, not a folder or not to be trusted.
class Within {
 public:
  Within(int dirFd, const std::string& name) : fd_(dirFd) {
    size_t from = 0;
    for (size_t slash; (slash = name.find('/', from)) != std::string::npos; from = slash + 1) {
      const std::string part = name.substr(from, slash - from);
      int next = -1;
      if (part.empty() || part == "." || part == "..") {
        errno = EINVAL;
      } else {
        next = ::openat(fd_, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (next >= 0 && (::fstat(next, &st) != 0 || !Untrusted(st, part).empty())) {
          ::close(next);
          next = -1;
          errno = EPERM;
        }
      }
      Release();
      fd_ = next;
      owned_ = true;
      if (fd_ < 0) return;
    }
    leaf_ = name.substr(from);
  }
  ~Within() { Release(); }
  Within(const Within&) = delete;
  Within& operator=(const Within&) = delete;

  int Fd() const { return fd_; }
  const char* Leaf() const { return leaf_.c_str(); }

 private:
  void Release() {
    if (owned_ && fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  int fd_;
  bool owned_ = false;
  std::string leaf_;
};

// The folders that hold a run of names, each reached once as Within reaches it: a pass of
// many copies in one day folder opens and checks that folder once instead of once per
// copy and once more per flush. The folders stay open while the names are used, so one
// swapped for a link meanwhile is never entered.
class FoldersOf {
 public:
  FoldersOf(int dirFd, const std::vector<std::string>& names) {
    places_.reserve(names.size());
    for (const std::string& name : names) {
      const size_t slash = name.rfind('/');
      const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
      auto [at, added] = folders_.try_emplace(name.substr(0, leaf));
      if (added) {
        at->second.within = std::make_unique<Within>(dirFd, at->first);
        if (at->second.within->Fd() < 0) at->second.error = errno;
      }
      places_.push_back(&at->second);
    }
  }

  // The folder that holds names[i]; -1 with errno set to why it could not be reached.
  int Fd(size_t i) const {
    const Folder& folder = *places_[i];
    if (folder.within->Fd() < 0) errno = folder.error;
    return folder.within->Fd();
  }
  // names[i] within that folder.
  static const char* Leaf(const std::string& name) {
    const size_t slash = name.rfind('/');
    return name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  }

 private:
  struct Folder {
    std::unique_ptr<Within> within;
    int error = 0;
  };
  std::map<std::string, Folder> folders_;
  std::vector<const Folder*> places_;  // the folder of each name
};

// Makes name in dirFd (0700) when missing and checks it, without following a link.
bool MakeTrustedFolderAt(int dirFd, const std::string& name, const std::string& shown,
                         std::string* why) {
  if (::mkdirat(dirFd, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return Fail(why, "cannot make " + shown);
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(why, "cannot open " + shown);
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (why) *why = "cannot make " + shown + ": a file of that name is in the way";
    return false;
  }
  const std::string problem = Untrusted(st, shown);
  return problem.empty() || Distrust(why, problem);
}

}  // namespace

std::unique_ptr<OpenFolder> OpenFolder::Open(const std::string& path, std::string* why) {
  if (!MakeTrustedFolderAt(AT_FDCWD, path, path, why)) return nullptr;
  return OpenExisting(path, why);
}

std::unique_ptr<OpenFolder> OpenFolder::OpenExisting(const std::string& path, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (error != ENOENT && ::lstat(path.c_str(), &st) == 0 && !Untrusted(st, path).empty()) {
      Distrust(why, Untrusted(st, path));
    } else {
      Fail(why, "cannot open " + path);
    }
    errno = error;
    return nullptr;
  }
  // The folder checked above may have been swapped since: the open one is what counts.
  struct stat st {};
  std::string problem = ::fstat(fd, &st) == 0 ? Untrusted(st, path) : "cannot look at " + path;
  if (!problem.empty()) {
    ::close(fd);
    Distrust(why, problem);
    return nullptr;
  }
  return std::unique_ptr<OpenFolder>(new OpenFolder(fd, path));
}

OpenFolder::~OpenFolder() { ::close(fd_); }

bool OpenFolder::MakeFolder(const std::string& name, std::string* why) const {
  Within at(fd_, name);
  if (at.Fd() < 0) return Fail(why, "cannot make " + PathOf(name));
  return MakeTrustedFolderAt(at.Fd(), at.Leaf(), PathOf(name), why);
}

void OpenFolder::Sync(const std::string& name) const {
  if (name.empty()) {
    ::fsync(fd_);
    return;
  }
  Within at(fd_, name);
  if (at.Fd() < 0) return;
  int fd = ::openat(at.Fd(), at.Leaf(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool OpenFolder::Exists(const std::string& name) const {
  Within at(fd_, name);
  struct stat st {};
  // A folder on the way that cannot be entered may still hold the name: taken as there.
  return at.Fd() < 0 ? errno != ENOENT
                     : ::fstatat(at.Fd(), at.Leaf(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<OpenFolder::PlainFile> OpenFolder::PlainFileAt(const std::string& name) const {
  Within at(fd_, name);
  struct stat st {};
  if (at.Fd() < 0 || ::fstatat(at.Fd(), at.Leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  return PlainFile{static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
}

std::optional<uint64_t> OpenFolder::PlainFileSize(const std::string& name) const {
  std::optional<PlainFile> file = PlainFileAt(name);
  if (!file) return std::nullopt;
  return file->size;
}

bool OpenFolder::Remove(const std::string& name, bool folder) const {
  Within at(fd_, name);
  return at.Fd() >= 0 && ::unlinkat(at.Fd(), at.Leaf(), folder ? AT_REMOVEDIR : 0) == 0;
}

std::vector<std::string> OpenFolder::Names(const std::string& name) const {
  std::vector<std::string> names;
  int fd = -1;
  if (name.empty()) {
    fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    // Reached as a folder on the way to a name in it, so checked like one.
    Within at(fd_, name + "/");
    fd = at.Fd() < 0 ? -1 : ::dup(at.Fd());
  }
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string found = entry->d_name;
    if (found != "." && found != "..") names.push_back(found);
  }
  ::closedir(dir);
  return names;
}

bool IsTrustedFolder(const std::string& folder, std::string* why) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Distrust(why, "cannot open the folder " + folder);
  const std::string problem = Untrusted(st, folder);
  return problem.empty() || Distrust(why, problem);
}

bool CopyBytes::Read(std::string* out) const {
  if (spooled) return spooled->Read(out);
  out->assign(bytes);
  return true;
}

bool WriteNewFileUnsynced(const OpenFolder& folder, const std::string& name, CopyBytes bytes,
                          std::string* why) {
  Within at(folder.Fd(), name);
  if (at.Fd() < 0) return Fail(why, "cannot create " + folder.PathOf(name));
  return WriteNewAt(at.Fd(), at.Leaf(), folder.PathOf(name), bytes, false, why);
}

std::vector<std::string> WriteNewFilesUnsynced(const OpenFolder& folder,
                                               const std::vector<NewFile>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const NewFile& file : files) names.push_back(file.name);
  const FoldersOf folders(folder.Fd(), names);
  std::vector<std::string> errors(files.size());
  std::atomic<size_t> next{0};
  RunOnThreads(ThreadsFor(files.size(), kWriteThreads, kFilesPerWriteThread), [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      const std::string shown = folder.PathOf(names[i]);
      const int at = folders.Fd(i);
      if (at < 0)
        Fail(&errors[i], "cannot create " + shown);
      else
        WriteNewAt(at, FoldersOf::Leaf(names[i]), shown, files[i].bytes, false, &errors[i]);
    }
  });
  return errors;
}

namespace {

// Flushes names[i] (in folders' folder of it); 0, or the errno of the open or the flush.
int SyncOne(const FoldersOf& folders, const std::string& name, size_t i) {
  const int at = folders.Fd(i);
  int fd = at < 0 ? -1 : ::openat(at, FoldersOf::Leaf(name), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int error = fd < 0 || ::fdatasync(fd) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  return error;
}

}  // namespace

std::vector<int> SyncFiles(const OpenFolder& folder, const std::vector<std::string>& names) {
  const FoldersOf folders(folder.Fd(), names);
  std::vector<int> errors(names.size(), 0);
  std::atomic<size_t> next{0};
  // Each flush waits for the disk's acknowledgement; several waiting together let the
  // disk serve them together.
  RunOnThreads(ThreadsFor(names.size(), kSyncThreads, kFilesPerSyncThread), [&] {
    for (size_t i; (i = next.fetch_add(1)) < names.size();)
      errors[i] = SyncOne(folders, names[i], i);
  });
  return errors;
}

std::vector<int> SyncFilesInOrder(
    const OpenFolder& folder, const std::vector<std::string>& names,
    const std::function<void(size_t count, const std::vector<int>& errors)>& flushed) {
  const FoldersOf folders(folder.Fd(), names);
  std::vector<int> errors(names.size(), 0);
  std::vector<char> done(names.size(), 0);  // under mutex
  std::mutex mutex;
  std::condition_variable progress;
  std::atomic<size_t> next{0};
  // Taken in order, so that the first files are flushed first.
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < names.size();) {
      const int error = SyncOne(folders, names[i], i);
      std::lock_guard lock(mutex);
      errors[i] = error;
      done[i] = 1;
      progress.notify_one();
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (size_t t = ThreadsFor(names.size(), kSyncThreads, kFilesPerSyncThread); t > 0; --t)
      helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are do the rest.
  }
  if (helpers.empty()) work();
  // This thread tells of the files flushed, and does what the caller does with them.
  size_t count = 0;
  std::unique_lock lock(mutex);
  while (count < names.size()) {
    progress.wait(lock, [&] { return done[count] != 0; });
    while (count < names.size() && done[count]) ++count;
    lock.unlock();
    flushed(count, errors);
    lock.lock();
  }
  lock.unlock();
  for (std::thread& helper : helpers) helper.join();
  return errors;
}

bool AppendLine(const OpenFolder& folder, const std::string& name, std::string_view line,
                std::string* why) {
  const std::string shown = folder.PathOf(name);
  const bool existed = folder.Exists(name);
  Within at(folder.Fd(), name);
  int fd = at.Fd() < 0 ? -1
                       : ::openat(at.Fd(), at.Leaf(),
                                  O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) return Fail(why, "cannot open " + shown);
  std::string bytes = EndsWithLineEnd(fd) ? "" : "\n";
  bytes += line;
  if (!CloseAfterWrite(fd, platform::WriteAll(fd, bytes) && ::fsync(fd) == 0))
    return Fail(why, "cannot write " + shown);
  if (!existed) folder.Sync();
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

bool ReplaceFile(const OpenFolder& folder, const std::string& name, std::string_view bytes,
                 std::string* why) {
  const std::string shown = folder.PathOf(name);
  Within at(folder.Fd(), name);
  if (at.Fd() < 0) return Fail(why, "cannot replace " + shown);
  const std::string temp = std::string(at.Leaf()) + ".tmp-" + std::to_string(::getpid());
  ::unlinkat(at.Fd(), temp.c_str(), 0);
  if (!WriteNewAt(at.Fd(), temp, shown + ".tmp", bytes, true, why)) return false;
  if (::renameat(at.Fd(), temp.c_str(), at.Fd(), at.Leaf()) != 0) {
    Fail(why, "cannot replace " + shown);
    ::unlinkat(at.Fd(), temp.c_str(), 0);
    return false;
  }
  ::fsync(at.Fd());
  return true;
}

namespace {

// flags: O_NOFOLLOW where a link at name is not to be read through.
bool ReadWholeFileAt(int dirFd, const char* name, int flags, const std::string& shown,
                     std::string* bytes, std::string* why) {
  int fd = dirFd < 0 ? -1 : ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | flags);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) return Fail(why, "cannot open " + shown);
  bytes->clear();
  const bool read = platform::ReadRest(fd, bytes);
  if (!read) Fail(why, "cannot read " + shown);
  ::close(fd);
  return read;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  return ReadWholeFileAt(AT_FDCWD, path.c_str(), 0, path, bytes, why);
}

bool ReadWholeFile(const OpenFolder& folder, const std::string& name, std::string* bytes,
                   std::string* why) {
  Within at(folder.Fd(), name);
  return ReadWholeFileAt(at.Fd(), at.Leaf(), O_NOFOLLOW, folder.PathOf(name), bytes, why);
}

FolderLock::FolderLock(const std::string& lockPath)
    : FolderLock(platform::OpenOwnFile(lockPath, O_RDWR | O_CREAT, kFileMode)) {}

FolderLock::FolderLock(const OpenFolder& folder, const std::string& name)
    : FolderLock(::openat(folder.Fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          kFileMode)) {}

FolderLock::FolderLock(int fd) : fd_(fd) {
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
