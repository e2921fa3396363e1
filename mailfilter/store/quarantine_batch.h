// The copies of one deletion pass, saved together. Each copy's file is written as it is
// added; Commit then makes them all durable at once (the files, their folders and one
// append of all their index lines), so a pass of many deletions waits for the disk a few
// times instead of several times per message. A copy counts only once Commit has
// confirmed it, exactly as a copy of QuarantineStore::Save does.
//
// The folder lock is held from the first Add to the end of Commit, so the ids are those
// one Save after another would give.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/store/quarantine_files.h"
#include "mailfilter/store/quarantine_store.h"

namespace store {

class QuarantineBatch {
 public:
  QuarantineBatch(const QuarantineStore& store, QuarantineSource source);
  // Removes the files of copies added but never committed.
  ~QuarantineBatch();
  QuarantineBatch(const QuarantineBatch&) = delete;
  QuarantineBatch& operator=(const QuarantineBatch&) = delete;

  // Writes the copy's file (not yet flushed). false with *why when it could not be
  // written; the copy is then not part of the batch.
  bool Add(const HistoryRecord& record, std::string_view message, std::string* why);

  struct Outcome {
    std::optional<QuarantineEntry> entry;  // nullopt: not kept
    std::string why;
  };
  // For each copy added, in the order of the successful Adds: its entry once it and its
  // index line are on the disk, or why not. A copy that did not make it leaves no file.
  std::vector<Outcome> Commit();

 private:
  bool Ready(std::string* why);
  bool MakeDayFolder(const std::string& day, std::string* why);

  const QuarantineStore& store_;
  QuarantineSource source_;
  bool opened_ = false;
  std::string openWhy_;  // why nothing can be added, once the first Add found out
  std::optional<quarantine_files::FolderLock> lock_;
  uint64_t nextId_ = 1;
  std::set<std::string> dayFolders_;
  std::vector<QuarantineEntry> added_;
};

}  // namespace store
