// "history.jov": the mail history kept from one run to the next.
//
// The file is the whole history; memory holds only the records it does not hold yet
// (History). A save appends those, so the file is never rewritten for a new record;
// retention alone rewrites it (atomically, through a temporary copy), to drop the
// records judged longest ago (history_days.h says when each was judged).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailfilter/store/history.h"
#include "platform/locale_date.h"

namespace store {

class HistoryStore {
 public:
  static constexpr const char* kFileName = "history.jov";

  // Start-up. The records stay in the file; a record an interrupted write left without
  // its end mark is closed (and line breaks after the last record, which belong to no
  // record, are dropped), so that the next save appends after a whole record.
  static void Load(const std::string& path, History& history);

  // Appends the records the file does not hold yet and lets them go from memory; notes
  // in "history.days" that they were judged on the day of now. The file is readable by
  // its owner only. false (*why says why, when given) when it could not be written: the
  // file is taken back to where it was, the records stay and the next save tries again.
  static bool Save(const std::string& path, History& history, std::string* why = nullptr);
  static bool Save(const std::string& path, History& history, platform::TimePoint now,
                   std::string* why = nullptr);
  // Later: the save does not wait for the disk (neither for the records nor for the day it
  // notes); a later save that does, or Sync, makes them durable with its own. For a
  // batch that saves its records a stretch at a time.
  enum class Flush { ToDisk, Later };
  static bool Save(const std::string& path, History& history, platform::TimePoint now,
                   std::string* why, Flush flush);
  // Waits until what the saves before wrote is on disk: the days they noted first, then
  // the records. false (errno set) when a file could not be flushed.
  static bool Sync(const std::string& path);

  // Drops the records judged before the last days local days, today included (0 keeps
  // every record); returns how many went. A history written before the days were noted
  // counts as judged on the day of the first save that noted one.
  static size_t ApplyRetention(const std::string& path, History& history, int32_t days,
                               platform::TimePoint now);

  // Deletes the file and empties history.
  static void Clear(const std::string& path, History& history);

  // Every record of the file, then the ones it does not hold yet: the whole history at
  // once, for tools and tests.
  static std::vector<HistoryRecord> ReadAll(const std::string& path, const History& history);
};

}  // namespace store
