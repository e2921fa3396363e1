// `mailfilter check`: one check cycle over every mailbox without any window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "mailfilter/app/commands.h"
#include "mailfilter/app/reason_text.h"
#include "mailfilter/app/security_option.h"
#include "mailfilter/app/terminal_person.h"
#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/check_cycle.h"
#include "mailfilter/engine/mime/header_display.h"
#include "mailfilter/store/instance_lock.h"
#include "mailfilter/store/startup.h"
#include "platform/hidden_window.h"
#include "platform/hidden_window_folder.h"

namespace app {
namespace {

struct CheckOptions {
  bool dryRun = false;
  std::optional<int> security;
};

bool ParseOptions(int argc, char** argv, CheckOptions* options) {
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dry-run") {
      options->dryRun = true;
    } else if (arg == "--security" && i + 1 < argc) {
      options->security = ParseSecurityOption(argv[++i]);
      if (!options->security) {
        std::fprintf(stderr, "mailfilter: --security takes none, starttls or tls\n");
        return false;
      }
    } else {
      std::fprintf(stderr, "mailfilter: unknown option for check: %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

void PrintPreview(store::AppState& app, engine::AppBatchProcessor& batch) {
  for (const engine::PreviewLine& line : batch.TakePreview()) {
    std::printf("%s | %s | %s | %s | %s\n", line.account.c_str(),
                mime::DisplayHeader(line.sender).c_str(), mime::DisplayHeader(line.subject).c_str(),
                line.verdict == engine::kKeep ? "keep" : "delete",
                ReasonDisplayText(app.texts, line.reason).c_str());
  }
}

// Prints one line per mailbox; true when every mailbox was checked to its end.
bool PrintReports(const engine::CheckCycle& cycle, bool dryRun) {
  bool allChecked = true;
  for (const engine::SessionReport& report : cycle.LastReports()) {
    if (report.failure != engine::SessionFailure::None) allChecked = false;
    std::string line = report.accountName + " (" + std::string(report.protocol->name) + "): ";
    if (report.started) {
      line += std::to_string(report.judged) + " judged, " + std::to_string(report.spam) +
              (dryRun ? " would be deleted" : " judged spam");
      if (!report.status.empty()) line += "; ";
    }
    std::string status = report.status;
    for (char& c : status)
      if (c == '\n' || c == '\r') c = ' ';
    std::printf("%s%s\n", line.c_str(), status.c_str());
  }
  return allChecked;
}

// The check's state (the history, the sender lists, the spam table) lives until the
// process ends, which gives its memory back at once: everything of it is saved by the
// time the check is done, and freeing its pieces one by one would cost a check of a large
// mailbox more time than judging it from what was remembered.
// The zone dates are read in: the system's, looked up once for the whole check. Without TZ
// the C library looks at /etc/localtime again for every date it converts (a file status
// for each of thousands of remembered messages, which the life-time rule dates), and
// TZ=":/etc/localtime" names that same zone. Set before any thread starts, as setenv must
// be; a TZ of the user's own stays as it is.
void LookUpTheTimeZoneOnce() { ::setenv("TZ", ":/etc/localtime", /*overwrite=*/0); }

// The sender lists read on a thread of their own; read here and now when no thread is
// to be had. The batches wait for the result before they judge.
std::shared_future<void> LoadSenderRulesAlongside(store::AppState& app) {
  try {
    return std::async(std::launch::async, [&app] { store::LoadSenderRules(app); }).share();
  } catch (const std::system_error&) {
    store::LoadSenderRules(app);
    return {};
  }
}

store::AppState& StateKeptUntilExit() {
  static store::AppState* const state = new store::AppState;
  return *state;
}

}  // namespace

int RunCheckCommand(int argc, char** argv) {
  CheckOptions options;
  if (!ParseOptions(argc, argv, &options)) return kCheckUsageError;
  LookUpTheTimeZoneOnce();

  store::AppState& app = StateKeptUntilExit();
  // The cycle below removes the quarantine's expired copies: once is enough.
  const store::StartupResult started = store::RunStartup(app, store::StartupRetention::LeftToCheck);
  if (started == store::StartupResult::RegistryBusy) {
    std::fprintf(stderr, "mailfilter: %s\n", store::RegistryBusyText().c_str());
    return 1;
  }
  if (started == store::StartupResult::Refused) {
    std::fprintf(stderr, "%s\n",
                 app.texts.GetText(store::kCorruptedTextId, store::kCorruptedText).c_str());
    return kCheckSomeFailed;
  }
  if (const std::string note = platform::HiddenWindowFolderNote(); !note.empty())
    std::fprintf(stderr, "mailfilter: %s\n", note.c_str());
  // The background program writes the same history and list files: never beside it.
  store::InstanceLock lock;
  bool running = platform::HiddenWindowExists(store::kHostWindowTitle);
  std::string cannotWrite;
  if (!running && !options.dryRun && !lock.TryAcquire(app.installPath, &cannotWrite) &&
      !cannotWrite.empty()) {
    std::fprintf(stderr,
                 "mailfilter: the install folder %s cannot be written (%s): no history, "
                 "sender list or quarantine copy could be saved, so no check is made; "
                 "\"mailfilter check --dry-run\" shows what a check would do\n",
                 app.installPath.c_str(), cannotWrite.c_str());
    return 1;
  }
  if (running || (!options.dryRun && !lock.TryAcquire(app.installPath))) {
    std::fprintf(stderr,
                 "mailfilter: the mail filter is running for this install folder; use "
                 "\"Check Now\" in its window (mailfilter show) or end it (mailfilter quit)\n");
    return kCheckSomeFailed;
  }
  // The spam table first: the sessions compare what they remember against it as they
  // start. The sender lists only judging needs, so they are read while the sessions
  // connect and the servers log them in.
  store::BuildSpamTable(app);
  std::shared_future<void> senderRules = LoadSenderRulesAlongside(app);

  const bool interactive = TerminalPerson::HaveTerminal();
  TerminalPerson person(interactive);
  engine::BatchOptions batchOptions;
  batchOptions.dryRun = options.dryRun;
  batchOptions.askNewSenders = interactive;
  // Nobody to ask: the sender waits for `mailfilter senders` with its mail kept.
  batchOptions.keepPendingSenders = true;
  engine::CycleState cycleState;
  engine::AppBatchProcessor batch(app, cycleState, person, batchOptions);
  batch.WaitForSenderRules(senderRules);

  engine::CheckCycle cycle(app, cycleState, person, batch);
  cycle.SetDryRun(options.dryRun);
  if (options.security) cycle.SetSecurityOverride(*options.security);
  cycle.StartCheck(false);
  // This thread only waits from here: the matcher of the spam words is made meanwhile.
  batch.MakeMatcherAhead();
  cycle.WaitUntilIdle();

  if (options.dryRun) PrintPreview(app, batch);
  return PrintReports(cycle, options.dryRun) ? kCheckAllChecked : kCheckSomeFailed;
}

}  // namespace app
