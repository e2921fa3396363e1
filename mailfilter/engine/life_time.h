// The life-time rule: mail older than the configured number of days is deleted, whatever
// the classification said.
#pragma once

#include <cstdint>
#include <string>

#include "platform/locale_date.h"

namespace engine {

// Appended to the reason of a message that has outlived its life time.
inline constexpr char kLifeTimeText[] = " Mail has exceeded its life time at the server\n";

// date is the 16-character Date cut of the parser ("Thu, 04 Mar 2004"): the weekday and
// its comma and space are cut off and the rest read as a local date. The age is now minus
// that date in days, with fraction. An unreadable date never expires.
bool HasOutlivedLifeTime(const std::string& date, int32_t lifeTimeDays, platform::TimePoint now);

}  // namespace engine
