// The counts as a person reads them at a given moment, without rolling the counters
// over: nothing is changed or saved, the next catch does that.
#pragma once

#include <cstdint>

#include "popupshield/core/shield_clock.h"
#include "popupshield/core/shield_state.h"

namespace shield {

struct ShownCounts {
  int32_t today = 0;
  int32_t week = 0;
  int32_t total = 0;
};

// A day text of another day shows 0 for today; on a Monday a week text of another date
// shows 0 for the week (the reset the next check makes); otherwise the stored counts.
ShownCounts CountsToShow(const ShieldState& state, const CalendarDay& today);

}  // namespace shield
