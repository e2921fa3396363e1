// Dates in the user's locale: the stand-in for the automation date calls.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;

// The local calendar date of t as text, date only, in the user's locale (LC_TIME, "%x").
std::string LocalDateText(TimePoint t);
// The weekday of t in local time: 1 Sunday ... 7 Saturday.
int DayOfWeek(TimePoint t);

// Lenient parse of a date text such as "04 Mar 2004", "4 March 2004", "03/04/2004" (in the
// order the user's locale writes dates) into local midnight of that day. English month
// names are always accepted, besides the locale's own. nullopt when it cannot be read.
std::optional<TimePoint> ParseDateText(std::string_view text);

// Calendar-day arithmetic helpers used by date filters.
TimePoint LocalMidnight(TimePoint t);

}  // namespace platform
