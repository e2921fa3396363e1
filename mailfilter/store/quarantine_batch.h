// The copies of one deletion pass, saved together. Add only names a copy; Commit writes
// all their files, several at a time, then makes them durable at once (the files, their
// folders and one append of all their index lines), so a pass of many deletions waits
// for the disk a few times instead of several times per message. A copy counts only once
// Commit has confirmed it, exactly as a copy of QuarantineStore::Save does.
//
// The folder lock is held from the first Add to the end of Commit, so the ids are those
// one Save after another would give: a copy whose file could not be written takes no id,
// and a name that is taken already (a file a crashed run left unlisted) moves the copy on
// to the next free id.
//
// A message whose copy from an earlier pass is in the index already (the server refused
// to delete it, so the next check deletes it again) gets that copy back instead of a
// second one: same mailbox, same date, sender and subject, same bytes.
#pragma once

#include <functional>
#include <map>
#include <memory>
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
  // Nothing is written before Commit: a batch dropped without one leaves no copy behind.
  // taken: ids of copies that stand for another message of the same pass already, which
  // are never given back.
  QuarantineBatch(const QuarantineStore& store, QuarantineSource source,
                  std::set<uint64_t> taken = {});
  QuarantineBatch(const QuarantineBatch&) = delete;
  QuarantineBatch& operator=(const QuarantineBatch&) = delete;

  // Takes the copy into the batch, its file to be written by Commit: message's bytes
  // must stay where they are until then. false with *why when the quarantine or the
  // copy's day folder cannot be had; the copy is then not part of the batch.
  bool Add(const HistoryRecord& record, quarantine_files::CopyBytes message, std::string* why);

  struct Outcome {
    std::optional<QuarantineEntry> entry;  // nullopt: not kept
    std::string why;
  };
  // For each copy added, in the order of the successful Adds: its entry once its file
  // and its index line are on the disk, or why not. A copy that did not make it leaves
  // no file. The batch takes more copies after it, for a Commit of their own.
  std::vector<Outcome> Commit();

 private:
  struct Pending {
    QuarantineEntry entry;
    quarantine_files::CopyBytes message;
    bool reused = false;  // entry is a copy already in the index
  };

 public:
  // Commit in two halves, for a pass of many copies that acts on the first of them before
  // the last are on the disk: Write writes the files of the copies added since the last
  // Write, without waiting for the disk; MakeDurable flushes the files of several Writes
  // together and, as soon as those of one Write (and of the Writes before it) are on the
  // disk, its folders and its index lines, and tells made(k, outcomes) of the k-th, in
  // order, on the calling thread. Each Write is made durable once, in the order written.
  // Commit() is MakeDurable of one Write.
  class Written {
   public:
    Written() = default;

   private:
    friend class QuarantineBatch;
    std::vector<Outcome> outcomes;    // one per copy; the reused ones' filled in already
    std::vector<Pending> fresh;       // the new copies, their files written
    std::vector<size_t> freshAt;      // the place of each in outcomes
    std::vector<std::string> errors;  // why a fresh copy's file was not written ("": it was)
    std::set<std::string> days;       // the day folders of the fresh copies
  };
  Written Write();
  using Made = std::function<void(size_t k, std::vector<Outcome> outcomes)>;
  void MakeDurable(std::vector<Written> writes, const Made& made) const;

 private:
  bool Ready(std::string* why);
  std::vector<QuarantineEntry> ReadIndex() const;
  std::optional<QuarantineEntry> EarlierCopy(const HistoryRecord& record,
                                             quarantine_files::CopyBytes message);
  // The rest of a Write's commit once its files are flushed: syncErrors[at + k] is the
  // flush's result for its k-th written file.
  std::vector<Outcome> Finish(Written& written, const std::vector<int>& syncErrors,
                              size_t at) const;
  bool MakeDayFolder(const std::string& day, std::string* why);
  void Number(QuarantineEntry& entry, uint64_t id) const;
  std::vector<std::string> WriteFiles(std::vector<Pending>& copies);

  const QuarantineStore& store_;
  QuarantineSource source_;
  bool opened_ = false;
  std::string openWhy_;  // why nothing can be added, once the first Add found out
  std::unique_ptr<quarantine_files::OpenFolder> folder_;  // once opened and trusted
  std::optional<quarantine_files::FolderLock> lock_;
  uint64_t nextId_ = 1;  // the id of the first pending new copy
  size_t newPending_ = 0;
  std::vector<QuarantineEntry> earlier_;             // the index when the batch opened
  std::multimap<std::string, size_t> earlierByKey_;  // this mailbox's, by RecordKey
  std::set<uint64_t> reusedIds_;  // each earlier copy stands for one message only
  std::set<std::string> dayFolders_;
  std::vector<Pending> pending_;
};

}  // namespace store
