// The records of the mail history that the file does not hold yet.
//
// The file is the history: the batch appends its records here and changes their reasons
// (the repeated-mail rule), then HistoryStore::Save appends them to the file and lets them
// go, so memory holds about one batch's records however long the history grows. The
// history window reads the file itself (HistoryIndex).
//
// Positions count every record appended since the last clear, saved or not, so that a
// position the batch took stays the same record when a save lets earlier ones go. The
// check cycle works on its threads while the window clears on the window thread, so every
// access takes the history's own mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
  // Append, unless the history was cleared since clearCount was taken (ClearCount): a
  // record of a message judged before a clear goes with the clear.
  void AppendUnlessCleared(HistoryRecord record, uint64_t clearCount);
  // Appends records in order under one lock.
  void AppendAll(std::vector<HistoryRecord> records);
  // Replaces the reason of the record at index (the repeated-mail rule). A record the
  // file already holds is not changed: the batch settles its reasons before its save.
  void ReplaceReason(size_t index, std::string reason);
  // How often the history has been cleared. A position taken before a clear names another
  // record after it, so a change by position says which clear count the position is from.
  uint64_t ClearCount() const;
  // ReplaceReason, unless the history was cleared since clearCount was taken.
  void ReplaceReason(size_t index, std::string reason, uint64_t clearCount);
  // Every record appended since the last clear, saved or not.
  size_t Size() const;
  // The records the file does not hold yet, oldest first.
  std::vector<HistoryRecord> Unsaved() const;
  void Clear();

  // The reason of the newest deleted record, unsaved or among the last kRecentCount saved,
  // with the date, sender, subject and body of wanted; nullopt when there is none. The
  // quarantine gate links a copy to its record with it.
  std::optional<std::string> RecentReason(const HistoryRecord& wanted) const;
  static constexpr size_t kRecentCount = 10000;

  // For HistoryStore: the records the file does not hold yet.
  struct Pending {
    size_t first = 0;          // the first record to write
    size_t count = 0;          // records in the history when taken: write [first, count)
    uint64_t fileBytes = 0;    // the file's size after the last save
    uint64_t changeStamp = 0;  // changes (ReplaceReason, Clear) when taken
  };
  static constexpr uint64_t kUnknownFileSize = UINT64_MAX;
  Pending TakePending() const;
  // Hands the records of pending from *next on to take, under the lock, until take returns
  // false or pending.count is reached; *next is then the first record not handed over.
  // false (nothing handed over) when a record was changed or the history cleared since
  // the taking: what was taken no longer describes the history.
  bool VisitPending(const Pending& pending, size_t* next,
                    const std::function<bool(const HistoryRecord&)>& take) const;
  // The file now holds what was taken and is fileBytes long: those records go from
  // memory. false, and nothing changes, when a record was changed or the history cleared
  // since the taking; the caller then takes back what it wrote.
  bool MarkSaved(const Pending& written, uint64_t fileBytes);
  // The file is fileBytes long as the store left it (loaded, repaired or rewritten), or
  // kUnknownFileSize when a failed write left it unknown.
  void SetFileBytes(uint64_t fileBytes);
  // How often the file was replaced (retention) or deleted (Clear): a reader's offsets
  // from before name other records after.
  uint64_t Rewrites() const;
  void NoteRewritten();

 private:
  // A saved record as the search for a reason needs it: its date, sender and subject in
  // one piece of memory (there may be kRecentCount of them), its reason, its body's hash.
  struct Recent {
    std::string fields;  // date, from, subject, one after the other
    uint32_t dateLength = 0, fromLength = 0;
    std::string reason;
    size_t bodyHash = 0;
    size_t number = 0;  // its place among the saved records since the last clear, from 1
  };
  static Recent RecentOf(const HistoryRecord& record, size_t bodyHash);
  static bool SameMessage(const HistoryRecord& a, const HistoryRecord& b);
  static bool SameMessage(const Recent& a, const HistoryRecord& b);

  mutable std::mutex mutex_;
  std::vector<HistoryRecord> unsaved_;  // positions [saved_, saved_ + unsaved_.size())
  size_t saved_ = 0;                    // records since the last clear the file holds
  // Of the last kRecentCount saved records, oldest first, those with a reason: a search
  // for a reason passes the others by, and a large batch keeps many.
  std::deque<Recent> recent_;
  uint64_t savedFileBytes_ = kUnknownFileSize;  // unknown: the next save checks the file
  uint64_t changeStamp_ = 0;
  uint64_t clearCount_ = 0;
  uint64_t rewrites_ = 0;
};

}  // namespace store
