// `mailfilter service`: the background program without a display, for a machine with no
// desktop or a systemd user unit. It checks on the timer and at `mailfilter check-now`,
// ends at `mailfilter quit`, SIGTERM or SIGINT, and logs one line per mailbox per check on
// standard error. Nobody is there to answer a prompt: a new sender under "Ask me" keeps
// its mail and waits on the pending list (`mailfilter senders`), and a mailbox whose
// password is refused or missing is reported in the log and left for the next check.
//
// A stop never cuts a deletion pass: sessions still logging in or fetching end before
// their next step, those whose batch has begun finish their deletion pass, and the
// program ends once every session has.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "mailfilter/app/commands.h"
#include "mailfilter/app/poll_timers.h"
#include "mailfilter/app/service_log.h"
#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/check_cycle.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/store/instance_lock.h"
#include "mailfilter/store/startup.h"
#include "platform/hidden_window.h"

namespace app {
namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool InstallStopSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

void Log(const std::string& text) { WriteLogLine(ServiceEventLine(text, std::time(nullptr))); }

// One check at a time: a tick or a request while one runs is let go (the check under way
// looks at every mailbox anyway). The end of a check is signalled through a pipe, so the
// loop learns of it in its poll.
class ServiceChecks {
 public:
  ServiceChecks(store::AppState& app, engine::CycleState& state, engine::CheckCycle& cycle)
      : app_(app), state_(state), cycle_(cycle) {
    if (::pipe2(donePipe_, O_CLOEXEC | O_NONBLOCK) != 0) donePipe_[0] = donePipe_[1] = -1;
  }
  ~ServiceChecks() {
    if (watcher_.joinable()) watcher_.join();
    for (int fd : donePipe_)
      if (fd >= 0) ::close(fd);
  }

  int DoneFd() const { return donePipe_[0]; }
  bool Running() const { return running_; }

  void Start(bool manual) {
    if (running_) {
      if (manual) Log("a check is running already");
      return;
    }
    ReloadSenderRules();
    running_ = true;
    cycle_.StartCheck(manual);
    if (watcher_.joinable()) watcher_.join();
    watcher_ = std::thread([this] {
      cycle_.WaitUntilIdle();
      const char byte = 1;
      [[maybe_unused]] ssize_t n = ::write(donePipe_[1], &byte, 1);
    });
  }

  // After DoneFd became readable: logs every mailbox of the check.
  void Finish() {
    char bytes[16];
    while (::read(donePipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (watcher_.joinable()) watcher_.join();
    running_ = false;
    const std::time_t now = std::time(nullptr);
    for (const engine::SessionReport& report : cycle_.LastReports())
      WriteLogLine(ServiceLogLine(report, now));
  }

 private:
  // The lists may have been answered by `mailfilter senders` or edited since the last
  // check; no batch runs between checks, so they are read afresh here.
  void ReloadSenderRules() {
    std::lock_guard engine(state_.engineLock);
    app_.senders.Clear();
    store::LoadRulesAndSpamTable(app_);
  }

  store::AppState& app_;
  engine::CycleState& state_;
  engine::CheckCycle& cycle_;
  int donePipe_[2];
  std::thread watcher_;
  bool running_ = false;
};

}  // namespace

int RunServiceCommand(int argc, char**) {
  if (argc > 2) {
    std::fputs("mailfilter: service takes no arguments\n", stderr);
    return 2;
  }
  if (platform::HiddenWindowExists(store::kHostWindowTitle)) {
    std::fputs("mailfilter: the mail filter is running already\n", stderr);
    return 1;
  }
  store::AppState app;
  if (store::RunStartup(app) == store::StartupResult::Refused) {
    std::fprintf(stderr, "mailfilter: %s\n",
                 app.texts.GetText(store::kCorruptedTextId, store::kCorruptedText).c_str());
    return 1;
  }
  store::InstanceLock lock;
  if (!lock.TryAcquire(app.installPath)) {
    std::fprintf(stderr, "mailfilter: another mail filter is using %s (a running check?)\n",
                 app.installPath.c_str());
    return 1;
  }
  std::string error;
  std::unique_ptr<platform::HiddenWindow> window =
      platform::HiddenWindow::Register(store::kHostWindowTitle, &error);
  if (!window) {
    std::fprintf(stderr, "mailfilter: cannot make the host window (%s)\n", error.c_str());
    return 1;
  }
  if (!InstallStopSignals()) {
    std::perror("mailfilter: cannot watch for SIGTERM");
    return 1;
  }

  // Never asked about new senders: the service's batch keeps them pending instead.
  engine::AbsentPerson person;
  engine::BatchOptions options;
  options.askNewSenders = false;
  options.keepPendingSenders = true;
  engine::CycleState cycleState;
  engine::AppBatchProcessor batch(app, cycleState, person, options);
  engine::CheckCycle cycle(app, cycleState, person, batch);
  ServiceChecks checks(app, cycleState, cycle);
  PollTimers timers;
  cycle.ArmCheckTimer(timers);
  Log("started for " + app.installPath + ", checking every " +
      std::to_string(app.Settings().checkIntervalMinutes) + " minutes");

  bool stopping = false;
  int exitCode = 0;
  auto stop = [&](const std::string& why) {
    if (!stopping) Log(why + (checks.Running() ? "; ending after the check under way" : ""));
    stopping = true;
    cycle.Stop();
  };
  while (!stopping || checks.Running()) {
    pollfd fds[3] = {
        {window->Fd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}, {checks.DoneFd(), POLLIN, 0}};
    const int timeout = stopping ? -1 : timers.MsUntilNext(PollTimers::Clock::now());
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
      std::perror("mailfilter: poll");
      exitCode = 1;
      break;
    }
    if (fds[2].revents & POLLIN) checks.Finish();
    if (fds[1].revents & POLLIN) {
      unsigned char signal = 0;
      while (::read(signalPipe[0], &signal, 1) > 0) {
      }
      stop(signal == SIGINT ? "SIGINT" : "SIGTERM");
    }
    while (std::optional<uint32_t> message = window->TakeMessage()) {
      if (*message == store::kQuitMessage) {
        stop("quit requested");
      } else if (*message == store::kCheckNowMessage && !stopping) {
        checks.Start(true);
      } else if (*message == store::kShowConfigMessage) {
        Log("the service has no window; \"mailfilter senders\" answers new senders");
      }
    }
    if (stopping) continue;
    for (int id : timers.TakeExpired(PollTimers::Clock::now()))
      if (id == engine::kCheckTimerId) checks.Start(false);
  }
  Log("ended");
  return exitCode;
}

}  // namespace app
