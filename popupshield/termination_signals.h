// SIGTERM and SIGINT (log-off, a service manager, Ctrl+C) as a close request to the
// hidden window, handled on the GUI thread.
#pragma once

namespace shield {

class ShieldWindow;

void CloseOnTerminationSignals(ShieldWindow& window);

}  // namespace shield
