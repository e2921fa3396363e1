#include "mailfilter/store/history.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace store {

void History::Append(HistoryRecord record) {
  std::lock_guard lock(mutex_);
  unsaved_.push_back(std::move(record));
}

void History::AppendUnlessCleared(HistoryRecord record, uint64_t clearCount) {
  std::lock_guard lock(mutex_);
  if (clearCount == clearCount_) unsaved_.push_back(std::move(record));
}

void History::AppendAll(std::vector<HistoryRecord> records) {
  std::lock_guard lock(mutex_);
  if (unsaved_.empty()) {
    unsaved_ = std::move(records);
    return;
  }
  unsaved_.reserve(unsaved_.size() + records.size());
  std::move(records.begin(), records.end(), std::back_inserter(unsaved_));
}

void History::ReplaceReason(size_t index, std::string reason) {
  std::lock_guard lock(mutex_);
  if (index < saved_ || index - saved_ >= unsaved_.size()) return;
  unsaved_[index - saved_].reason = std::move(reason);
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
  if (clearCount != clearCount_ || index < saved_ || index - saved_ >= unsaved_.size()) return;
  unsaved_[index - saved_].reason = std::move(reason);
  ++changeStamp_;
}

size_t History::Size() const {
  std::lock_guard lock(mutex_);
  return saved_ + unsaved_.size();
}

std::vector<HistoryRecord> History::Unsaved() const {
  std::lock_guard lock(mutex_);
  return unsaved_;
}

void History::Clear() {
  std::lock_guard lock(mutex_);
  unsaved_.clear();
  recent_.clear();
  saved_ = 0;
  savedFileBytes_ = kUnknownFileSize;
  ++changeStamp_;
  ++clearCount_;
  ++rewrites_;
}

bool History::SameMessage(const HistoryRecord& a, const HistoryRecord& b) {
  return a.date == b.date && a.from == b.from && a.subject == b.subject;
}

History::Recent History::RecentOf(const HistoryRecord& record, size_t bodyHash) {
  Recent recent;
  recent.fields.reserve(record.date.size() + record.from.size() + record.subject.size());
  recent.fields.append(record.date).append(record.from).append(record.subject);
  recent.dateLength = static_cast<uint32_t>(record.date.size());
  recent.fromLength = static_cast<uint32_t>(record.from.size());
  recent.reason = record.reason;
  recent.bodyHash = bodyHash;
  return recent;
}

bool History::SameMessage(const Recent& a, const HistoryRecord& b) {
  const std::string_view fields(a.fields);
  return fields.substr(0, a.dateLength) == b.date &&
         fields.substr(a.dateLength, a.fromLength) == b.from &&
         fields.substr(a.dateLength + a.fromLength) == b.subject;
}

std::optional<std::string> History::RecentReason(const HistoryRecord& wanted) const {
  std::lock_guard lock(mutex_);
  for (size_t i = unsaved_.size(); i-- > 0;) {
    const HistoryRecord& r = unsaved_[i];
    if (!r.reason.empty() && SameMessage(r, wanted) && r.body == wanted.body) return r.reason;
  }
  const size_t bodyHash = std::hash<std::string>{}(wanted.body);
  for (size_t i = recent_.size(); i-- > 0;) {
    const Recent& r = recent_[i];
    if (!r.reason.empty() && SameMessage(r, wanted) && r.bodyHash == bodyHash) return r.reason;
  }
  return std::nullopt;
}

History::Pending History::TakePending() const {
  std::lock_guard lock(mutex_);
  return {saved_, saved_ + unsaved_.size(), savedFileBytes_, changeStamp_};
}

bool History::VisitPending(const Pending& pending, size_t* next,
                           const std::function<bool(const HistoryRecord&)>& take) const {
  std::lock_guard lock(mutex_);
  // Appends only add records beyond pending.count; a change or a clear moves the stamp.
  if (pending.changeStamp != changeStamp_ || pending.first != saved_ ||
      pending.count > saved_ + unsaved_.size())
    return false;
  while (*next < pending.count) {
    if (!take(unsaved_[(*next)++ - saved_])) break;
  }
  return true;
}

bool History::MarkSaved(const Pending& written, uint64_t fileBytes) {
  std::lock_guard lock(mutex_);
  if (written.changeStamp != changeStamp_ || written.first != saved_ ||
      written.count > saved_ + unsaved_.size())
    return false;
  // Records appended after the taking lie beyond written.count and stay unsaved.
  const auto end = unsaved_.begin() + static_cast<ptrdiff_t>(written.count - saved_);
  size_t number = saved_;
  for (auto it = unsaved_.begin(); it != end; ++it) {
    ++number;
    if (it->reason.empty()) continue;
    recent_.push_back(RecentOf(*it, std::hash<std::string>{}(it->body)));
    recent_.back().number = number;
  }
  while (!recent_.empty() && recent_.front().number + kRecentCount <= written.count)
    recent_.pop_front();
  unsaved_.erase(unsaved_.begin(), end);
  if (unsaved_.empty()) std::vector<HistoryRecord>().swap(unsaved_);  // a long batch's room
  saved_ = written.count;
  savedFileBytes_ = fileBytes;
  return true;
}

void History::SetFileBytes(uint64_t fileBytes) {
  std::lock_guard lock(mutex_);
  savedFileBytes_ = fileBytes;
}

uint64_t History::Rewrites() const {
  std::lock_guard lock(mutex_);
  return rewrites_;
}

void History::NoteRewritten() {
  std::lock_guard lock(mutex_);
  ++rewrites_;
}

}  // namespace store
