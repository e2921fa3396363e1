// The mail history in memory: every judged message, oldest first.
//
// The check cycle appends and changes records on its threads while the history window
// reads and clears them on the window thread, so every access takes the history's own
// mutex. The history also remembers how much of it the file already holds, so that a
// save after appends only appends (see HistoryStore).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace store {

struct HistoryRecord {
  std::string date;  // the 16 characters of the message's "Date" header
  std::string from;
  std::string subject;
  std::string reason;  // empty: kept at the server; else a reason id in decimal, maybe more
  std::string body;

  bool operator==(const HistoryRecord&) const = default;
};

class History {
 public:
  void Append(HistoryRecord record);
  // Replaces the reason of the record at index (the repeated-mail rule).
  void ReplaceReason(size_t index, std::string reason);
  // How often the history has been cleared. A position taken before a clear names another
  // record after it, so a change by position says which clear count the position is from.
  uint64_t ClearCount() const;
  // ReplaceReason, unless the history was cleared since clearCount was taken.
  void ReplaceReason(size_t index, std::string reason, uint64_t clearCount);
  std::vector<HistoryRecord> Snapshot() const;
  size_t Size() const;
  void Clear();

  // For HistoryStore: which records the file does not hold yet, or all of them when an
  // earlier record changed since the last save. MarkSaved records that the file now
  // mirrors the history.
  struct Pending {
    bool rewrite = false;      // true: the whole file must be rewritten
    size_t first = 0;          // the first record to write (0 for a rewrite)
    size_t count = 0;          // records in the history when taken: write [first, count)
    uint64_t fileBytes = 0;    // the file's size after the last save
    uint64_t changeStamp = 0;  // changes (ReplaceReason, Clear) when taken
  };
  static constexpr uint64_t kUnknownFileSize = UINT64_MAX;
  Pending TakePending() const;
  Pending TakeAll() const;  // as a rewrite, whatever the file holds
  // Hands the records of pending from *next on to take, under the lock, until take returns
  // false or pending.count is reached; *next is then the first record not handed over. The
  // records are not copied, so a save of a long history holds no second copy of it. false
  // (nothing handed over) when a record was changed or the history cleared since the
  // taking: what was taken no longer describes the history.
  bool VisitPending(const Pending& pending, size_t* next,
                    const std::function<bool(const HistoryRecord&)>& take) const;
  // The file now holds what was taken and is fileBytes long. A record appended since the
  // taking stays pending; a change since then makes the next save a rewrite.
  void MarkSaved(const Pending& written, uint64_t fileBytes);
  void MarkAllUnsaved();

  // Appends records in order under one lock (loading the file).
  void AppendAll(std::vector<HistoryRecord> records);

 private:
  mutable std::mutex mutex_;
  std::vector<HistoryRecord> records_;
  size_t savedCount_ = 0;           // records [0, savedCount_) are in the file as they are
  size_t firstChanged_ = SIZE_MAX;  // lowest index changed since the last save
  uint64_t savedFileBytes_ = kUnknownFileSize;  // unknown: the next save rewrites
  uint64_t changeStamp_ = 0;
  uint64_t clearCount_ = 0;
};

}  // namespace store
