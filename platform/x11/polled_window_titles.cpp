// The plain poll: every call lists the windows and reads every title from the server.
#include <memory>

#include "platform/x11/title_text.h"
#include "platform/x11/window_titles.h"
#include "platform/x11/xcb_session.h"

namespace platform::x11 {
namespace {

class PolledWindowTitles : public WindowTitles {
 public:
  explicit PolledWindowTitles(std::unique_ptr<XcbSession> session) : session_(std::move(session)) {}

  std::optional<TitledWindow> FindTitleContaining(std::string_view needle,
                                                  size_t maxChars) override {
    for (TitledWindow& window : Windows()) {
      std::string title = FirstChars(window.title, maxChars);
      if (title.find(needle) != std::string::npos) return TitledWindow{window.id, title};
    }
    return std::nullopt;
  }

  std::vector<TitledWindow> Windows() override {
    const std::vector<xcb_window_t> ids = session_->TopLevelWindows();
    std::vector<std::string> titles = session_->Titles(ids);
    std::vector<TitledWindow> windows;
    windows.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) windows.push_back({ids[i], std::move(titles[i])});
    return windows;
  }

  bool SetTitle(WindowId window, const std::string& utf8) override {
    return session_->SetTitle(window, utf8);
  }

  bool UnmarkTitle(WindowId window, std::string_view marker, size_t maxChars) override {
    return session_->UnmarkTitle(window, marker, maxChars);
  }

  bool Lost() const override { return session_->Broken(); }

 private:
  std::unique_ptr<XcbSession> session_;
};

}  // namespace

std::unique_ptr<WindowTitles> OpenPolledWindowTitles(const std::string& display,
                                                     std::string* error) {
  std::unique_ptr<XcbSession> session = XcbSession::Open(display, error);
  if (!session) return nullptr;
  return std::make_unique<PolledWindowTitles>(std::move(session));
}

}  // namespace platform::x11
