#include "mailfilter/store/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "mailfilter/store/history_days.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_file_lock.h"
#include "mailfilter/store/record_lines.h"
#include "platform/durable_file.h"
#include "platform/own_file.h"

namespace store {
namespace {

uint64_t SizeOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Records are encoded and written this many bytes at a time, so that a save of a long
// batch never holds its text in one piece.
constexpr size_t kWriteChunk = 1 << 20;

// Writes the records pending names; false when a write failed or the history changed
// while they were written.
bool WritePending(platform::DurableFile& file, const History& history,
                  const History::Pending& pending, uint64_t* written,
                  platform::DurableFile::Sync sync) {
  std::string chunk;
  chunk.reserve(kWriteChunk + (64 << 10));
  for (size_t next = pending.first; next < pending.count;) {
    chunk.clear();
    bool same = history.VisitPending(pending, &next, [&chunk](const HistoryRecord& record) {
      history_format::AppendEncoded(record, &chunk);
      return chunk.size() < kWriteChunk;
    });
    if (!same) errno = ECANCELED;  // the history changed meanwhile
    if (!same || !file.Write(chunk)) return false;
    *written += chunk.size();
  }
  return file.Commit(sync);
}

// The bytes of path from offset to its end; empty when it cannot be read.
std::string ReadFrom(const std::string& path, uint64_t offset) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > offset) {
    bytes.resize(static_cast<size_t>(st.st_size - offset));
    ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  return bytes;
}

// Cuts the file back to size, never through a link or in a file not our own.
bool Truncate(const std::string& path, uint64_t size) {
  const int fd = platform::OpenOwnFile(path, O_WRONLY);
  if (fd < 0) return false;
  const bool cut = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  return cut;
}

bool OnlyLineBreaks(std::string_view text) {
  return text.find_first_not_of("\r\n") == std::string_view::npos;
}

// How much of the file's end is looked at for its last end mark: a whole record ends
// with one, so only a record cut short can hide it further back.
constexpr uint64_t kTailBytes = 64 << 10;

// Makes the file end right after the line end of a whole record (or be empty), so that
// what the next save appends starts a record of its own. Returns the file's size.
uint64_t CloseLastRecord(const std::string& path) {
  const uint64_t size = SizeOnDisk(path);
  if (size == 0) return 0;
  const uint64_t tailStart = size > kTailBytes ? size - kTailBytes : 0;
  const std::string tail = ReadFrom(path, tailStart);
  if (tail.size() != size - tailStart) return History::kUnknownFileSize;
  const size_t mark = tail.rfind(history_format::kEndMark);
  std::string closing;
  if (mark == std::string::npos) {
    if (tailStart == 0 && OnlyLineBreaks(tail)) {
      return Truncate(path, 0) ? 0 : History::kUnknownFileSize;
    }
    closing = std::string(" ").append(history_format::kEndMark).append("\r\n");
  } else {
    const size_t lf = tail.find('\n', mark);
    if (lf == std::string::npos) {
      closing = "\r\n";  // the end mark's line was not finished
    } else if (OnlyLineBreaks(std::string_view(tail).substr(lf + 1))) {
      const uint64_t end = tailStart + lf + 1;
      if (end == size) return size;
      return Truncate(path, end) ? end : History::kUnknownFileSize;
    } else {
      closing =
          std::string(" ").append(history_format::kEndMark).append("\r\n");  // a record cut short
    }
  }
  platform::DurableFile file(path, platform::DurableFile::Mode::Append, kHistoryFileMode);
  if (!file.Write(closing) || !file.Commit()) return History::kUnknownFileSize;
  return size + closing.size();
}

}  // namespace

void HistoryStore::Load(const std::string& path, History& history) {
  std::lock_guard lock(HistoryFileLock());
  history.SetFileBytes(CloseLastRecord(path));
}

bool HistoryStore::Save(const std::string& path, History& history, std::string* why) {
  return Save(path, history, std::chrono::system_clock::now(), why);
}

bool HistoryStore::Save(const std::string& path, History& history, platform::TimePoint now,
                        std::string* why) {
  return Save(path, history, now, why, Flush::ToDisk);
}

bool HistoryStore::Save(const std::string& path, History& history, platform::TimePoint now,
                        std::string* why, Flush flush) {
  std::lock_guard lock(HistoryFileLock());
  History::Pending pending = history.TakePending();
  if (pending.first == pending.count) return true;
  uint64_t size = SizeOnDisk(path);
  // Changed behind our back, or left unknown by a failed write: whatever the file now
  // ends with, the records are appended after a whole record.
  if (size != pending.fileBytes) size = CloseLastRecord(path);
  if (size == History::kUnknownFileSize) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  // The day goes to disk before the records it dates: with them when they wait for it.
  history_days::NoteAppend(path, size, now, flush == Flush::ToDisk);
  if (flush == Flush::ToDisk && !history_days::Sync(path)) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  uint64_t written = 0;
  {
    // Exactly: a file left readable by others (an older version made it 0644) is closed.
    platform::DurableFile file(path, platform::DurableFile::Mode::Append, kHistoryFileMode,
                               platform::DurableFile::Bits::Exactly);
    bool wrote = WritePending(file, history, pending, &written,
                              flush == Flush::ToDisk ? platform::DurableFile::Sync::Now
                                                     : platform::DurableFile::Sync::Later);
    if (wrote && history.MarkSaved(pending, size + written)) return true;
    // Written, but a record changed before it could be marked saved: the history moved on.
    if (why) *why = std::strerror(wrote ? ECANCELED : errno);
  }
  // Part of the records, or records since changed: the file goes back to where it was,
  // and the next save writes them again as they then are.
  if (!Truncate(path, size)) size = History::kUnknownFileSize;
  history.SetFileBytes(size);
  return false;
}

bool HistoryStore::Sync(const std::string& path) {
  std::lock_guard lock(HistoryFileLock());
  return history_days::Sync(path) && platform::SyncToDisk(path);
}

void HistoryStore::Clear(const std::string& path, History& history) {
  std::lock_guard lock(HistoryFileLock());
  ::unlink(path.c_str());
  history_days::Remove(path);
  history.Clear();
}

std::vector<HistoryRecord> HistoryStore::ReadAll(const std::string& path, const History& history) {
  // Under the lock, so that no save moves records from memory to the file in between.
  std::lock_guard lock(HistoryFileLock());
  std::string bytes;
  std::vector<HistoryRecord> records;
  if (records::ReadWholeFile(path, &bytes)) records = history_format::Decode(bytes);
  for (HistoryRecord& record : history.Unsaved()) records.push_back(std::move(record));
  return records;
}

}  // namespace store
