#include "mailfilter/store/sender_list_appends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <utility>

#include "mailfilter/store/record_lines.h"
#include "platform/fd_io.h"
#include "platform/own_file.h"

namespace store {
namespace {

constexpr mode_t kListMode = 0644;

}  // namespace

SenderListAppends::SenderListAppends(std::string installPath)
    : installPath_(std::move(installPath)) {}

SenderListAppends::~SenderListAppends() {
  Close(friends_);
  Close(blocked_);
}

void SenderListAppends::Close(File& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.end = -1;
}

// The descriptor held is still the file at the name: a compaction (under the record file
// lock, which is held here) may have renamed a new copy over it since the last append,
// and a line written to the old one would be lost. The new copy holds every line written
// before it, flushed. *st is then the file's.
bool SenderListAppends::Open(File& file, struct stat* st) {
  if (file.fd >= 0 && (::fstat(file.fd, st) != 0 || st->st_nlink == 0)) Close(file);
  if (file.fd >= 0) return true;
  // Read and write: the last byte tells whether a line must be ended first.
  file.fd = platform::OpenOwnFileForAppend(installPath_ + "/" + file.name, O_RDWR, kListMode);
  return file.fd >= 0 && ::fstat(file.fd, st) == 0;
}

// The line at the end of the file, after a CR LF where the file ends inside a line (as
// records::AppendRecordLine does); its offset, or -1.
int32_t SenderListAppends::AppendLine(File& file, std::string_view line) {
  struct stat st {};
  if (!Open(file, &st)) return -1;
  const int64_t size = st.st_size;
  // Where the file ends where this batch's last line ended, it ends with that line's LF:
  // a mailbox of new senders need not read it back at every append.
  char last = '\n';
  if (size > 0 && size != file.end && ::pread(file.fd, &last, 1, size - 1) != 1) last = '\n';
  std::string bytes = last != '\n' ? "\r\n" : "";
  const int64_t offset = size + static_cast<int64_t>(bytes.size());
  if (offset > INT32_MAX) return -1;
  bytes.append(line);
  file.unflushed = true;
  file.end = -1;
  if (!platform::WriteAll(file.fd, bytes)) return -1;
  if (!line.empty() && line.back() == '\n') file.end = size + static_cast<int64_t>(bytes.size());
  return static_cast<int32_t>(offset);
}

int32_t SenderListAppends::Append(SenderList list, const std::string& name,
                                  const std::string& domain, SenderRules& rules) {
  if (records::HoldsLineBreak(name) || records::HoldsLineBreak(domain)) return -1;
  const std::string line = std::string(SenderListStore::kLiveMark) + name + "@" + domain + "\r\n";
  int32_t offset;
  {
    std::lock_guard lock(records::RecordFileLock());
    offset = AppendLine(FileOf(list), line);
  }
  // The person's answer holds for the rest of the run even when the file cannot keep it.
  rules.Add(list, name, domain);
  return offset;
}

void SenderListAppends::Sync() {
  std::lock_guard lock(records::RecordFileLock());
  for (File* file : {&friends_, &blocked_}) {
    if (std::exchange(file->unflushed, false) && file->fd >= 0) ::fdatasync(file->fd);
    Close(*file);
  }
}

}  // namespace store
