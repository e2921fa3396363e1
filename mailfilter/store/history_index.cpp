#include "mailfilter/store/history_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_scan.h"
#include "mailfilter/store/quarantine_entry.h"

namespace store {
namespace {

constexpr size_t kWeekdayLength = 5;  // "Mon, "

int32_t DateMinutesOf(const std::string& date) {
  if (date.size() <= kWeekdayLength) return HistoryIndex::kNoDate;
  std::optional<platform::TimePoint> day =
      platform::ParseDateText(std::string_view(date).substr(kWeekdayLength));
  if (!day) return HistoryIndex::kNoDate;
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::minutes>(day->time_since_epoch()).count());
}

}  // namespace

HistoryIndex::~HistoryIndex() { Reset(); }

void HistoryIndex::Reset() {
  Release();
  device_ = 0;
  inode_ = 0;
  scanned_ = 0;
  entries_.clear();
}

void HistoryIndex::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HistoryIndex::Refresh(const std::string& path, uint64_t rewrites) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const bool afresh = fd_ >= 0 || !entries_.empty();
    Reset();
    return afresh;
  }
  bool afresh = false;
  const bool same = st.st_dev == device_ && st.st_ino == inode_ && rewrites == rewrites_ &&
                    static_cast<uint64_t>(st.st_size) >= scanned_;
  if (fd_ < 0 || !same) {
    if (!same || entries_.empty()) {
      Reset();
      afresh = true;
    } else {
      Release();
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 ||
        (!afresh && (st.st_dev != device_ || st.st_ino != inode_))) {
      Reset();  // replaced between the two looks: the next refresh starts over
      return true;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    rewrites_ = rewrites;
  } else if (::fstat(fd_, &st) != 0) {
    return false;
  }
  scanned_ = history_scan::Scan(fd_, scanned_, static_cast<uint64_t>(st.st_size),
                                [this](const history_scan::RecordPlace& place) {
                                  entries_.push_back(EntryOf(place, FieldsText(place)));
                                  return true;
                                });
  if (dateCache_.size() > kDatesCached) dateCache_.clear();
  return afresh;
}

// text: the record's text as far as its fields go.
HistoryIndex::Entry HistoryIndex::EntryOf(const history_scan::RecordPlace& place,
                                          std::string_view text) {
  Entry entry;
  entry.offset = place.offset;
  // A record of 4 GB or more is read as far as 4 GB.
  entry.textLength = static_cast<uint32_t>(std::min<uint64_t>(place.textLength, UINT32_MAX));
  const HistoryRecord head = history_format::SplitRecord(text);
  // Many records share a date: each date text is read once.
  auto [cached, added] = dateCache_.try_emplace(head.date, 0);
  if (added) cached->second = DateMinutesOf(head.date);
  entry.dateMinutes = cached->second;
  if (!head.reason.empty()) entry.keyHash = KeyHashOf(head);
  return entry;
}

// The head the scan kept holds the fields of any ordinary record; one with a subject
// longer than that is read whole, so that its fields split as the whole record's do.
std::string HistoryIndex::FieldsText(const history_scan::RecordPlace& place) const {
  if (place.head.size() == place.textLength ||
      history_format::BodyStart(place.head) != std::string_view::npos)
    return std::string(place.head);
  return ReadText(place.offset, place.textLength);
}

uint64_t HistoryIndex::KeyHashOf(const HistoryRecord& record) {
  return std::hash<std::string>{}(RecordKey(record)) | 1;
}

std::optional<platform::TimePoint> HistoryIndex::DateOf(size_t i) const {
  const int32_t minutes = entries_[i].dateMinutes;
  if (minutes == kNoDate) return std::nullopt;
  return platform::TimePoint(std::chrono::minutes(minutes));
}

std::string HistoryIndex::ReadText(uint64_t offset, uint64_t length) const {
  if (fd_ < 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n =
        ::pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

HistoryRecord HistoryIndex::Read(size_t i, uint64_t* bodyBytes) const {
  const Entry& entry = entries_[i];
  const std::string text = ReadText(entry.offset, entry.textLength);
  if (bodyBytes) {
    const size_t start = history_format::BodyStart(text);
    *bodyBytes = start == std::string::npos ? 0 : text.size() - start;
  }
  return history_format::SplitRecord(text);
}

HistoryRecord HistoryIndex::ReadHead(size_t i) const {
  const Entry& entry = entries_[i];
  std::string text =
      ReadText(entry.offset, std::min<uint64_t>(entry.textLength, history_scan::kHeadBytes));
  // A head without the body mark is a record with a very long subject (or none): read it
  // whole so that its fields split as the whole record's do.
  if (history_format::BodyStart(text) == std::string::npos && text.size() < entry.textLength)
    text = ReadText(entry.offset, entry.textLength);
  HistoryRecord record = history_format::SplitRecord(text);
  record.body.clear();
  return record;
}

}  // namespace store
