// Retention: copies older than the configured days leave the quarantine, file and index
// line together.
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

}  // namespace

size_t QuarantineStore::ApplyRetention(int32_t days) {
  if (days <= 0) return 0;
  struct stat st {};
  if (::stat(IndexPath().c_str(), &st) != 0) return 0;
  files::FolderLock lock(FolderPath() + "/" + kLockName);
  if (!lock.Held()) return 0;

  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  const int64_t cutoff = now - int64_t{days} * kDaySeconds;
  std::vector<QuarantineEntry> kept, expired;
  for (QuarantineEntry& entry : ReadIndex())
    (entry.savedAt < cutoff ? expired : kept).push_back(std::move(entry));
  if (expired.empty()) return 0;

  // The index goes first: a crash then leaves an unlisted file, never a line without one.
  std::string index;
  for (const QuarantineEntry& entry : kept) index += FormatIndexLine(entry);
  if (!files::ReplaceFile(IndexPath(), index, nullptr)) return 0;
  std::set<std::string> folders;
  for (const QuarantineEntry& entry : expired) {
    ::unlink(CopyPath(entry).c_str());
    folders.insert(platform::ParentFolder(CopyPath(entry)));
  }
  for (const std::string& day : folders) ::rmdir(day.c_str());  // only when it is empty
  platform::SyncFolder(FolderPath());
  return expired.size();
}

}  // namespace store
