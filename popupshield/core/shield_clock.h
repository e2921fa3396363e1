// Today as the counters see it: the locale's date text and the day of the week.
#pragma once

#include <string>

namespace shield {

constexpr int kMonday = 2;  // days are numbered 1 Sunday ... 7 Saturday

struct CalendarDay {
  std::string dateText;
  int dayOfWeek = 1;
};

class ShieldClock {
 public:
  virtual ~ShieldClock() = default;
  virtual CalendarDay Today() const = 0;
};

// The local date in the user's locale.
class SystemShieldClock : public ShieldClock {
 public:
  CalendarDay Today() const override;
};

}  // namespace shield
