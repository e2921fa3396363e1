#include "popupshield/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "popupshield/shield_window.h"

namespace shield {
namespace {

int wakeFds[2] = {-1, -1};

// Only async-signal-safe work here: the event loop reads the byte and closes.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakeFds[1], &byte, 1);
}

}  // namespace

void CloseOnTerminationSignals(ShieldWindow& window) {
  if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    while (read(wakeFds[0], &byte, 1) == 1) {
    }
    window.RequestClose();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace shield
