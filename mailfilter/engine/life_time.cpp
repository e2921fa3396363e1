#include "mailfilter/engine/life_time.h"

#include <chrono>

namespace engine {

bool HasOutlivedLifeTime(const std::string& date, int32_t lifeTimeDays, platform::TimePoint now) {
  constexpr size_t kWeekday = 5;  // "Thu, "
  if (date.size() <= kWeekday) return false;
  std::optional<platform::TimePoint> sent = platform::ParseDateText(date.substr(kWeekday));
  if (!sent) return false;
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  double age = std::chrono::duration_cast<Days>(now - *sent).count();
  return age > static_cast<double>(lifeTimeDays);
}

}  // namespace engine
