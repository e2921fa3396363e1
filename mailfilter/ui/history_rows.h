// What the "Mail History" window makes of a history record: whether the date filter
// lets it through, and the texts of its row and of its "Mail Body" view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/language_texts.h"
#include "mailfilter/store/history.h"
#include "platform/locale_date.h"

namespace ui {

enum class DateFilterMode { Before = 0, Between = 1, After = 2 };

struct DateFilter {
  DateFilterMode mode = DateFilterMode::Before;
  platform::TimePoint first;   // as the first picker holds it, time of day included
  platform::TimePoint second;  // used in Between only
};

// The calendar date of a record (local midnight), read from its date text after the
// weekday, the comma and the space; nullopt when it cannot be read.
std::optional<platform::TimePoint> RecordDate(const store::HistoryRecord& record);

// Before: not later than the first date. After: on or after the first date's day.
// Between: from the first to the second date, times of day included. A record whose
// date cannot be read passes every filter: hiding it would hide the message for good.
bool PassesFilter(const store::HistoryRecord& record, const DateFilter& filter);
// The same for a record whose date is already read (RecordDate).
bool PassesFilter(std::optional<platform::TimePoint> date, const DateFilter& filter);

struct HistoryRow {
  std::string date, from, subject, status, reason;
};

HistoryRow RowOf(const store::HistoryRecord& record, const lang::LanguageTexts& texts);

// The body without its markup: every span from a "<" to the next ">" is removed; a "<"
// with no ">" after it ends the scan.
std::string StripTags(const std::string& body);

// The body with each CR LF, and each CR alone, made one LF: a record loaded from the
// history file holds a lone CR where the message had a CR LF, and either ends a line.
std::string DisplayLineBreaks(std::string_view body);

}  // namespace ui
