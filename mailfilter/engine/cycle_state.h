// What the check cycle keeps between its runs, for the whole run of a program: one of
// these lives beside the AppState, shared by the cycle and the batch processor its
// sessions hand their mailboxes to.
#pragma once

#include <atomic>
#include <mutex>

namespace engine {

struct CycleState {
  // Held by every batch while it judges, and by the cycle while it starts its sessions:
  // batches run one at a time, and none before the cycle has set every session going.
  std::recursive_mutex engineLock;
  // A cycle was asked for (by the timer or "Check Now").
  std::atomic<bool> checkRequested{false};
  // A worker is starting the sessions of a cycle; a second one returns at once.
  std::atomic<bool> cycleBusy{false};
  // A manual check is setting up: the timer postpones its own cycle.
  std::atomic<bool> manualCheckRunning{false};
};

}  // namespace engine
