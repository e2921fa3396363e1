#include "popupshield/core/shown_counts.h"

#include "popupshield/core/counter_text.h"

namespace shield {

ShownCounts CountsToShow(const ShieldState& state, const CalendarDay& today) {
  ShownCounts shown;
  shown.total = ReadNumber(state.totalCountText);
  if (DateKey(state.todayCountText) == today.dateText) shown.today = CountOf(state.todayCountText);
  const bool weekStartsAgain =
      today.dayOfWeek == kMonday && DateKey(state.weeklyCountText) != today.dateText;
  if (!weekStartsAgain) shown.week = CountOf(state.weeklyCountText);
  return shown;
}

}  // namespace shield
