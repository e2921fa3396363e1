// The friend list and the blocked list: "Friend List.jov" and "Blocked List.jov" in the
// install folder, one SenderRule per line.
//
// A live rule is three spaces (the live mark), the sender name ("*" for every sender of
// the domain), "@", the domain and CR LF; it is split at its first "@" when read. Deleting
// writes "|*|" over the live mark, and "Compact Data Files" drops the marked lines. Since
// the mark only ever stands at the start of a line, a "|" inside a rule is harmless; a CR
// or LF would split the record and cannot be stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailfilter/store/sender_rules.h"

namespace store {

// One row of a sender list page.
struct SenderRow {
  std::string text;  // "{" + name + "} @" + domain
  int32_t offset;    // RecordOffset
};

class SenderListStore {
 public:
  static constexpr const char* kFriendFile = "Friend List.jov";
  static constexpr const char* kBlockedFile = "Blocked List.jov";
  static constexpr const char* kLiveMark = "   ";
  static constexpr const char* kDeletedMark = "|*|";

  explicit SenderListStore(std::string installPath);

  // One row per live rule of fileName, in file order; every live rule is also added to
  // rules, without emptying them first (matching tolerates a rule held twice).
  std::vector<SenderRow> Load(const std::string& fileName, SenderRules& rules) const;

  // Writes the rule name@domain at the end of fileName, adds it to rules and returns its
  // RecordOffset; -1 when it cannot be stored (a CR or LF in a field, or the file cannot
  // be written): then nothing is written and rules are unchanged.
  // flushToDisk false: the line is written at once but made durable only by a later
  // Sync (the batch adds many senders and flushes once, before its deletion pass).
  int32_t Append(const std::string& fileName, const std::string& name, const std::string& domain,
                 SenderRules& rules, bool flushToDisk = true) const;
  // Flushes the appends made without flushing to disk.
  void Sync(const std::string& fileName) const;

  // Marks the rule at offset deleted; an offset that is not the start of a line changes
  // nothing. The in-memory rules keep it until they are next built from the files. The
  // file is written only when it is a plain file of this user's, never through a link at
  // its name. false, with *why saying why, when nothing was marked.
  bool MarkDeleted(const std::string& fileName, int32_t offset, std::string* why = nullptr) const;

  // Which in-memory list a file feeds: only the blocked list's file feeds the blocked one.
  static SenderList ListOf(const std::string& fileName);

 private:
  std::string PathOf(const std::string& fileName) const { return installPath_ + "/" + fileName; }
  std::string installPath_;
};

}  // namespace store
