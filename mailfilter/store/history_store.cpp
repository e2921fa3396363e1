#include "mailfilter/store/history_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/record_lines.h"
#include "platform/durable_file.h"

namespace store {
namespace {

// Save and Clear run on engine threads and the window thread; one at a time, so that
// the size a save leaves behind is the size the next one finds.
std::mutex& HistoryFileLock() {
  static std::mutex lock;
  return lock;
}

uint64_t SizeOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The file's records. The file is mapped rather than read: a long history is read once at
// start-up, and mapping spares a copy of all its bytes.
bool DecodeFile(const std::string& path, std::vector<HistoryRecord>* records) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    std::string bytes;
    if (!records::ReadWholeFile(path, &bytes)) return false;
    *records = history_format::Decode(bytes);
    return true;
  }
  ::madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
  *records =
      history_format::Decode({static_cast<const char*>(map), static_cast<size_t>(st.st_size)});
  ::munmap(map, static_cast<size_t>(st.st_size));
  return true;
}

// The history holds pieces of every judged message: readable by its owner only.
constexpr mode_t kHistoryFileMode = 0600;
// Records are encoded and written this many bytes at a time, so that a save of a long
// history, or of a long batch, never holds the file's text in one piece.
constexpr size_t kWriteChunk = 1 << 20;

// Writes the records pending names; false when a write failed or the history changed
// while they were written (the file then no longer mirrors it).
bool WritePending(platform::DurableFile& file, const History& history,
                  const History::Pending& pending, uint64_t* written) {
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
  return file.Commit();
}

}  // namespace

void HistoryStore::Load(const std::string& path, History& history) {
  std::lock_guard lock(HistoryFileLock());
  std::vector<HistoryRecord> records;
  if (!DecodeFile(path, &records)) return;
  history.AppendAll(std::move(records));
  // Loading does not give back the file's bytes exactly (CR LF inside a record comes
  // back as CR), so the first save of the run rewrites the file.
  history.MarkAllUnsaved();
}

bool HistoryStore::Save(const std::string& path, History& history, std::string* why) {
  std::lock_guard lock(HistoryFileLock());
  History::Pending pending = history.TakePending();
  // Changed or removed behind our back: appending would not give a mirror of the history.
  if (!pending.rewrite && SizeOnDisk(path) != pending.fileBytes) pending = history.TakeAll();
  if (!pending.rewrite && pending.first == pending.count) {
    history.MarkSaved(pending, pending.fileBytes);
    return true;
  }
  using Mode = platform::DurableFile::Mode;
  // Exactly: a file left readable by others (an older version made it 0644) is closed.
  platform::DurableFile file(path, pending.rewrite ? Mode::Replace : Mode::Append, kHistoryFileMode,
                             platform::DurableFile::Bits::Exactly);
  uint64_t written = 0;
  if (WritePending(file, history, pending, &written)) {
    history.MarkSaved(pending, pending.rewrite ? written : pending.fileBytes + written);
    return true;
  }
  if (why) *why = std::strerror(errno);
  history.MarkAllUnsaved();  // a torn append must not be appended to
  return false;
}

void HistoryStore::Clear(const std::string& path, History& history) {
  std::lock_guard lock(HistoryFileLock());
  ::unlink(path.c_str());
  history.Clear();
}

}  // namespace store
