// "history.jov": the mail history kept from one run to the next.
//
// The batch saves after every judged message, so a save appends only the records added
// since the last one and rewrites the file (atomically, through a temporary copy) only
// when an earlier record changed, after a clear, or when the file is not the size it was
// left at. Either way the file ends up with the same bytes as a full rewrite.
#pragma once

#include <string>

#include "mailfilter/store/history.h"

namespace store {

class HistoryStore {
 public:
  static constexpr const char* kFileName = "history.jov";

  // Appends every record of the file at path to history, in file order; a missing or
  // unreadable file adds nothing.
  static void Load(const std::string& path, History& history);

  // Makes the file at path mirror history, readable by its owner only. false (*why says
  // why, when given) when it could not be written: the records stay pending and the next
  // save rewrites the file.
  static bool Save(const std::string& path, History& history, std::string* why = nullptr);

  // Deletes the file and empties history.
  static void Clear(const std::string& path, History& history);
};

}  // namespace store
