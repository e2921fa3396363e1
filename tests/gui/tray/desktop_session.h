// A desktop of the test's own: Xvfb on a display it picks itself, openbox, the trayer
// system tray and a D-Bus session bus, all ended with the object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace traytest {

class DesktopSession {
 public:
  // nullptr with *missing naming the program that is not installed or did not start.
  static std::unique_ptr<DesktopSession> Start(std::string* missing);
  ~DesktopSession();

  const std::string& Display() const { return display_; }
  const std::string& BusAddress() const { return busAddress_; }

 private:
  DesktopSession() = default;
  std::string display_;
  std::string busAddress_;
  std::vector<pid_t> pids_;  // ended in reverse order
};

// Runs an X client tool (xwininfo, xdotool, xprop) on the display; its standard output.
std::string XTool(const std::string& display, const std::vector<std::string>& args);

// The absolute geometry of the first window whose xwininfo -tree line holds marker.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
};
bool FindWindow(const std::string& display, const std::string& marker, WindowPlace* place);

}  // namespace traytest
