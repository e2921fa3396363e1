#include "mailfilter/store/quarantine_batch.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "mailfilter/store/quarantine_names.h"
#include "platform/fd_io.h"
#include "platform/private_folder.h"

namespace store {

namespace files = quarantine_files;

QuarantineBatch::QuarantineBatch(const QuarantineStore& store, QuarantineSource source)
    : store_(store), source_(std::move(source)) {}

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

void QuarantineBatch::Number(QuarantineEntry& entry, uint64_t id) const {
  const std::string& account = source_.accountName.empty() ? source_.host : source_.accountName;
  entry.id = id;
  entry.file = CopyFileName(entry.savedAt, account, entry.record.reason, id);
}

bool QuarantineBatch::Add(const HistoryRecord& record, std::string_view message, std::string* why) {
  if (!Ready(why)) return false;
  QuarantineEntry entry;
  entry.source = source_;
  entry.savedAt =
      std::chrono::duration_cast<std::chrono::seconds>(store_.clock_().time_since_epoch()).count();
  entry.record = {record.date, record.from, record.subject, record.reason, {}};
  // The id it gets when the copies before it are all written; Commit renumbers otherwise.
  Number(entry, nextId_ + pending_.size());
  if (!MakeDayFolder(platform::ParentFolder(store_.CopyPath(entry)), why)) return false;
  pending_.push_back({std::move(entry), message});
  return true;
}

// Writes the copies' files, all at once; for each, "" once written, else why not. A copy
// that cannot be written takes no id, so each one after it has a file named one too high:
// from the first failure on, they are written again one by one under the ids one Save
// after another would give. Failures are rare, and this keeps a full disk from costing
// more than a pass over the rest.
std::vector<std::string> QuarantineBatch::WriteFiles(std::vector<Pending>& copies) {
  std::vector<files::NewFile> newFiles;
  newFiles.reserve(copies.size());
  for (const Pending& copy : copies)
    newFiles.push_back({store_.CopyPath(copy.entry), copy.message});
  std::vector<std::string> errors = files::WriteNewFilesUnsynced(newFiles);
  size_t first = 0;
  while (first < errors.size() && errors[first].empty()) ++first;
  if (first == errors.size()) {
    nextId_ += copies.size();
    return errors;
  }
  for (size_t i = first + 1; i < copies.size(); ++i)
    if (errors[i].empty()) ::unlink(newFiles[i].path.c_str());
  uint64_t id = copies[first].entry.id;
  for (size_t i = first + 1; i < copies.size(); ++i) {
    Number(copies[i].entry, id);
    errors[i].clear();
    if (files::WriteNewFileUnsynced(store_.CopyPath(copies[i].entry), copies[i].message,
                                    &errors[i]))
      ++id;
  }
  nextId_ = id;
  return errors;
}

std::vector<QuarantineBatch::Outcome> QuarantineBatch::Commit() {
  std::vector<Pending> copies = std::exchange(pending_, {});
  std::vector<Outcome> outcomes(copies.size());
  if (copies.empty()) return outcomes;
  const std::vector<std::string> writeErrors = WriteFiles(copies);
  std::vector<size_t> written;  // positions in copies
  std::vector<std::string> paths;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (!writeErrors[i].empty()) {
      outcomes[i].why = writeErrors[i];
      continue;
    }
    written.push_back(i);
    paths.push_back(store_.CopyPath(copies[i].entry));
  }
  if (written.empty()) return outcomes;
  const std::vector<int> errors = files::SyncFiles(paths);
  // The new files' folder entries, and the day folders' own entries.
  for (const std::string& day : dayFolders_) platform::SyncFolder(day);
  platform::SyncFolder(store_.FolderPath());

  std::string lines;
  std::vector<size_t> synced;
  for (size_t k = 0; k < written.size(); ++k) {
    const size_t i = written[k];
    if (errors[k] == 0) {
      lines += FormatIndexLine(copies[i].entry);
      synced.push_back(i);
      continue;
    }
    outcomes[i].why = "cannot write " + paths[k] + ": " + std::strerror(errors[k]);
    ::unlink(paths[k].c_str());
  }
  if (synced.empty()) return outcomes;
  std::string why;
  const bool indexed = files::AppendLine(store_.IndexPath(), lines, &why);
  for (size_t i : synced) {
    if (indexed) {
      outcomes[i].entry = std::move(copies[i].entry);
    } else {
      // A copy the index does not name cannot be found again; the message stays on the
      // server instead.
      ::unlink(store_.CopyPath(copies[i].entry).c_str());
      outcomes[i].why = why;
    }
  }
  return outcomes;
}

}  // namespace store
