#include "mailfilter/store/quarantine_batch.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "mailfilter/store/quarantine_names.h"

namespace store {

namespace files = quarantine_files;

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

void RemoveFiles(const QuarantineStore& store, const std::vector<QuarantineEntry>& entries) {
  for (const QuarantineEntry& entry : entries) ::unlink(store.CopyPath(entry).c_str());
}

}  // namespace

QuarantineBatch::QuarantineBatch(const QuarantineStore& store, QuarantineSource source)
    : store_(store), source_(std::move(source)) {}

QuarantineBatch::~QuarantineBatch() { RemoveFiles(store_, added_); }

// The folder, the lock and the next id, once for the whole batch.
bool QuarantineBatch::Ready(std::string* why) {
  if (!opened_) {
    opened_ = true;
    // Without an install folder the path would name a folder at the file system's root.
    if (store_.installPath_.empty()) {
      openWhy_ = "no install folder";
    } else if (files::MakePrivateFolder(store_.FolderPath(), &openWhy_)) {
      lock_.emplace(store_.FolderPath() + "/" + QuarantineStore::kLockName);
      if (lock_->Held())
        nextId_ = store_.NextId();
      else
        openWhy_ = "cannot lock " + store_.FolderPath();
    }
  }
  if (openWhy_.empty()) return true;
  if (why) *why = openWhy_;
  return false;
}

bool QuarantineBatch::MakeDayFolder(const std::string& day, std::string* why) {
  if (dayFolders_.count(day)) return true;
  if (!files::MakePrivateFolder(day, why)) return false;
  dayFolders_.insert(day);
  return true;
}

bool QuarantineBatch::Add(const HistoryRecord& record, std::string_view message, std::string* why) {
  if (!Ready(why)) return false;
  QuarantineEntry entry;
  entry.id = nextId_;
  entry.source = source_;
  entry.savedAt =
      std::chrono::duration_cast<std::chrono::seconds>(store_.clock_().time_since_epoch()).count();
  entry.record = {record.date, record.from, record.subject, record.reason, {}};
  const std::string& account = source_.accountName.empty() ? source_.host : source_.accountName;
  entry.file = CopyFileName(entry.savedAt, account, record.reason, entry.id);
  const std::string path = store_.CopyPath(entry);
  std::string error;
  if (!MakeDayFolder(FolderOf(path), &error) ||
      !files::WriteNewFileUnsynced(path, message, &error)) {
    if (why) *why = error;
    return false;
  }
  ++nextId_;
  added_.push_back(std::move(entry));
  return true;
}

std::vector<QuarantineBatch::Outcome> QuarantineBatch::Commit() {
  std::vector<QuarantineEntry> entries = std::exchange(added_, {});
  std::vector<Outcome> outcomes(entries.size());
  if (entries.empty()) return outcomes;
  std::vector<std::string> paths;
  for (const QuarantineEntry& entry : entries) paths.push_back(store_.CopyPath(entry));
  const std::vector<int> errors = files::SyncFiles(paths);
  // The new files' folder entries, and the day folders' own entries.
  for (const std::string& day : dayFolders_) files::SyncFolder(day);
  files::SyncFolder(store_.FolderPath());

  std::string lines;
  std::vector<size_t> synced;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (errors[i] == 0) {
      lines += FormatIndexLine(entries[i]);
      synced.push_back(i);
      continue;
    }
    outcomes[i].why = "cannot write " + paths[i] + ": " + std::strerror(errors[i]);
    ::unlink(paths[i].c_str());
  }
  if (synced.empty()) return outcomes;
  std::string why;
  const bool indexed = files::AppendLine(store_.IndexPath(), lines, &why);
  for (size_t i : synced) {
    if (indexed) {
      outcomes[i].entry = std::move(entries[i]);
    } else {
      // A copy the index does not name cannot be found again; the message stays on the
      // server instead.
      ::unlink(paths[i].c_str());
      outcomes[i].why = why;
    }
  }
  return outcomes;
}

}  // namespace store
