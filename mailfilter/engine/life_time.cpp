#include "mailfilter/engine/life_time.h"

#include <chrono>

namespace engine {

std::optional<platform::TimePoint> SentDates::Read(const std::string& text) {
  auto known = read_.find(text);
  if (known != read_.end()) return known->second;
  std::optional<platform::TimePoint> sent = platform::ParseDateText(text);
  read_.emplace(text, sent);
  return sent;
}

bool HasOutlivedLifeTime(const std::string& date, int32_t lifeTimeDays, platform::TimePoint now,
                         SentDates* dates) {
  constexpr size_t kWeekday = 5;  // "Thu, "
  if (date.size() <= kWeekday) return false;
  const std::string text = date.substr(kWeekday);
  std::optional<platform::TimePoint> sent =
      dates ? dates->Read(text) : platform::ParseDateText(text);
  if (!sent) return false;
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  double age = std::chrono::duration_cast<Days>(now - *sent).count();
  return age > static_cast<double>(lifeTimeDays);
}

}  // namespace engine
