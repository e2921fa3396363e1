// Titles of the top-level windows a user sees on an X11 display.
//
// A top-level window is a client window: under a window manager the windows of the root's
// _NET_CLIENT_LIST (the manager's own frames carry no titles); under a manager without
// that list, or after the manager has gone and left its list behind, the windows marked
// with WM_STATE found in the root's mapped children; on a bare X server those children. A title is
// read as _NET_WM_NAME and else WM_NAME, always handed out as UTF-8, and written to both so that
// readers of either see the change. A pure Wayland session shares no titles between programs;
// XWayland does.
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
  // Takes a marker away: every title property the window has whose text, cut to maxChars
  // characters, holds marker loses its first as many characters as marker has and what
  // lies past maxChars, and is written back in its own type, its other bytes as they
  // were. Properties the window does not have are not made, so an owner that keeps its
  // title in WM_NAME alone still owns its title. False when nothing could be written.
  virtual bool UnmarkTitle(WindowId window, std::string_view marker, size_t maxChars) = 0;
  // Whether the connection to the X server is lost for good.
  virtual bool Lost() const { return false; }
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
