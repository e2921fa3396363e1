// The check cycle: the triggers, the timers' logic and the worker that builds one mailbox
// session per account line and sets each running.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/cycle_state.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_failure.h"
#include "mailfilter/store/app_state.h"

namespace engine {

inline constexpr int kCheckTimerId = 8003;
inline constexpr int kRetryTimerId = 8005;
inline constexpr int kRetryIntervalMs = 300000;

// The window's timers as the cycle drives them (QTimer in the window, a fake in tests).
class TimerControl {
 public:
  virtual ~TimerControl() = default;
  virtual void Arm(int timerId, int intervalMs) = 0;
  virtual void Kill(int timerId) = 0;
};

// The outcome of one mailbox of a cycle, for `mailfilter check`, the service's log and
// the desktop notifications.
struct SessionReport {
  std::string accountName;  // or the server when the account has no name
  const Protocol* protocol = nullptr;
  std::string status;    // the session's last status text (may hold a second line)
  size_t judged = 0;     // messages its batch judged
  size_t spam = 0;       // of them judged spam (deleted, unless a dry run)
  bool started = false;  // false: the mailbox could not be reached this cycle
  SessionFailure failure = SessionFailure::None;  // why it was not checked to its end
  size_t deleted = 0;                             // deletions the server confirmed
};

class CheckCycle {
 public:
  // state: shared with batch, which takes its engine lock.
  CheckCycle(store::AppState& app, CycleState& state, Person& person, BatchProcessor& batch);
  ~CheckCycle();

  // Sets checkRequested (and manualCheckRunning for a manual start) and starts the worker.
  void StartCheck(bool manual);
  // CheckTimer and RetryTimer ticks.
  void OnMainTimer(int timerId, TimerControl& timers);
  // Arms CheckTimer with the interval; the window calls it when it is created.
  void ArmCheckTimer(TimerControl& timers);

  // The worker's body; returns when every session of the cycle has been started.
  void RunCheckCycle();

  // Blocks until the worker and every session it started have finished.
  void WaitUntilIdle();
  // Ends the checks at the next safe point (MailboxSession::RequestStop): sessions end
  // before their next step, a session whose batch is judging or done finishes its
  // deletion pass, and no later StartCheck starts a session. Returns at once;
  // WaitUntilIdle waits.
  void Stop();
  std::vector<SessionReport> LastReports() const;
  // How many cycles have set up sessions so far; LastReports belong to the last of them.
  uint64_t CycleCount() const;

  // Overrides for one run (mailfilter check): TLS mode, and dry run (nothing deleted).
  void SetSecurityOverride(int connectionSecurity);
  void SetDryRun(bool dryRun);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
