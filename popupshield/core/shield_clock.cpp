#include "popupshield/core/shield_clock.h"

#include <chrono>

#include "platform/locale_date.h"

namespace shield {

CalendarDay SystemShieldClock::Today() const {
  // One time point for both, so the text and the weekday never straddle midnight.
  const platform::TimePoint now = std::chrono::system_clock::now();
  return CalendarDay{platform::LocalDateText(now), platform::DayOfWeek(now)};
}

}  // namespace shield
