// The file operations of the quarantine. A copy is worth something only once it is on the
// disk, so each write is flushed (the file, then the folder that names it) before it
// counts, and every failure says why in a line the status can show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace store::quarantine_files {

// Makes folder (0700) when missing; false when it cannot be made or is not a folder that
// IsTrustedFolder accepts.
bool MakePrivateFolder(const std::string& folder, std::string* why);

// Whether folder is a real folder (not a link) of this user's with no bits for the group
// or others. Another user's folder, or one they may enter, would let them read the copies
// and the index, or delete the copies once the server has deleted the mail.
bool IsTrustedFolder(const std::string& folder, std::string* why);

// Writes bytes to a new file at path (0600, never over an existing one) without waiting
// for the disk: for a run of copies that SyncFiles makes durable together. On failure
// nothing is left at path.
bool WriteNewFileUnsynced(const std::string& path, std::string_view bytes, std::string* why);

struct NewFile {
  std::string path;
  std::string_view bytes;
};
// WriteNewFileUnsynced for each of files, several at a time; for each, "" once it is
// written, else why not. The files must have paths of their own. SyncFiles them once all
// are written: a flush among the creations makes each creation wait for the journal.
std::vector<std::string> WriteNewFilesUnsynced(const std::vector<NewFile>& files);

// Flushes the files at paths to disk; for each, 0 once it is there, else the errno of the
// open or the flush that failed. Files written by WriteNewFileUnsynced are on their way
// already, so the waits overlap instead of following one another.
std::vector<int> SyncFiles(const std::vector<std::string>& paths);

// Appends one line (LF-ended) to the file at path (0600, created when missing) and
// flushes it. A last line left without its LF by a crash is ended first, so the torn line
// stays a line of its own instead of spoiling this one.
bool AppendLine(const std::string& path, std::string_view line, std::string* why);

// Replaces the file at path with bytes through a flushed temporary file and a rename.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* why);

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why);

// An exclusive flock on a lock file, held for the life of the object: the background
// program, `mailfilter check` and `mailfilter quarantine` may all touch the index.
class FolderLock {
 public:
  explicit FolderLock(const std::string& lockPath);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace store::quarantine_files
