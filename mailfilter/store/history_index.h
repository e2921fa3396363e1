// Where each record of "history.jov" lies, for the history window: the window shows a
// history of any length by reading only the records on screen from the file.
//
// The index is built once, by one pass over the file, and each Refresh reads only what
// was appended since; a file replaced (retention), deleted (Clear) or cut shorter is
// indexed afresh. The file stays open while the window shows it, so a record is read from
// the file that was indexed even when the check cycle replaces it meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mailfilter/store/history.h"
#include "mailfilter/store/history_scan.h"
#include "platform/locale_date.h"

namespace store {

class HistoryIndex {
 public:
  // What the window needs of every record before it reads one: 24 bytes, so that the
  // index of a history of half a million records takes a dozen megabytes.
  struct Entry {
    uint64_t offset = 0;
    // Of RecordKey, for a deleted record (never 0); 0 for a kept one.
    uint64_t keyHash = 0;
    uint32_t textLength = 0;  // up to the space before its end mark
    // Local midnight of the date the record's date field names, in minutes since the
    // epoch; kNoDate when it cannot be read.
    int32_t dateMinutes = 0;

    bool Deleted() const { return keyHash != 0; }
  };
  static constexpr int32_t kNoDate = INT32_MIN;
  // Where the hash of a deleted record's key comes from.
  static uint64_t KeyHashOf(const HistoryRecord& record);

  HistoryIndex() = default;
  ~HistoryIndex();
  HistoryIndex(const HistoryIndex&) = delete;
  HistoryIndex& operator=(const HistoryIndex&) = delete;

  // Brings the index up to the file at path. rewrites: History::Rewrites(), which tells a
  // file replaced in between from the one indexed. Returns true when it was indexed
  // afresh (every earlier position is void), false when it was only extended.
  bool Refresh(const std::string& path, uint64_t rewrites = 0);
  // Closes the file and keeps the entries, for the next Refresh to extend when the file is
  // still the one indexed: an open file replaced by retention would keep its disk space.
  // Nothing can be read until the next Refresh.
  void Release();

  size_t Size() const { return entries_.size(); }
  const Entry& At(size_t i) const { return entries_[i]; }
  std::optional<platform::TimePoint> DateOf(size_t i) const;

  // The record at i with its body, read from the file; an empty record when it cannot be
  // read. *bodyBytes (when given) is the body's length in the file.
  HistoryRecord Read(size_t i, uint64_t* bodyBytes = nullptr) const;
  // The same without the body (only the record's first bytes are read).
  HistoryRecord ReadHead(size_t i) const;

 private:
  void Reset();
  std::string ReadText(uint64_t offset, uint64_t length) const;
  std::string FieldsText(const history_scan::RecordPlace& place) const;
  Entry EntryOf(const history_scan::RecordPlace& place, std::string_view text);

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t scanned_ = 0;  // where the next record starts
  uint64_t rewrites_ = 0;
  // A deque, not a vector: growing it never holds the old entries and a copy twice their
  // size at once, which for half a million records would be the program's peak.
  std::deque<Entry> entries_;
  static constexpr size_t kDatesCached = 1 << 14;
  std::unordered_map<std::string, int32_t> dateCache_;  // date text -> dateMinutes
};

}  // namespace store
