// A file written in pieces that reaches the disk whole or not at all.
//
// Replacing: the pieces go to a temporary file beside the target, and Commit flushes it
// and renames it over the target, so a crash leaves the old file or the new one, never a
// mix. Appending: the pieces go to the end of the file, and Commit flushes them. Either
// way a long text never has to be held in memory in one piece.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

class DurableFile {
 public:
  enum class Mode { Replace, Append };
  // KeepExisting: fileMode applies to a newly created file, and a replaced file keeps the
  // permission bits it had (when it is a plain file of this user's). Exactly: the file
  // ends up with fileMode whatever it had before.
  enum class Bits { KeepExisting, Exactly };

  // Neither the temporary file nor an appended one is ever opened through a link, and an
  // appended file must belong to this user (see own_file.h).
  DurableFile(std::string path, Mode mode, mode_t fileMode, Bits bits = Bits::KeepExisting);
  ~DurableFile();  // without a successful Commit a replacement leaves the target untouched
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // false (errno set) once a write has failed; a failed append is cut back to where it
  // began.
  bool Write(std::string_view bytes);
  // Flushes what was written to disk (and renames a replacement into place); true once
  // every byte is there, else false with errno set. Later (appending only): closes the
  // file without waiting for the disk, for a run of appends a last one flushes together;
  // the disk starts writing what this one appended, so that the last flush finds little
  // left to wait for.
  enum class Sync { Now, Later };
  bool Commit(Sync sync = Sync::Now);

 private:
  void Fail();

  std::string path_, temp_;
  Mode mode_;
  int fd_ = -1;
  off_t appendedFrom_ = -1;  // the size an appended file had when opened
  off_t written_ = 0;
  bool failed_ = false;
};

// Appends bytes without waiting for the disk; creates the file with fileMode when missing.
// For a run of appends that SyncToDisk makes durable together, once.
bool AppendWithoutSync(const std::string& path, std::string_view bytes, mode_t fileMode);
// Flushes what was written to the file at path to disk; false when it cannot be opened.
bool SyncToDisk(const std::string& path);

}  // namespace platform
