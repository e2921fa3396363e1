// "history.days" beside "history.jov": the day each run of history records was judged,
// which the records themselves do not hold (their date is when the message was sent,
// and mail can arrive long after it). Retention goes by it.
//
// One line "OFFSET YYYYMMDD" per day a save appended records on: the records from byte
// OFFSET of the history file up to the next line's offset were judged on that local day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/locale_date.h"

namespace store::history_days {

struct Line {
  uint64_t offset = 0;
  int32_t day = 0;  // YYYYMMDD, local time

  bool operator==(const Line&) const = default;
};

std::string PathFor(const std::string& historyPath);
int32_t DayOf(platform::TimePoint t);

// The lines of the file, offsets ascending; empty when there is none. Lines that do not
// read as two numbers, or whose offsets do not grow, are left out.
std::vector<Line> Read(const std::string& historyPath);

// Before a save appends records at offset (the history file's size): a line for today
// unless the last line is today's. A history file older than its day lines counts as
// judged today, so that retention never drops what it cannot date.
// flush false: a line appended is not waited for on the disk; Sync makes it durable.
void NoteAppend(const std::string& historyPath, uint64_t offset, platform::TimePoint now,
                bool flush = true);
// Flushes the file to disk; true when there is none.
bool Sync(const std::string& historyPath);

// Replaces the file with lines (atomically); false when it could not be written.
bool Rewrite(const std::string& historyPath, const std::vector<Line>& lines);
void Remove(const std::string& historyPath);

}  // namespace store::history_days
