// Retention: the records judged longest ago leave "history.jov". The file is in the order
// the records were judged, so they are always a run at its start; the rest is copied to
// a new file that replaces the old one whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "mailfilter/store/history_days.h"
#include "mailfilter/store/history_file_lock.h"
#include "mailfilter/store/history_scan.h"
#include "mailfilter/store/history_store.h"
#include "platform/durable_file.h"

namespace store {
namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Where the records judged on keepFrom or later begin: the first day line from then on,
// or the end of the file when every line is older.
uint64_t CutOf(const std::vector<history_days::Line>& lines, int32_t keepFrom, uint64_t size) {
  for (const history_days::Line& line : lines) {
    if (line.day >= keepFrom) return std::min(line.offset, size);
  }
  return size;
}

// A cut that does not follow a line end is not where a record begins: the day lines do
// not describe this file (it was changed behind our back), and nothing is dropped.
bool StartsARecord(int fd, uint64_t offset) {
  if (offset == 0) return true;
  char before = 0;
  return ::pread(fd, &before, 1, static_cast<off_t>(offset - 1)) == 1 && before == '\n';
}

bool CopyFrom(int fd, uint64_t from, uint64_t size, platform::DurableFile& out) {
  std::string chunk(kCopyChunk, '\0');
  for (uint64_t at = from; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, size - at));
    ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(at));
    if (got <= 0) return false;
    if (!out.Write(std::string_view(chunk).substr(0, static_cast<size_t>(got)))) return false;
    at += static_cast<uint64_t>(got);
  }
  return out.Commit();
}

size_t CountRecords(int fd, uint64_t end) {
  size_t count = 0;
  history_scan::Scan(fd, 0, end, [&count](const history_scan::RecordPlace&) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace

size_t HistoryStore::ApplyRetention(const std::string& path, History& history, int32_t days,
                                    platform::TimePoint now) {
  if (days <= 0) return 0;
  std::lock_guard lock(HistoryFileLock());
  const std::vector<history_days::Line> lines = history_days::Read(path);
  if (lines.empty()) return 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  size_t dropped = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Today and the days - 1 before it stay.
    const int32_t keepFrom = history_days::DayOf(now - std::chrono::hours(24) * (days - 1));
    const uint64_t cut = CutOf(lines, keepFrom, size);
    if (cut > 0 && StartsARecord(fd, cut)) {
      const size_t records = CountRecords(fd, cut);
      platform::DurableFile out(path, platform::DurableFile::Mode::Replace, kHistoryFileMode);
      if (CopyFrom(fd, cut, size, out)) {
        dropped = records;
        std::vector<history_days::Line> kept;
        for (const history_days::Line& line : lines)
          if (line.offset >= cut && line.offset <= size)
            kept.push_back({line.offset - cut, line.day});
        history_days::Rewrite(path, kept);
        // A file the last save did not leave whole stays to be checked by the next one.
        const bool known = history.TakePending().fileBytes == size;
        history.SetFileBytes(known ? size - cut : History::kUnknownFileSize);
        history.NoteRewritten();
      }
    }
  }
  ::close(fd);
  return dropped;
}

}  // namespace store
