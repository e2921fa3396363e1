#include "mailfilter/store/sender_list_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "mailfilter/store/record_lines.h"
#include "platform/durable_file.h"

namespace store {
namespace {

constexpr std::string_view kLive = SenderListStore::kLiveMark;
constexpr std::string_view kDeleted = SenderListStore::kDeletedMark;

}  // namespace

SenderListStore::SenderListStore(std::string installPath) : installPath_(std::move(installPath)) {}

SenderList SenderListStore::ListOf(const std::string& fileName) {
  return fileName == kBlockedFile ? SenderList::Blocked : SenderList::Friends;
}

std::vector<SenderRow> SenderListStore::Load(const std::string& fileName,
                                             SenderRules& rules) const {
  std::vector<SenderRow> rows;
  std::string bytes;
  {
    std::lock_guard lock(records::RecordFileLock());
    if (!records::ReadWholeFile(PathOf(fileName), &bytes)) return rows;
  }
  const SenderList list = ListOf(fileName);
  records::ForEachLine(bytes, [&](int64_t offset, std::string_view line) {
    if (records::StartsWith(line, kDeleted)) return;
    // Only a CR is dropped from the end: a last line without its line end keeps its
    // last character, which would otherwise be cut from the domain.
    std::string_view rule =
        records::WithoutTrailingCr(line.substr(std::min(line.size(), kLive.size())));
    size_t at = rule.find('@');
    std::string name(rule.substr(0, at));
    std::string domain(at == std::string_view::npos ? "" : rule.substr(at + 1));
    rows.push_back({"{" + name + "} @" + domain, static_cast<int32_t>(offset)});
    rules.Add(list, name, domain);
  });
  return rows;
}

int32_t SenderListStore::Append(const std::string& fileName, const std::string& name,
                                const std::string& domain, SenderRules& rules,
                                bool flushToDisk) const {
  if (records::HoldsLineBreak(name) || records::HoldsLineBreak(domain)) return -1;
  std::string line = std::string(kLive) + name + "@" + domain + "\r\n";
  int32_t offset;
  {
    std::lock_guard lock(records::RecordFileLock());
    offset = records::AppendRecordLine(PathOf(fileName), line, 0644, flushToDisk);
  }
  // The person's answer holds for the rest of the run even when the file cannot keep
  // it: later messages of the same sender are judged by it instead of asking again.
  rules.Add(ListOf(fileName), name, domain);
  return offset;
}

void SenderListStore::Sync(const std::string& fileName) const {
  std::lock_guard lock(records::RecordFileLock());
  platform::SyncToDisk(PathOf(fileName));
}

bool SenderListStore::MarkDeleted(const std::string& fileName, int32_t offset,
                                  std::string* why) const {
  std::lock_guard lock(records::RecordFileLock());
  const std::string path = PathOf(fileName);
  int fd = records::OpenToMark(path, why);
  if (fd < 0) return false;
  std::string line;
  int64_t lineEnd = 0;
  bool marked = false;
  // The mark must not reach over the line end into the next record.
  if (records::ReadLineAt(fd, offset, &line, &lineEnd) && line.size() >= kDeleted.size()) {
    marked = records::WriteAt(fd, offset, kDeleted) && ::fdatasync(fd) == 0;
    if (!marked && why) *why = "cannot write the deletion mark into " + path;
  } else if (why) {
    *why = "no rule starts at that place of " + path;
  }
  ::close(fd);
  return marked;
}

}  // namespace store
