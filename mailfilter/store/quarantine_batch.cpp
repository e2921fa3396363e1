#include "mailfilter/store/quarantine_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "mailfilter/store/quarantine_names.h"
#include "platform/fd_io.h"
#include "platform/private_folder.h"

namespace store {

namespace files = quarantine_files;

namespace {

// Names a batch moves past before it gives up on a copy; a crashed run leaves at most a
// batch's copies unlisted.
constexpr uint64_t kMostTakenNames = 1 << 16;

bool SameMailbox(const QuarantineSource& a, const QuarantineSource& b) {
  return a.accountName == b.accountName && a.kind == b.kind && a.host == b.host && a.user == b.user;
}

}  // namespace

QuarantineBatch::QuarantineBatch(const QuarantineStore& store, QuarantineSource source,
                                 std::set<uint64_t> taken)
    : store_(store), source_(std::move(source)), reusedIds_(std::move(taken)) {}

// The folder, the lock and the next id, once for the whole batch.
bool QuarantineBatch::Ready(std::string* why) {
  if (!opened_) {
    opened_ = true;
    // Without an install folder the path would name a folder at the file system's root.
    if (store_.installPath_.empty()) {
      openWhy_ = "no install folder";
    } else if ((folder_ = files::OpenFolder::Open(store_.FolderPath(), &openWhy_))) {
      lock_.emplace(*folder_, QuarantineStore::kLockName);
      if (!lock_->Held()) {
        openWhy_ = "cannot lock " + store_.FolderPath();
      } else {
        // Ids only grow while copies are in the index; retention may let an emptied index
        // start again at 1, which is harmless as a copy's file name carries its id.
        earlier_ = ReadIndex();
        for (size_t i = 0; i < earlier_.size(); ++i) {
          nextId_ = std::max(nextId_, earlier_[i].id + 1);
          if (SameMailbox(earlier_[i].source, source_))
            earlierByKey_.emplace(RecordKey(earlier_[i].record), i);
        }
      }
    }
  }
  if (openWhy_.empty()) return true;
  if (why) *why = openWhy_;
  return false;
}

bool QuarantineBatch::MakeDayFolder(const std::string& day, std::string* why) {
  if (dayFolders_.count(day)) return true;
  if (!folder_->MakeFolder(day, why)) return false;
  dayFolders_.insert(day);
  return true;
}

void QuarantineBatch::Number(QuarantineEntry& entry, uint64_t id) const {
  const std::string& account = source_.accountName.empty() ? source_.host : source_.accountName;
  entry.id = id;
  entry.file = CopyFileName(entry.savedAt, account, entry.record.reason, id);
}

// The index as the open folder holds it.
std::vector<QuarantineEntry> QuarantineBatch::ReadIndex() const {
  std::string bytes;
  if (!files::ReadWholeFile(*folder_, QuarantineStore::kIndexName, &bytes, nullptr)) return {};
  return ParseIndex(bytes);
}

std::optional<QuarantineEntry> QuarantineBatch::EarlierCopy(const HistoryRecord& record,
                                                            files::CopyBytes message) {
  auto [first, end] = earlierByKey_.equal_range(RecordKey(record));
  std::string spooled;  // a spooled message's bytes, read back once it may be needed
  bool readBack = false;
  for (auto at = first; at != end; ++at) {
    const QuarantineEntry& entry = earlier_[at->second];
    if (reusedIds_.count(entry.id)) continue;
    if (folder_->PlainFileSize(entry.file) != message.Size()) continue;
    if (message.spooled && !std::exchange(readBack, true) && !message.Read(&spooled)) return {};
    const std::string_view bytesOfMessage = message.spooled ? spooled : message.bytes;
    std::string bytes;
    if (!files::ReadWholeFile(*folder_, entry.file, &bytes, nullptr) || bytes != bytesOfMessage)
      continue;
    reusedIds_.insert(entry.id);
    return entry;
  }
  return std::nullopt;
}

bool QuarantineBatch::Add(const HistoryRecord& record, files::CopyBytes message, std::string* why) {
  if (!Ready(why)) return false;
  if (std::optional<QuarantineEntry> earlier = EarlierCopy(record, message)) {
    pending_.push_back({std::move(*earlier), message, true});
    return true;
  }
  QuarantineEntry entry;
  entry.source = source_;
  entry.savedAt =
      std::chrono::duration_cast<std::chrono::seconds>(store_.clock_().time_since_epoch()).count();
  entry.record = {record.date, record.from, record.subject, record.reason, {}};
  // The id it gets when the copies before it are all written; Commit renumbers otherwise.
  Number(entry, nextId_ + newPending_);
  if (!MakeDayFolder(platform::ParentFolder(entry.file), why)) return false;
  pending_.push_back({std::move(entry), message});
  ++newPending_;
  return true;
}

// Writes the copies' files, all at once; for each, "" once written, else why not. A copy
// that cannot be written takes no id, so each one after it has a file named one too high:
// from the first failure on, they are written again one by one under the ids one Save
// after another would give. Failures are rare, and this keeps a full disk from costing
// more than a pass over the rest. A name that is taken is no failure of the copy: it
// goes on to the next id until a name is free.
std::vector<std::string> QuarantineBatch::WriteFiles(std::vector<Pending>& copies) {
  std::vector<files::NewFile> newFiles;
  newFiles.reserve(copies.size());
  for (const Pending& copy : copies) newFiles.push_back({copy.entry.file, copy.message});
  std::vector<std::string> errors = files::WriteNewFilesUnsynced(*folder_, newFiles);
  size_t first = 0;
  while (first < errors.size() && errors[first].empty()) ++first;
  if (first == errors.size()) {
    nextId_ += copies.size();
    return errors;
  }
  for (size_t i = first + 1; i < copies.size(); ++i)
    if (errors[i].empty()) folder_->Remove(newFiles[i].name);
  uint64_t id = copies[first].entry.id;
  for (size_t i = first; i < copies.size(); ++i) {
    for (uint64_t tried = 0;; ++tried) {
      Number(copies[i].entry, id);
      const std::string& name = copies[i].entry.file;
      errors[i].clear();
      if (files::WriteNewFileUnsynced(*folder_, name, copies[i].message, &errors[i])) {
        ++id;
        break;
      }
      // The write leaves nothing behind, so a file at the name was there before it.
      if (tried == kMostTakenNames || !folder_->Exists(name)) break;
      ++id;
    }
  }
  nextId_ = id;
  return errors;
}

std::vector<QuarantineBatch::Outcome> QuarantineBatch::Commit() {
  std::vector<Written> one;
  one.push_back(Write());
  std::vector<Outcome> outcomes;
  MakeDurable(std::move(one),
              [&outcomes](size_t, std::vector<Outcome> made) { outcomes = std::move(made); });
  return outcomes;
}

QuarantineBatch::Written QuarantineBatch::Write() {
  std::vector<Pending> all = std::exchange(pending_, {});
  newPending_ = 0;
  Written written;
  written.outcomes.resize(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].reused) {
      written.outcomes[i].entry = std::move(all[i].entry);
    } else {
      written.freshAt.push_back(i);
      written.fresh.push_back(std::move(all[i]));
    }
  }
  if (written.fresh.empty()) return written;
  written.errors = WriteFiles(written.fresh);
  for (const Pending& copy : written.fresh)
    written.days.insert(platform::ParentFolder(copy.entry.file));
  return written;
}

void QuarantineBatch::MakeDurable(std::vector<Written> writes, const Made& made) const {
  std::vector<std::string> names;           // the files written, of every Write in order
  std::vector<size_t> ends(writes.size());  // where each Write's end in names
  for (size_t k = 0; k < writes.size(); ++k) {
    for (size_t i = 0; i < writes[k].fresh.size(); ++i)
      if (writes[k].errors[i].empty()) names.push_back(writes[k].fresh[i].entry.file);
    ends[k] = names.size();
  }
  size_t finished = 0;
  auto finishUpTo = [&](size_t flushed, const std::vector<int>& syncErrors) {
    for (; finished < writes.size() && ends[finished] <= flushed; ++finished)
      made(finished, Finish(writes[finished], syncErrors, finished == 0 ? 0 : ends[finished - 1]));
  };
  // Nothing written (nothing added, or no folder to add it to): only the answers to give.
  const std::vector<int> errors =
      names.empty() ? std::vector<int>{} : files::SyncFilesInOrder(*folder_, names, finishUpTo);
  finishUpTo(names.size(), errors);
}

std::vector<QuarantineBatch::Outcome> QuarantineBatch::Finish(Written& written,
                                                              const std::vector<int>& syncErrors,
                                                              size_t at) const {
  std::vector<Outcome> outcomes = std::move(written.outcomes);
  std::vector<Pending>& copies = written.fresh;
  if (copies.empty()) return outcomes;
  // The new files' folder entries, and the day folders' own entries.
  const auto fileWritten = [](const std::string& error) { return error.empty(); };
  if (std::any_of(written.errors.begin(), written.errors.end(), fileWritten)) {
    for (const std::string& day : written.days) folder_->Sync(day);
    folder_->Sync();
  }

  std::string lines;
  std::vector<size_t> synced;  // positions in copies
  for (size_t i = 0; i < copies.size(); ++i) {
    Outcome& outcome = outcomes[written.freshAt[i]];
    if (!written.errors[i].empty()) {
      outcome.why = written.errors[i];
      continue;
    }
    const int error = syncErrors[at++];
    if (error == 0) {
      lines += FormatIndexLine(copies[i].entry);
      synced.push_back(i);
      continue;
    }
    // The text strerror gives, from a call that is safe beside the flushing threads.
    outcome.why = "cannot write " + folder_->PathOf(copies[i].entry.file) + ": " +
                  std::generic_category().message(error);
    folder_->Remove(copies[i].entry.file);
  }
  if (synced.empty()) return outcomes;
  std::string why;
  const bool indexed = files::AppendLine(*folder_, QuarantineStore::kIndexName, lines, &why);
  for (size_t i : synced) {
    Outcome& outcome = outcomes[written.freshAt[i]];
    if (indexed) {
      outcome.entry = std::move(copies[i].entry);
    } else {
      // A copy the index does not name cannot be found again; the message stays on the
      // server instead.
      folder_->Remove(copies[i].entry.file);
      outcome.why = why;
    }
  }
  return outcomes;
}

}  // namespace store
