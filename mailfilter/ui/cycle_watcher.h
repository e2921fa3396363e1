// Tells the GUI thread when a check has finished, with its reports: a thread of its own
// waits for the check cycle to fall idle after every start, so the window never blocks
// on the sessions. Stands between the window and the cycle as its CheckTrigger.
#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mailfilter/ui/check_trigger.h"

namespace ui {

class CycleWatcher : public CheckTrigger {
 public:
  using Finished = std::function<void(const std::vector<engine::SessionReport>&)>;

  // finished runs on the thread this is made on (the GUI thread), once per check.
  CycleWatcher(engine::CheckCycle& cycle, Finished finished);
  // Waits for the check under way (its prompts must have been let go: GuiPerson::Abandon).
  ~CycleWatcher() override;

  void StartCheck(bool manual) override;
  void OnMainTimer(int timerId, engine::TimerControl& timers) override;
  void ArmCheckTimer(engine::TimerControl& timers) override { cycle_.ArmCheckTimer(timers); }

 private:
  void Watch();
  void Wake();

  engine::CheckCycle& cycle_;
  Finished finished_;
  QObject context_;  // on the GUI thread: where finished runs
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool ending_ = false;
  uint64_t reported_ = 0;  // the last cycle whose reports went out
  std::thread thread_;
};

}  // namespace ui
