// A scratch file for texts a program would rather not hold in memory: pieces are
// appended to it and read back by where they were put.
//
// The file has no name: it is made with O_TMPFILE where the file system can, else
// under a name of its own that is removed at once, so nothing is left behind whatever
// way the program ends, and nobody can open it by a name. It is created owner-only
// (0600, whatever the umask), never through a link and never over an existing file; the
// folder itself is opened without following a link. The file goes when the last holder
// of it lets it go.
//
//   auto spool = SpoolFile::Create(installFolder);   // nullptr: keep the texts in memory
//   SpoolPiece piece;
//   if (spool && SpoolFile::Append(spool, text, &piece)) text.clear();
//   ...
//   std::string again;
//   piece.Read(&again);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SpoolFile;

// Where one appended text is. Keeps its file open for as long as it lives.
struct SpoolPiece {
  std::shared_ptr<const SpoolFile> file;
  uint64_t offset = 0;
  uint64_t length = 0;

  explicit operator bool() const { return file != nullptr; }
  // The piece's bytes in place of *out's; false (errno set) when they cannot be read.
  bool Read(std::string* out) const;
  // Appends the piece's bytes to the open file fd, a stretch at a time, so that a copy
  // never holds the whole text; false (errno set) when a read or a write failed.
  bool CopyTo(int fd) const;
};

class SpoolFile {
 public:
  // A new, empty spool in folder; nullptr with errno set when none can be made there.
  static std::shared_ptr<SpoolFile> Create(const std::string& folder);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Appends bytes to spool and says where they are; false (errno set) when they could not
  // all be written, and the spool's end stays where it was. Appends are made one at a
  // time; reads may run on other threads meanwhile.
  static bool Append(const std::shared_ptr<SpoolFile>& spool, std::string_view bytes,
                     SpoolPiece* piece);

  int Fd() const { return fd_; }
  uint64_t Size() const { return end_; }

 private:
  explicit SpoolFile(int fd) : fd_(fd) {}

  int fd_;
  uint64_t end_ = 0;
};

}  // namespace platform
