// An Xvfb server of the test's own on a display it picks itself, optionally with a
// window manager, and a client that makes top-level windows with titles.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

namespace shieldtest {

enum class WindowManager {
  None,
  Openbox,  // keeps _NET_CLIENT_LIST
  Twm,      // frames its clients and marks them with WM_STATE, keeps no client list
};

class XServer {
 public:
  // nullptr when Xvfb or the manager is not installed or does not come up.
  static std::unique_ptr<XServer> Start(bool withWindowManager);
  static std::unique_ptr<XServer> Start(WindowManager manager);
  ~XServer();

  const std::string& Display() const { return display_; }
  // Ends the manager at once, as a crash would: what it left on the root stays.
  void KillWindowManager();

 private:
  XServer() = default;
  bool WaitForWindowManager(WindowManager manager);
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
  // Waits until a manager has put the window into a frame of its own.
  bool WaitUntilFramed(xcb_window_t window);
  // Sets the window's property to the bytes with the type named (e.g. "COMPOUND_TEXT").
  void SetProperty(xcb_window_t window, const std::string& name, const std::string& type,
                   const std::string& bytes);
  struct Property {
    bool present = false;
    std::string type;
    std::string bytes;
  };
  Property PropertyOf(xcb_window_t window, const std::string& name);

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t netWmName_, utf8String_, netClientList_;
  std::vector<xcb_window_t> windows_;
};

}  // namespace shieldtest
