// Retention: copies older than the configured days leave the quarantine, file and index
// line together.
#include <optional>
#include <set>

#include "mailfilter/store/quarantine_files.h"
#include "mailfilter/store/quarantine_store.h"
#include "platform/private_folder.h"

namespace store {

namespace files = quarantine_files;

namespace {

constexpr int64_t kDaySeconds = 24 * 60 * 60;

// "2026-12-24": the day folders the copies are written to, and nothing else.
bool IsDayFolderName(const std::string& name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

// Only what this program writes is touched: ".eml" plain files in day folders, each
// reached through the open quarantine folder (see quarantine_files.h).
size_t QuarantineStore::RemoveUnlistedCopies(const files::OpenFolder& folder,
                                             const std::vector<QuarantineEntry>& listed,
                                             int64_t cutoff) {
  std::set<std::string> named;
  for (const QuarantineEntry& entry : listed) named.insert(entry.file);
  size_t removed = 0;
  for (const std::string& day : folder.Names()) {
    if (!IsDayFolderName(day)) continue;
    bool changed = false;
    for (const std::string& name : folder.Names(day)) {
      const std::string file = day + "/" + name;
      if (!name.ends_with(".eml") || named.count(file)) continue;
      const std::optional<files::OpenFolder::PlainFile> plain = folder.PlainFileAt(file);
      if (!plain || plain->modified >= cutoff) continue;
      if (folder.Remove(file)) {
        ++removed;
        changed = true;
      }
    }
    if (changed) folder.Remove(day, /*folder=*/true);  // only when it is empty
  }
  return removed;
}

size_t QuarantineStore::ApplyRetention(int32_t days) {
  if (days <= 0) return 0;
  // Nothing is removed from a folder that others may have changed or filled; what was
  // checked is what is worked on, whatever takes its name meanwhile.
  std::unique_ptr<files::OpenFolder> folder = OpenFolder();
  if (!folder) return 0;
  files::FolderLock lock(*folder, kLockName);
  if (!lock.Held()) return 0;

  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  const int64_t cutoff = now - int64_t{days} * kDaySeconds;
  // An index that cannot be read would make every copy look unlisted.
  std::optional<std::vector<QuarantineEntry>> index = LoadIndex(*folder);
  if (!index) return 0;
  std::vector<QuarantineEntry> kept, expired;
  for (QuarantineEntry& entry : *index)
    (entry.savedAt < cutoff ? expired : kept).push_back(std::move(entry));
  if (expired.empty()) {
    const size_t unlisted = RemoveUnlistedCopies(*folder, kept, cutoff);
    if (unlisted) folder->Sync();
    return unlisted;
  }

  // The index goes first: a crash then leaves an unlisted file, never a line without one.
  std::string lines;
  for (const QuarantineEntry& entry : kept) lines += FormatIndexLine(entry);
  if (!files::ReplaceFile(*folder, kIndexName, lines, nullptr)) return 0;
  std::set<std::string> folders;
  for (const QuarantineEntry& entry : expired) {
    folder->Remove(entry.file);
    folders.insert(platform::ParentFolder(entry.file));
  }
  for (const std::string& day : folders)
    if (!day.empty() && day != ".") folder->Remove(day, /*folder=*/true);  // only when empty
  const size_t unlisted = RemoveUnlistedCopies(*folder, kept, cutoff);
  folder->Sync();
  return expired.size() + unlisted;
}

}  // namespace store
