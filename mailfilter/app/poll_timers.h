// The check cycle's timers for a program without an event loop of Qt's: each armed timer
// has a deadline, the loop sleeps in poll until the nearest one, and repeating timers are
// armed again as they fire (as a QTimer repeats).
#pragma once

#include <chrono>
#include <map>
#include <vector>

#include "mailfilter/engine/check_cycle.h"

namespace app {

class PollTimers : public engine::TimerControl {
 public:
  using Clock = std::chrono::steady_clock;

  void Arm(int timerId, int intervalMs) override;
  void Kill(int timerId) override;

  // Milliseconds until the nearest deadline (0 when one has passed); -1 when none is armed.
  int MsUntilNext(Clock::time_point now) const;
  // The timers whose deadline has passed, each armed again for its next period.
  std::vector<int> TakeExpired(Clock::time_point now);

 private:
  struct Timer {
    Clock::time_point deadline;
    std::chrono::milliseconds period;
  };
  std::map<int, Timer> timers_;
};

}  // namespace app
