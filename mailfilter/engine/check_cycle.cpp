#include "mailfilter/engine/check_cycle.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/engine/quarantine_gate.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/account_store.h"
#include "mailfilter/store/judged_mail_store.h"
#include "mailfilter/store/quarantine_store.h"

namespace engine {
namespace {

constexpr int kMinuteMs = 60000;

// The timer's period in milliseconds. An interval below one minute (the key's least)
// would check without pause and one above INT_MAX ms cannot be armed, so both are held to
// what a timer can do.
int IntervalMs(const store::FilterSettings& settings) {
  const int32_t minutes = store::Bounded(settings, &store::FilterSettings::checkIntervalMinutes);
  int64_t ms = static_cast<int64_t>(minutes) * kMinuteMs;
  return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

std::string DisplayName(const SessionConfig& config) {
  return config.accountName.empty() ? config.host : config.accountName;
}

}  // namespace

struct CheckCycle::Impl {
  Impl(store::AppState& a, CycleState& s, Person& p, BatchProcessor& b)
      : app(a), state(s), person(p), batch(b) {}

  struct Running {
    std::unique_ptr<MailboxSession> session;
    uint64_t cycle = 0;
    std::string key;  // protocol letter and account line: the same mailbox in a later cycle
  };

  store::AppState& app;
  CycleState& state;
  Person& person;
  BatchProcessor& batch;

  std::mutex mutex;  // guards everything below
  std::condition_variable workersDone;
  int activeWorkers = 0;
  std::vector<Running> sessions;
  std::vector<SessionReport> refused;  // mailboxes of the last cycle that never started
  uint64_t cycle = 0;
  std::optional<int> security;
  bool dryRun = false;
  bool stopped = false;
  std::shared_ptr<AccountSecrets> signIns;  // of the cycle being started

  SessionConfig ConfigFor(const Protocol& protocol, const std::string& line, int index,
                          const store::FilterSettings& settings) const;
  bool StillRunning(const std::string& key);
  void StartMailbox(const Protocol& protocol, const std::string& line, int index,
                    const store::FilterSettings& settings, uint64_t thisCycle);
};

SessionConfig CheckCycle::Impl::ConfigFor(const Protocol& protocol, const std::string& line,
                                          int index, const store::FilterSettings& settings) const {
  store::FilterSettings effective = settings;
  if (security) effective.connectionSecurity = *security;
  SessionConfig config = ConfigFromAccountLine(protocol, line, index, effective);
  config.dryRun = dryRun;
  if (signIns) ApplySignIn(signIns->ForAccount(protocol.fileLetter, line), &config);
  return config;
}

// A session of an earlier cycle may still wait for the person (the New User prompt) or
// for a slow server. Starting the same mailbox beside it would judge the same messages
// twice and ask twice, so that mailbox waits for the next cycle.
bool CheckCycle::Impl::StillRunning(const std::string& key) {
  std::lock_guard lock(mutex);
  for (const Running& r : sessions)
    if (r.key == key && r.session->IsRunning()) return true;
  return false;
}

void CheckCycle::Impl::StartMailbox(const Protocol& protocol, const std::string& line, int index,
                                    const store::FilterSettings& settings, uint64_t thisCycle) {
  SessionConfig config = ConfigFor(protocol, line, index, settings);
  const std::string key = std::string(1, protocol.fileLetter) + line;
  {
    std::lock_guard lock(mutex);
    if (stopped) return;
  }
  if (StillRunning(key)) {
    std::lock_guard lock(mutex);
    // Not a failure: the mailbox is being checked, by the cycle before.
    refused.push_back({DisplayName(config), &protocol, "Still busy with the previous check"});
    return;
  }
  SessionServices services;
  services.person = &person;
  services.batch = &batch;
  services.app = &app;
  services.spoolFolder = app.installPath;
  // Nothing is deleted without a copy to restore it from.
  if (!config.dryRun) services.deleteGroups = MakeQuarantineGroupGate(app, config);
  std::unique_ptr<MailboxSession> session = MakeSession(config, services);
  if (!session->Connect()) {
    // One dead server must not keep the accounts after it from being filtered.
    std::lock_guard lock(mutex);
    const std::string status = session->Status();
    refused.push_back(
        {DisplayName(config), &protocol, status, 0, 0, false, ClassifyFailure(status)});
    return;
  }
  std::lock_guard lock(mutex);
  // A stop that came during the connect: the session ends before its login.
  if (stopped) session->RequestStop();
  session->StartStep();
  sessions.push_back({std::move(session), thisCycle, key});
}

CheckCycle::CheckCycle(store::AppState& app, CycleState& state, Person& person,
                       BatchProcessor& batch)
    : impl_(std::make_unique<Impl>(app, state, person, batch)) {}

CheckCycle::~CheckCycle() { WaitUntilIdle(); }

void CheckCycle::StartCheck(bool manual) {
  impl_->state.checkRequested = true;
  if (manual) impl_->state.manualCheckRunning = true;
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->activeWorkers;
  }
  // The worker ends by itself once every mailbox is started; WaitUntilIdle and the
  // destructor wait for it through the count.
  std::thread([this] {
    RunCheckCycle();
    // A detached thread may still be ending when the program does: OpenSSL's clean-up at
    // exit would then miss this thread's error state (a connect refused by TLS leaves
    // one), so it is let go here, before anyone is told the worker is done.
    OPENSSL_thread_stop();
    std::lock_guard lock(impl_->mutex);
    if (--impl_->activeWorkers == 0) impl_->workersDone.notify_all();
  }).detach();
}

void CheckCycle::ArmCheckTimer(TimerControl& timers) {
  timers.Arm(kCheckTimerId, IntervalMs(impl_->app.Settings()));
}

void CheckCycle::OnMainTimer(int timerId, TimerControl& timers) {
  if (timerId == kCheckTimerId) {
    if (impl_->state.manualCheckRunning) {
      // A manual check is still setting up: postpone instead of queuing a second cycle.
      timers.Arm(kRetryTimerId, kRetryIntervalMs);
      timers.Kill(kCheckTimerId);
      return;
    }
    StartCheck(false);
  } else if (timerId == kRetryTimerId) {
    ArmCheckTimer(timers);
    timers.Kill(kRetryTimerId);
  }
}

void CheckCycle::RunCheckCycle() {
  store::AppState& app = impl_->app;
  CycleState& state = impl_->state;
  if (!state.checkRequested) return;
  bool idle = false;
  if (!state.cycleBusy.compare_exchange_strong(idle, true)) return;

  std::vector<store::EngineAccountLine> lines;
  bool accountsRead = store::AccountStore(app.installPath).LoadForEngine(&lines) == 1;
  // How each account signs in, read once a cycle like the account file itself; the
  // sign-ins of accounts changed or deleted since are dropped.
  impl_->signIns = AccountSecrets::Open(app.installPath);
  const std::vector<std::string> liveAccounts = LiveAccountKeys(lines);
  if (accountsRead) impl_->signIns->PruneSignIns(liveAccounts);
  const store::FilterSettings settings = app.Settings();

  std::vector<std::string> mailboxes;
  {
    std::lock_guard engine(state.engineLock);
    uint64_t thisCycle;
    {
      std::lock_guard lock(impl_->mutex);
      thisCycle = ++impl_->cycle;
      impl_->refused.clear();
      // Sessions of earlier cycles that have ended are of no more use.
      std::erase_if(impl_->sessions,
                    [](const Impl::Running& r) { return !r.session->IsRunning(); });
    }
    // The mailboxes of one protocol after another, each protocol's in file order.
    for (const Protocol* protocol : Protocols()) {
      int index = 0;
      for (const store::EngineAccountLine& line : lines) {
        if (&ProtocolForLetter(line.protocolLetter) != protocol) continue;
        mailboxes.push_back(
            MailboxAccountKey(impl_->ConfigFor(*protocol, line.fields, index, settings)));
        impl_->StartMailbox(*protocol, line.fields, index++, settings, thisCycle);
      }
    }
  }
  // The keyring's secrets of accounts gone since, and the expired copies, go while the
  // servers greet and log the sessions in. A session's copies are saved under the
  // quarantine's lock, before or after this: they are new, so never expired, and they
  // are listed, so never taken for a crash's leftovers.
  if (accountsRead) impl_->signIns->PruneKeyring(liveAccounts);
  store::QuarantineStore(app.installPath).ApplyRetention(settings.quarantineDays);
  // What is remembered of accounts deleted or changed since is of no more use.
  if (!impl_->dryRun) store::JudgedMailStore(app.installPath).KeepOnlyAccounts(mailboxes);

  state.cycleBusy = false;
  state.manualCheckRunning = false;
}

void CheckCycle::WaitUntilIdle() {
  std::vector<MailboxSession*> sessions;
  {
    std::unique_lock lock(impl_->mutex);
    impl_->workersDone.wait(lock, [this] { return impl_->activeWorkers == 0; });
    for (auto& r : impl_->sessions) sessions.push_back(r.session.get());
  }
  for (MailboxSession* s : sessions) s->WaitUntilFinished();
}

std::vector<SessionReport> CheckCycle::LastReports() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<SessionReport> reports;
  for (const auto& r : impl_->sessions) {
    if (r.cycle != impl_->cycle) continue;
    const SessionConfig& config = r.session->Config();
    MailboxSession::Tally tally = r.session->LastTally();
    const std::string status = r.session->Status();
    const SessionFailure failure =
        r.session->Failed() ? ClassifyFailure(status) : SessionFailure::None;
    reports.push_back({DisplayName(config), config.protocol, status, tally.judged, tally.spam, true,
                       failure, tally.deleted});
  }
  reports.insert(reports.end(), impl_->refused.begin(), impl_->refused.end());
  return reports;
}

uint64_t CheckCycle::CycleCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cycle;
}

void CheckCycle::Stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->stopped = true;
  for (auto& r : impl_->sessions) r.session->RequestStop();
}

void CheckCycle::SetSecurityOverride(int connectionSecurity) {
  std::lock_guard lock(impl_->mutex);
  impl_->security = connectionSecurity;
}

void CheckCycle::SetDryRun(bool dryRun) {
  std::lock_guard lock(impl_->mutex);
  impl_->dryRun = dryRun;
}

}  // namespace engine
