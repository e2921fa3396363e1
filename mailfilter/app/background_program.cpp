// `mailfilter` without a command: the background program. It loads its data, registers
// the hidden host window, makes the configuration window hidden and from then on checks
// the mailboxes on its timer until another program posts it the quit message.
#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <memory>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/check_cycle.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/instance_lock.h"
#include "mailfilter/store/startup.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/cycle_watcher.h"
#include "mailfilter/ui/filter_options_page.h"
#include "mailfilter/ui/gui_person.h"
#include "mailfilter/ui/host_window.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/resources.h"
#include "mailfilter/ui/tray_presence.h"
#include "platform/hidden_window.h"
#include "platform/hidden_window_folder.h"

namespace app {
namespace {

// A second copy would check the same mailboxes and write the same files; it brings up
// the running one's configuration window instead.
int HandOverToRunningCopy() {
  std::string error;
  if (!platform::PostWindowMessage(store::kHostWindowTitle, store::kShowConfigMessage, &error)) {
    std::fprintf(stderr, "mailfilter: another mail filter is starting; try again (%s)\n",
                 error.c_str());
    return 1;
  }
  std::puts("mailfilter: already running; its configuration window is shown");
  return 0;
}

// Without any display Qt would abort with a core dump; say what is missing instead.
bool HaveDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// A minimised window would stay an icon in the task bar: it is brought back first.
void ShowConfigWindow(ui::ConfigWindow& window) {
  window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace

int RunBackgroundProgram(int argc, char** argv) {
  if (const std::string note = platform::HiddenWindowFolderNote(); !note.empty())
    std::fprintf(stderr, "mailfilter: %s\n", note.c_str());
  if (platform::HiddenWindowExists(store::kHostWindowTitle)) return HandOverToRunningCopy();
  if (!HaveDisplay()) {
    std::fputs(
        "mailfilter: the background program needs a display (DISPLAY is not set); "
        "\"mailfilter check\" runs one check without any window\n",
        stderr);
    return 1;
  }
  // Named as the command people start, not the program file that holds the windows: the
  // window manager, the tray and the desktop file know it by that name.
  QCoreApplication::setApplicationName("mailfilter");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // every window of ours is hidden at times
  ui::UseProgramIconForAllWindows();

  store::AppState app;
  const store::StartupResult started = store::RunStartup(app);
  if (started == store::StartupResult::RegistryBusy) {
    ui::ShowMessageBox(nullptr, store::RegistryBusyText(), ui::kProgramCaption,
                       engine::MessageIcon::Information);
    return 1;
  }
  if (started == store::StartupResult::Refused) {
    ui::ShowMessageBox(nullptr, app.texts.GetText(store::kCorruptedTextId, store::kCorruptedText),
                       ui::kProgramCaption, engine::MessageIcon::Information);
    return 1;
  }
  store::InstanceLock lock;
  std::string cannotWrite;
  if (!lock.TryAcquire(app.installPath, &cannotWrite)) {
    if (!cannotWrite.empty()) {
      // Started from the desktop, nobody reads the standard error: the box says it too.
      std::string text = "the install folder " + app.installPath + " cannot be written (" +
                         cannotWrite +
                         "): the history, the lists, the settings and the quarantine "
                         "could not be saved, so the mail filter does not start";
      std::fprintf(stderr, "mailfilter: %s\n", text.c_str());
      text[0] = 'T';
      ui::ShowMessageBox(nullptr, text + ".", ui::kProgramCaption, engine::MessageIcon::Error);
    } else {
      std::fprintf(stderr, "mailfilter: another mail filter is using %s (a running check?)\n",
                   app.installPath.c_str());
    }
    return 1;
  }
  std::string error;
  std::unique_ptr<platform::HiddenWindow> hidden =
      platform::HiddenWindow::Register(store::kHostWindowTitle, &error);
  if (!hidden) {
    if (platform::HiddenWindowExists(store::kHostWindowTitle)) return HandOverToRunningCopy();
    std::fprintf(stderr, "mailfilter: cannot make the host window (%s)\n", error.c_str());
    return 1;
  }

  // The configuration window's pages fill the sender rules and build the spam table as
  // they are created, as `mailfilter check` does with LoadRulesAndSpamTable.
  ui::GuiPerson person(app.texts);
  engine::CycleState cycleState;
  engine::AppBatchProcessor batch(app, cycleState, person);
  engine::CheckCycle cycle(app, cycleState, person, batch);
  // Made last and so ended first, but declared before what it shows and starts.
  std::unique_ptr<ui::TrayPresence> tray;
  ui::CycleWatcher trigger(cycle, [&tray](const std::vector<engine::SessionReport>& reports) {
    if (tray) tray->CheckFinished(reports);
  });
  ui::ConfigWindow window(app, trigger);
  auto quit = [&person] {
    // Nobody answers from here on, so no prompt adds to a list.
    person.Abandon();
    QApplication::exit(1);
  };
  ui::HostWindow host(std::move(hidden), {[&window] { ShowConfigWindow(window); }, quit,
                                          [&trigger] { trigger.StartCheck(true); }});
  // Without a tray the program runs as it always has: hidden, reached by `mailfilter show`.
  if (ui::TrayPresence::Available()) {
    tray = std::make_unique<ui::TrayPresence>(
        ui::TrayPresence::Handlers{
            [&window] { ShowConfigWindow(window); }, [&trigger] { trigger.StartCheck(true); },
            [&window] { window.FilterOptions()->HistoryReportButton()->click(); }, quit},
        ui::AutostartEntry(), app.texts);
  }
  int code = application.exec();
  person.Abandon();
  return code;
}

}  // namespace app
