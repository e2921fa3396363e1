// popupshield: counts the popups the browser-side blocker caught, keeps the suite's
// hosts entry and opens the zone and language dialogs on request.
#include <QApplication>
#include <iostream>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/x11/window_titles.h"
#include "popupshield/core/hosts_file.h"
#include "popupshield/core/shield.h"
#include "popupshield/core/shield_commands.h"
#include "popupshield/core/shield_instance_lock.h"
#include "popupshield/core/shield_startup.h"
#include "popupshield/qt_message_boxes.h"
#include "popupshield/shield_resources.h"
#include "popupshield/shield_tray.h"
#include "popupshield/shield_window.h"
#include "popupshield/termination_signals.h"

// Read by LeakSanitizer in the sanitizer builds, unused otherwise: libdbus, which Qt's tray
// icon talks through, keeps a message buffer of its own until the process ends.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

// Without any display Qt would abort with a core dump; say what is missing instead.
bool HaveDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return shield::RunShieldCommand(argv[1], std::cout, std::cerr);
  if (!HaveDisplay()) {
    std::cerr << "popupshield: the popup shield needs a display (DISPLAY is not set)\n";
    return 1;
  }
  std::string error;
  const std::unique_ptr<shield::ShieldInstanceLock> instance =
      shield::ShieldInstanceLock::Take(qEnvironmentVariable("DISPLAY").toStdString(), &error);
  if (!instance) {
    std::cerr << "popupshield: " << error << "\n";
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(shield::kProgramName));
  // The dialogs are the only windows anyone sees; closing one must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);
  shield::InitShieldResources();

  platform::Registry registry;
  shield::SystemShieldClock clock;
  shield::QtMessageBoxes messages;
  shield::Shield shield{{}, registry, clock, messages};
  shield::PrepareShield(shield, shield::HostsFilePath(), shield::ProgramFolder(), std::cerr);

  std::unique_ptr<platform::x11::WindowTitles> titles =
      platform::x11::OpenWatchedWindowTitles("", &error);
  if (!titles) {
    std::cerr << "popupshield: " << error << "; popups are not counted (window titles are "
              << "shared only through an X server or XWayland)\n";
  }
  shield::ShieldWindow window(shield, titles.get());
  if (!window.ListenForMessages(&error)) {
    std::cerr << "popupshield: requests cannot reach this copy: " << error << "\n";
  }
  shield::CloseOnTerminationSignals(window);
  shield::ShieldTray tray(shield, window);
  tray.Show();
  return window.Run();
}
