// The title table: every top-level window with its title, kept current from the
// server's PropertyNotify and structure events instead of asking on every call.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/x11/window_titles.h"
#include "platform/x11/xcb_session.h"

namespace platform::x11 {

class WatchedWindowTitles : public WindowTitles {
 public:
  explicit WatchedWindowTitles(std::unique_ptr<XcbSession> session);

  std::optional<TitledWindow> FindTitleContaining(std::string_view needle,
                                                  size_t maxChars) override;
  std::vector<TitledWindow> Windows() override;
  bool SetTitle(WindowId window, const std::string& utf8) override;
  bool UnmarkTitle(WindowId window, std::string_view marker, size_t maxChars) override;
  int ChangeDescriptor() const override;
  bool Lost() const override;

 private:
  struct Entry {
    xcb_window_t id;
    std::string title;
    // Whether the cut title holds the last needle asked for; -1 while not yet known.
    int matches = -1;
  };

  // Reads every waiting event and applies what changed.
  void Update();
  bool TakeEvents();
  void HandleEvent(const xcb_generic_event_t* event);
  void RebuildList();
  void RefreshTitles(const std::set<xcb_window_t>& windows);
  Entry* Find(xcb_window_t window);

  std::unique_ptr<XcbSession> session_;
  std::vector<Entry> entries_;
  bool listStale_ = true;
  std::set<xcb_window_t> titlesStale_;
  // Frames of a manager without a client list, watched for the clients they hold.
  std::set<xcb_window_t> frames_;
  std::string needle_;
  size_t maxChars_ = 0;
};

}  // namespace platform::x11
