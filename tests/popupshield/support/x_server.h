// An Xvfb server of the test's own on a display it picks itself, optionally with a
// window manager, and a client that makes top-level windows with titles.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

namespace shieldtest {

class XServer {
 public:
  // nullptr when Xvfb is not installed or does not come up.
  static std::unique_ptr<XServer> Start(bool withWindowManager);
  ~XServer();

  const std::string& Display() const { return display_; }

 private:
  XServer() = default;
  bool WaitForWindowManager();
  std::string display_;
  pid_t serverPid_ = -1;
  pid_t managerPid_ = -1;
};

// The windows live as long as this client's connection.
class TestWindows {
 public:
  explicit TestWindows(const std::string& display);
  ~TestWindows();

  xcb_window_t Create(const std::string& title);
  void Rename(xcb_window_t window, const std::string& title);
  // WM_NAME only, as some older programs set it; bytes are stored as given.
  xcb_window_t CreateWithWmNameOnly(const std::string& latin1Title);
  void Destroy(xcb_window_t window);
  // The window's title as another client reads it (_NET_WM_NAME else WM_NAME).
  std::string TitleOf(xcb_window_t window);
  // Waits until the window manager lists every window made so far.
  bool WaitUntilManaged();

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t netWmName_, utf8String_, netClientList_;
  std::vector<xcb_window_t> windows_;
};

}  // namespace shieldtest
