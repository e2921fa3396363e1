// The window timers of the check cycle (CheckTimer 8003, RetryTimer 8005) as QTimers, one
// per timer id, running on the thread that owns them (the GUI thread).
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "mailfilter/engine/check_cycle.h"

namespace ui {

class QtTimerControl : public engine::TimerControl {
 public:
  using TickHandler = std::function<void(int timerId)>;

  explicit QtTimerControl(TickHandler onTick);
  ~QtTimerControl() override;

  // Like the window timers it stands in for: arming a running timer restarts it with the
  // new period; every period gives one tick until the timer is killed.
  void Arm(int timerId, int intervalMs) override;
  void Kill(int timerId) override;

  bool IsArmed(int timerId) const;
  int IntervalMs(int timerId) const;  // -1 when that timer was never armed
  // Delivers one tick of timerId as if its period had passed (for tests).
  void Tick(int timerId);

 private:
  TickHandler onTick_;
  std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace ui
