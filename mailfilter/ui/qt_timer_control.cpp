#include "mailfilter/ui/qt_timer_control.h"

namespace ui {

QtTimerControl::QtTimerControl(TickHandler onTick) : onTick_(std::move(onTick)) {}

QtTimerControl::~QtTimerControl() = default;

void QtTimerControl::Arm(int timerId, int intervalMs) {
  std::unique_ptr<QTimer>& timer = timers_[timerId];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, timerId] { Tick(timerId); });
  }
  timer->start(intervalMs);
}

void QtTimerControl::Kill(int timerId) {
  auto found = timers_.find(timerId);
  if (found != timers_.end()) found->second->stop();
}

bool QtTimerControl::IsArmed(int timerId) const {
  auto found = timers_.find(timerId);
  return found != timers_.end() && found->second->isActive();
}

int QtTimerControl::IntervalMs(int timerId) const {
  auto found = timers_.find(timerId);
  return found == timers_.end() ? -1 : found->second->interval();
}

void QtTimerControl::Tick(int timerId) {
  if (onTick_) onTick_(timerId);
}

}  // namespace ui
