#include "popupshield/core/catch_monitor.h"

#include "popupshield/core/counter_text.h"
#include "popupshield/core/shield.h"

namespace shield {

void CheckCaughtPopups(Shield& shield, platform::x11::WindowTitles& windows) {
  std::optional<platform::x11::TitledWindow> marked =
      windows.FindTitleContaining(kCatchMarker, kTitleChars);
  if (!marked) return;

  ShieldState& state = shield.state;
  const int32_t total = ReadNumber(state.totalCountText);
  RollOverToday(shield);
  RollOverWeek(shield);
  state.todayCount = Incremented(state.todayCount);
  state.weeklyCount = Incremented(state.weeklyCount);
  state.totalCountText = std::to_string(Incremented(total));
  state.todayCountText = WithCount(state.todayCountText, state.todayCount);
  state.weeklyCountText = WithCount(state.weeklyCountText, state.weeklyCount);

  // The marker's length is removed from the start wherever the marker was found: the
  // blocker puts it first, and a title that still holds it is counted again next tick.
  windows.UnmarkTitle(marked->id, kCatchMarker, kTitleChars);
  SaveCounters(shield);
}

}  // namespace shield
