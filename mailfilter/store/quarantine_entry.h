// One copy in the quarantine: which message of which mailbox it was, when it was saved,
// and the history record that judged it. The quarantine's index holds one line per copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mailfilter/store/history.h"

namespace store {

// The mailbox a message was deleted from, as its account line names it.
struct QuarantineSource {
  std::string accountName;
  char kind = 0;  // the protocol's letter, as the account file writes it
  std::string host, user;
};

struct QuarantineEntry {
  uint64_t id = 0;
  std::string file;  // relative to the quarantine folder: "2026-12-24/083012-work-23004-7.eml"
  QuarantineSource source;
  int64_t savedAt = 0;   // seconds since the epoch
  HistoryRecord record;  // date, from, subject and reason; the body is not kept here
};

// The index line of entry, LF included. Fields are separated by tabs; a backslash, tab,
// CR or LF inside a field is written as \\, \t, \r or \n, so no text can break a line.
std::string FormatIndexLine(const QuarantineEntry& entry);

// The entry of one index line (its LF dropped or not); nullopt for a line that is not
// one (a torn last line after a crash, a foreign line).
std::optional<QuarantineEntry> ParseIndexLine(std::string_view line);

// "2026-12-24T08:30:12Z" and back; nullopt when the text is not of that form.
std::string UtcTimeText(int64_t seconds);
std::optional<int64_t> ParseUtcTimeText(std::string_view text);

// What links a history record to its copy: the date, sender and subject as the history
// file gives them back after a restart (its fields end at the first "|", and line breaks
// do not survive it), so a record matches its copy before and after a restart alike.
std::string RecordKey(const HistoryRecord& record);

}  // namespace store
