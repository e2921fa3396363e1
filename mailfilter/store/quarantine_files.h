// The file operations of the quarantine. A copy is worth something only once it is on the
// disk, so each write is flushed (the file, then the folder that names it) before it
// counts, and every failure says why in a line the status can show.
//
// The copies and the index are written through an open descriptor of the quarantine
// folder, checked once when it is opened: the install folder may be one that other users
// can write to, and a folder swapped in under the same name after the check must not
// receive the copies whose messages are then deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spool_file.h"

namespace store::quarantine_files {

// A copy's bytes: in memory, or a piece of a spool file, read a stretch at a time as the
// copy is written so that a pass of many large copies holds none of them whole. Either
// must stay where it is until the copy is written.
struct CopyBytes {
  // NOLINTBEGIN(google-explicit-constructor): the bytes read as the copy they make.
  CopyBytes(std::string_view bytes) : bytes(bytes) {}
  CopyBytes(const char* bytes) : bytes(bytes) {}
  CopyBytes(const std::string& bytes) : bytes(bytes) {}
  CopyBytes(const platform::SpoolPiece& spooled) : spooled(&spooled) {}
  // NOLINTEND(google-explicit-constructor)

  uint64_t Size() const { return spooled ? spooled->length : bytes.size(); }
  // The bytes in memory, read back from the spool where they are there; false (errno
  // set) when they cannot be read.
  bool Read(std::string* out) const;

  std::string_view bytes;
  const platform::SpoolPiece* spooled = nullptr;
};

// A folder of this user's that only this user can open, held open. Every name given to
// it is relative to it and may hold "/" (a day folder and a file in it): each folder on the
// way is reached from the one before without following a link and checked as the folder
// itself was, and the last part is never followed if it is a link either. So nothing put
// in place under a checked name after the check (a link to another folder, another user's
// folder) is read, listed, written or removed.
class OpenFolder {
 public:
  // Makes path (0700) when missing and opens it. nullptr with *why when it cannot be made
  // or opened, or is not a real folder (a link, a file) of this user's with no bits for
  // the group or others: another user's folder, or one they may enter, would let them
  // read the copies and the index, or delete the copies once the server has deleted the
  // mail.
  static std::unique_ptr<OpenFolder> Open(const std::string& path, std::string* why);
  // As Open, for a folder that must be there already: nothing is made. nullptr with errno
  // ENOENT (and *why) when path is missing.
  static std::unique_ptr<OpenFolder> OpenExisting(const std::string& path, std::string* why);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int Fd() const { return fd_; }
  // name (relative, may hold "/") as a path, for messages.
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  // Makes the folder name in it (0700) when missing; false with *why as Open.
  bool MakeFolder(const std::string& name, std::string* why) const;
  // Flushes the entries of the folder itself ("") or of the folder name in it.
  void Sync(const std::string& name = "") const;
  bool Exists(const std::string& name) const;  // anything at name, a link included
  struct PlainFile {
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since the epoch
  };
  // nullopt unless name is a plain file (not a link to one).
  std::optional<PlainFile> PlainFileAt(const std::string& name) const;
  std::optional<uint64_t> PlainFileSize(const std::string& name) const;
  // Removes the file (never what a link points to) or, folder, the empty folder at name;
  // false (errno set) when nothing went.
  bool Remove(const std::string& name, bool folder = false) const;
  // The names in the folder name ("" for this one), "." and ".." left out; empty when it
  // cannot be reached.
  std::vector<std::string> Names(const std::string& name = "") const;

 private:
  OpenFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Whether folder is a real folder (not a link) of this user's with no bits for the group
// or others; *why says why not, as a line for the status.
bool IsTrustedFolder(const std::string& folder, std::string* why);

// Writes bytes to a new file name in folder (0600, never over an existing one) without
// waiting for the disk: for a run of copies that SyncFiles makes durable together. On
// failure nothing is left at name.
bool WriteNewFileUnsynced(const OpenFolder& folder, const std::string& name, CopyBytes bytes,
                          std::string* why);

struct NewFile {
  std::string name;  // in the folder
  CopyBytes bytes;
};
// WriteNewFileUnsynced for each of files, several at a time; for each, "" once it is
// written, else why not. The files must have names of their own. SyncFiles them once all
// are written: a flush among the creations makes each creation wait for the journal.
std::vector<std::string> WriteNewFilesUnsynced(const OpenFolder& folder,
                                               const std::vector<NewFile>& files);

// Flushes the files names in folder to disk, several at a time so that their waits
// overlap instead of following one another; for each, 0 once it is there, else the errno
// of the open or the flush that failed.
std::vector<int> SyncFiles(const OpenFolder& folder, const std::vector<std::string>& names);
// SyncFiles, telling flushed(count, errors) on the calling thread each time the first count
// of names are all flushed (count grows; errors[i] is final for i < count), while the
// others are still being flushed: the caller can act on the first files before the last
// are on the disk.
std::vector<int> SyncFilesInOrder(
    const OpenFolder& folder, const std::vector<std::string>& names,
    const std::function<void(size_t count, const std::vector<int>& errors)>& flushed);

// Appends one line (LF-ended) to the file name in folder (0600, created when missing) and
// flushes it. A last line left without its LF by a crash is ended first, so the torn line
// stays a line of its own instead of spoiling this one.
bool AppendLine(const OpenFolder& folder, const std::string& name, std::string_view line,
                std::string* why);

// Replaces the file at path with bytes through a flushed temporary file and a rename.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* why);
// The same for the file name in folder, the temporary file beside it.
bool ReplaceFile(const OpenFolder& folder, const std::string& name, std::string_view bytes,
                 std::string* why);

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why);
bool ReadWholeFile(const OpenFolder& folder, const std::string& name, std::string* bytes,
                   std::string* why);

// An exclusive flock on a lock file, held for the life of the object: the background
// program, `mailfilter check` and `mailfilter quarantine` may all touch the index.
class FolderLock {
 public:
  explicit FolderLock(const std::string& lockPath);
  FolderLock(const OpenFolder& folder, const std::string& name);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  explicit FolderLock(int fd);
  int fd_ = -1;
};

}  // namespace store::quarantine_files
