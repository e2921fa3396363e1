// Retention: copies older than the configured days leave the quarantine, file and index
// line together.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "mailfilter/store/quarantine_files.h"
#include "mailfilter/store/quarantine_store.h"
#include "platform/fd_io.h"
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

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

}  // namespace

// Only what this program writes is touched: ".eml" plain files in day folders.
size_t QuarantineStore::RemoveUnlistedCopies(const std::vector<QuarantineEntry>& listed,
                                             int64_t cutoff) {
  std::set<std::string> named;
  for (const QuarantineEntry& entry : listed) named.insert(entry.file);
  size_t removed = 0;
  for (const std::string& day : EntriesOf(FolderPath())) {
    if (!IsDayFolderName(day)) continue;
    const std::string folder = FolderPath() + "/" + day;
    if (!files::IsTrustedFolder(folder, nullptr)) continue;
    bool changed = false;
    for (const std::string& name : EntriesOf(folder)) {
      if (!name.ends_with(".eml") || named.count(day + "/" + name)) continue;
      const std::string path = folder + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= cutoff)
        continue;
      if (::unlink(path.c_str()) == 0) {
        ++removed;
        changed = true;
      }
    }
    if (changed) ::rmdir(folder.c_str());  // only when it is empty
  }
  return removed;
}

size_t QuarantineStore::ApplyRetention(int32_t days) {
  if (days <= 0) return 0;
  struct stat st {};
  if (::lstat(FolderPath().c_str(), &st) != 0) return 0;
  // Nothing is removed from a folder that others may have changed or filled.
  if (!files::IsTrustedFolder(FolderPath(), nullptr)) return 0;
  files::FolderLock lock(FolderPath() + "/" + kLockName);
  if (!lock.Held()) return 0;

  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  const int64_t cutoff = now - int64_t{days} * kDaySeconds;
  // An index that cannot be read would make every copy look unlisted.
  std::optional<std::vector<QuarantineEntry>> index = LoadIndex();
  if (!index) return 0;
  std::vector<QuarantineEntry> kept, expired;
  for (QuarantineEntry& entry : *index)
    (entry.savedAt < cutoff ? expired : kept).push_back(std::move(entry));
  if (expired.empty()) {
    const size_t unlisted = RemoveUnlistedCopies(kept, cutoff);
    if (unlisted) platform::SyncFolder(FolderPath());
    return unlisted;
  }

  // The index goes first: a crash then leaves an unlisted file, never a line without one.
  std::string lines;
  for (const QuarantineEntry& entry : kept) lines += FormatIndexLine(entry);
  if (!files::ReplaceFile(IndexPath(), lines, nullptr)) return 0;
  std::set<std::string> folders;
  for (const QuarantineEntry& entry : expired) {
    ::unlink(CopyPath(entry).c_str());
    folders.insert(platform::ParentFolder(CopyPath(entry)));
  }
  for (const std::string& day : folders) ::rmdir(day.c_str());  // only when it is empty
  const size_t unlisted = RemoveUnlistedCopies(kept, cutoff);
  platform::SyncFolder(FolderPath());
  return expired.size() + unlisted;
}

}  // namespace store
