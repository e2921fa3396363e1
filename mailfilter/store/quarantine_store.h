// The quarantine: a local copy of every message the filter deletes on a server, so that a
// deletion can be undone. It lives in the folder "Quarantine" of the install folder
// (0700): one file per message in the Internet message format (.eml, 0600), in a folder
// per day, and "index.tsv", one line per copy, linking it to its history record.
//
// A copy counts only once both its file and its index line are on the disk; the check
// deletes a message only after Save has said so. Old copies go after quarantineDays
// (FilterSettings key 10011; 0 keeps them for ever), at start-up and with each check.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/store/quarantine_entry.h"

namespace store {

namespace quarantine_files {
class OpenFolder;
}

class QuarantineStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr const char* kFolderName = "Quarantine";
  static constexpr const char* kIndexName = "index.tsv";
  static constexpr const char* kLockName = ".lock";

  // clock: the time copies are saved at and retention measures from (the system clock
  // when empty).
  explicit QuarantineStore(std::string installPath, Clock clock = {});

  // Writes message (the Internet message as the server held it) and its index line, both
  // flushed to disk, or gives back the copy of an earlier pass (see QuarantineBatch).
  // nullopt with *why when the copy could not be kept. passIds: the ids given to the
  // messages of this pass so far, never given to another one; the id given is added.
  std::optional<QuarantineEntry> Save(const QuarantineSource& source, const HistoryRecord& record,
                                      std::string_view message, std::string* why,
                                      std::set<uint64_t>* passIds = nullptr);

  // Every copy of the index whose file is there, oldest first.
  std::vector<QuarantineEntry> List() const;
  std::optional<QuarantineEntry> Find(uint64_t id) const;

  bool ReadCopy(const QuarantineEntry& entry, std::string* message, std::string* why) const;
  // Writes the copy to path (replacing a file there) as the user's own file.
  bool Export(const QuarantineEntry& entry, const std::string& path, std::string* why) const;

  // Removes the copies saved more than days ago (none when days <= 0) with their index
  // lines; returns how many went. Files the index does not name (a crash came between the
  // copies and their index lines, so their messages were never deleted on the server)
  // go once they are as old.
  size_t ApplyRetention(int32_t days);

  std::string FolderPath() const { return installPath_ + "/" + kFolderName; }
  std::string IndexPath() const { return FolderPath() + "/" + kIndexName; }
  std::string CopyPath(const QuarantineEntry& entry) const {
    return FolderPath() + "/" + entry.file;
  }

 private:
  friend class QuarantineBatch;
  // The quarantine folder, opened once and checked (nullptr when it is missing or cannot
  // be trusted); the index and the copies are then reached through it alone, so a name
  // swapped for a link after the check is never followed.
  std::unique_ptr<quarantine_files::OpenFolder> OpenFolder() const;
  // nullopt when the index is there but cannot be read.
  std::optional<std::vector<QuarantineEntry>> LoadIndex(
      const quarantine_files::OpenFolder& folder) const;
  size_t RemoveUnlistedCopies(const quarantine_files::OpenFolder& folder,
                              const std::vector<QuarantineEntry>& listed, int64_t cutoff);

  std::string installPath_;
  Clock clock_;
};

// The copies an index file's bytes name, in file order; lines that are not copies are
// passed over.
std::vector<QuarantineEntry> ParseIndex(std::string_view bytes);

// For each record of history, the position in entries of its copy, or nullopt. Records
// and copies are paired in order by RecordKey, each copy to one deleted record, so two
// records of the same message each find their own copy.
std::vector<std::optional<size_t>> MatchCopies(const std::vector<HistoryRecord>& history,
                                               const std::vector<QuarantineEntry>& entries);

}  // namespace store
