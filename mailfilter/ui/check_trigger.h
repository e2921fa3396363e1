// What the configuration window asks of the check cycle: the "Check Now" start and the
// ticks of its two timers. The window talks to this small interface rather than to the
// cycle itself so that its tests can count the requests without a mail server.
#pragma once

#include "mailfilter/engine/check_cycle.h"

namespace ui {

class CheckTrigger {
 public:
  virtual ~CheckTrigger() = default;
  virtual void StartCheck(bool manual) = 0;
  virtual void OnMainTimer(int timerId, engine::TimerControl& timers) = 0;
  virtual void ArmCheckTimer(engine::TimerControl& timers) = 0;
};

// The real thing: passes everything to the check cycle.
class CycleCheckTrigger : public CheckTrigger {
 public:
  explicit CycleCheckTrigger(engine::CheckCycle& cycle) : cycle_(cycle) {}
  void StartCheck(bool manual) override { cycle_.StartCheck(manual); }
  void OnMainTimer(int timerId, engine::TimerControl& timers) override {
    cycle_.OnMainTimer(timerId, timers);
  }
  void ArmCheckTimer(engine::TimerControl& timers) override { cycle_.ArmCheckTimer(timers); }

 private:
  engine::CheckCycle& cycle_;
};

}  // namespace ui
