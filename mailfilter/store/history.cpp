#include "mailfilter/store/history.h"

#include <algorithm>
#include <utility>

namespace store {

void History::Append(HistoryRecord record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

void History::AppendAll(std::vector<HistoryRecord> records) {
  std::lock_guard lock(mutex_);
  if (records_.empty()) {
    records_ = std::move(records);
    return;
  }
  records_.reserve(records_.size() + records.size());
  std::move(records.begin(), records.end(), std::back_inserter(records_));
}

void History::ReplaceReason(size_t index, std::string reason) {
  std::lock_guard lock(mutex_);
  if (index >= records_.size()) return;
  records_[index].reason = std::move(reason);
  firstChanged_ = std::min(firstChanged_, index);
  ++changeStamp_;
}

uint64_t History::ClearCount() const {
  std::lock_guard lock(mutex_);
  return clearCount_;
}

// The check and the change under one lock: a clear from the window thread between them
// would let the position name a record appended after it.
void History::ReplaceReason(size_t index, std::string reason, uint64_t clearCount) {
  std::lock_guard lock(mutex_);
  if (clearCount != clearCount_ || index >= records_.size()) return;
  records_[index].reason = std::move(reason);
  firstChanged_ = std::min(firstChanged_, index);
  ++changeStamp_;
}

std::vector<HistoryRecord> History::Snapshot() const {
  std::lock_guard lock(mutex_);
  return records_;
}

size_t History::Size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void History::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
  savedCount_ = 0;
  firstChanged_ = SIZE_MAX;
  savedFileBytes_ = kUnknownFileSize;
  ++changeStamp_;
  ++clearCount_;
}

History::Pending History::TakePending() const {
  std::lock_guard lock(mutex_);
  Pending pending;
  pending.rewrite = firstChanged_ < savedCount_ || savedFileBytes_ == kUnknownFileSize;
  pending.first = pending.rewrite ? 0 : savedCount_;
  pending.count = records_.size();
  pending.fileBytes = savedFileBytes_;
  pending.changeStamp = changeStamp_;
  return pending;
}

History::Pending History::TakeAll() const {
  Pending pending = TakePending();
  pending.rewrite = true;
  pending.first = 0;
  return pending;
}

bool History::VisitPending(const Pending& pending, size_t* next,
                           const std::function<bool(const HistoryRecord&)>& take) const {
  std::lock_guard lock(mutex_);
  // Appends only add records beyond pending.count; a change or a clear moves the stamp.
  if (pending.changeStamp != changeStamp_ || pending.count > records_.size()) return false;
  while (*next < pending.count) {
    if (!take(records_[(*next)++])) break;
  }
  return true;
}

void History::MarkSaved(const Pending& written, uint64_t fileBytes) {
  std::lock_guard lock(mutex_);
  if (written.changeStamp != changeStamp_ || written.count > records_.size()) {
    // A record the file got was changed (or the history cleared) after it was taken:
    // what the file holds is no longer known to match, so the next save rewrites it.
    savedCount_ = 0;
    savedFileBytes_ = kUnknownFileSize;
    firstChanged_ = SIZE_MAX;
    return;
  }
  // Records appended after the taking lie beyond written.count and stay pending.
  savedCount_ = written.count;
  savedFileBytes_ = fileBytes;
  firstChanged_ = SIZE_MAX;
}

void History::MarkAllUnsaved() {
  std::lock_guard lock(mutex_);
  savedCount_ = 0;
  savedFileBytes_ = kUnknownFileSize;
  firstChanged_ = SIZE_MAX;
  ++changeStamp_;
}

}  // namespace store
