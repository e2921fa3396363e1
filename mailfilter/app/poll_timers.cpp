#include "mailfilter/app/poll_timers.h"

#include <algorithm>
#include <climits>

namespace app {

void PollTimers::Arm(int timerId, int intervalMs) {
  const std::chrono::milliseconds period(std::max(intervalMs, 1));
  timers_[timerId] = {Clock::now() + period, period};
}

void PollTimers::Kill(int timerId) { timers_.erase(timerId); }

int PollTimers::MsUntilNext(Clock::time_point now) const {
  if (timers_.empty()) return -1;
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.deadline);
  if (next <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

std::vector<int> PollTimers::TakeExpired(Clock::time_point now) {
  std::vector<int> expired;
  for (auto& [id, timer] : timers_) {
    if (timer.deadline > now) continue;
    expired.push_back(id);
    // The next period counts from now: a late tick (a suspended machine) fires once, not
    // once for every period it missed.
    timer.deadline = now + timer.period;
  }
  return expired;
}

}  // namespace app
