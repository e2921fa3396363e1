#include "mailfilter/ui/cycle_watcher.h"

namespace ui {

CycleWatcher::CycleWatcher(engine::CheckCycle& cycle, Finished finished)
    : cycle_(cycle), finished_(std::move(finished)) {
  reported_ = cycle_.CycleCount();
  thread_ = std::thread([this] { Watch(); });
}

CycleWatcher::~CycleWatcher() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CycleWatcher::StartCheck(bool manual) {
  cycle_.StartCheck(manual);
  Wake();
}

void CycleWatcher::OnMainTimer(int timerId, engine::TimerControl& timers) {
  cycle_.OnMainTimer(timerId, timers);
  Wake();  // a tick may have started a check, or only postponed one
}

void CycleWatcher::Wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_all();
}

void CycleWatcher::Watch() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || ending_; });
      if (ending_) return;
      pending_ = false;
    }
    cycle_.WaitUntilIdle();
    const uint64_t cycle = cycle_.CycleCount();
    if (cycle == reported_) continue;  // the start found the cycle busy, or a tick postponed
    reported_ = cycle;
    std::vector<engine::SessionReport> reports = cycle_.LastReports();
    QMetaObject::invokeMethod(
        &context_, [this, reports = std::move(reports)] { finished_(reports); },
        Qt::QueuedConnection);
  }
}

}  // namespace ui
