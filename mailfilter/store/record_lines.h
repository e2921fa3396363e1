// The line level shared by the three record files (the account file and the two sender
// lists): raw bytes, CR LF lines, records appended whole, and deletion marks written over
// a few bytes in place.
//
// Every operation on these files takes RecordFileLock(): the window thread and the check
// cycle both change them, and a compaction that renames a new copy over a file while an
// engine thread appends to it would lose the appended record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace store::records {

std::mutex& RecordFileLock();

// The whole file in one read; false when it cannot be opened (a missing file included).
bool ReadWholeFile(const std::string& path, std::string* bytes);

// Calls visit(offset, line) for every line of bytes: line is the text up to its LF with
// the LF dropped and a CR kept, offset the position of its first byte. A last line
// without LF is visited too; the empty rest after a final LF is not a line.
template <typename Visit>
void ForEachLine(std::string_view bytes, Visit&& visit) {
  size_t start = 0;
  while (start < bytes.size()) {
    const void* lf = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
    size_t end =
        lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
    visit(static_cast<int64_t>(start), bytes.substr(start, end - start));
    start = end + 1;
  }
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline std::string_view WithoutTrailingCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

inline bool HoldsLineBreak(std::string_view field) {
  return field.find_first_of("\r\n") != std::string_view::npos;
}

// Appends one record line (ending in CR LF) and returns the offset of its first byte, or
// -1 when the file cannot be written or the offset would not fit a RecordOffset. A file
// whose last line lacks its line end (edited by hand, or cut short) first gets CR LF, so
// the new record does not run into the old one. A new file is created with mode.
// flushToDisk false leaves the flush to a later SyncToDisk (a batch of appends).
int32_t AppendRecordLine(const std::string& path, std::string_view line, mode_t mode,
                         bool flushToDisk = true);

// The line that begins at offset, without its LF, read from the open file fd; false
// when offset is not the start of a line (out of range, or in the middle of one: an
// offset gone stale through a compaction must not mark half a record).
bool ReadLineAt(int fd, int64_t offset, std::string* line, int64_t* lineEnd);

// Opens path for writing deletion marks in place: only a plain file of this user's, never
// through a link (another user may have put one at the name in a shared folder). -1 with
// *why saying what was refused when it cannot be opened.
int OpenToMark(const std::string& path, std::string* why);

// Writes bytes at offset of the open file fd; false on a failed write.
bool WriteAt(int fd, int64_t offset, std::string_view bytes);

}  // namespace store::records
