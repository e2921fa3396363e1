// The life-time rule: mail older than the configured number of days is deleted, whatever
// the classification said.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/locale_date.h"

namespace engine {

// Appended to the reason of a message that has outlived its life time.
inline constexpr char kLifeTimeText[] = " Mail has exceeded its life time at the server\n";

// date is the 16-character Date cut of the parser ("Thu, 04 Mar 2004"): the weekday and
// its comma and space are cut off and the rest read as a local date. The age is now minus
// that date in days, with fraction. An unreadable date never expires.
// dates, where given, keeps each date text's reading for the next message with the same
// one: a batch's mail comes from few days, and each reading asks the C library for the
// time zone again, which looks at its file each time.
class SentDates;
bool HasOutlivedLifeTime(const std::string& date, int32_t lifeTimeDays, platform::TimePoint now,
                         SentDates* dates = nullptr);

// The local dates read from Date cuts, by the cut without its weekday.
class SentDates {
 public:
  std::optional<platform::TimePoint> Read(const std::string& text);

 private:
  std::unordered_map<std::string, std::optional<platform::TimePoint>> read_;
};

}  // namespace engine
