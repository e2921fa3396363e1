// Finding the records of "history.jov" a piece at a time: the file is read in chunks of
// a megabyte and only the first bytes of each record are kept, so a history of gigabytes
// is walked in little memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace store::history_scan {

// Where one record lies in the file.
struct RecordPlace {
  uint64_t offset = 0;      // its first byte
  uint64_t textLength = 0;  // its text, up to the space before the end mark
  uint64_t end = 0;         // the first byte after the line its end mark stands on
  // The first bytes of its text, at most kHeadBytes: enough for the date, the sender, the
  // subject and the reason of any ordinary record. Valid during the visit only.
  std::string_view head;
};

inline constexpr size_t kHeadBytes = 4096;

// Visits every complete record of the open file fd that starts at or after from (the
// start of a record) and ends before size: a record counts once its end mark and the
// line end after it are there, so a record still being appended is not seen. Stops when
// visit returns false. Returns where the records visited end: the next scan starts there.
uint64_t Scan(int fd, uint64_t from, uint64_t size,
              const std::function<bool(const RecordPlace&)>& visit);

}  // namespace store::history_scan
