// Titles of the top-level windows a user sees on an X11 display.
//
// A top-level window is a client window: on a bare X server the mapped children of the
// root window, under a window manager the windows of the root's _NET_CLIENT_LIST (the
// manager's own frames carry no titles). A title is read as _NET_WM_NAME and else
// WM_NAME, always handed out as UTF-8, and written to both so that readers of either see
// the change. A pure Wayland session shares no titles between programs; XWayland does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

using WindowId = uint32_t;

struct TitledWindow {
  WindowId id = 0;
  std::string title;  // UTF-8
};

class WindowTitles {
 public:
  virtual ~WindowTitles() = default;

  // The first window, in the display's order, whose title cut to maxChars characters
  // contains needle (case-sensitive); its title comes back cut the same way.
  virtual std::optional<TitledWindow> FindTitleContaining(std::string_view needle,
                                                          size_t maxChars) = 0;
  // Every top-level window with its whole title, in the display's order.
  virtual std::vector<TitledWindow> Windows() = 0;
  // Sets the window's title; false when the window is gone or the display lost.
  virtual bool SetTitle(WindowId window, const std::string& utf8) = 0;
  // A descriptor that turns readable when the display reports a change not yet taken in
  // by the calls above, or -1 when every call asks the server anyway. After any call
  // nothing already received is left waiting, so a quiet descriptor means no news.
  virtual int ChangeDescriptor() const { return -1; }
};

// Asks the X server on every call: one pass over all windows, every request sent
// before the first reply is read.
std::unique_ptr<WindowTitles> OpenPolledWindowTitles(const std::string& display,
                                                     std::string* error);
// Keeps a table of the titles, brought up to date from the server's change events, so a
// call costs the server nothing while no window changes.
std::unique_ptr<WindowTitles> OpenWatchedWindowTitles(const std::string& display,
                                                      std::string* error);

}  // namespace platform::x11
