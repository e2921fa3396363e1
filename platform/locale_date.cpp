#include "platform/locale_date.h"

#include <time.h>

#include "platform/user_locale.h"

namespace platform {
namespace {

tm LocalCalendar(TimePoint t) {
  const time_t seconds = std::chrono::system_clock::to_time_t(t);
  tm calendar{};
  ::localtime_r(&seconds, &calendar);
  return calendar;
}

}  // namespace

std::string LocalDateText(TimePoint t) {
  const tm calendar = LocalCalendar(t);
  char text[128];
  size_t length = ::strftime_l(text, sizeof text, "%x", &calendar, UserTimeLocale());
  return std::string(text, length);
}

int DayOfWeek(TimePoint t) { return LocalCalendar(t).tm_wday + 1; }

TimePoint LocalMidnight(TimePoint t) {
  tm calendar = LocalCalendar(t);
  calendar.tm_hour = calendar.tm_min = calendar.tm_sec = 0;
  calendar.tm_isdst = -1;  // the day's own offset, which may differ from the time's
  return std::chrono::system_clock::from_time_t(::mktime(&calendar));
}

}  // namespace platform
