#include "mailfilter/ui/host_window.h"

#include "mailfilter/store/startup.h"

namespace ui {

HostWindow::HostWindow(std::unique_ptr<platform::HiddenWindow> window, Handlers handlers)
    : window_(std::move(window)), handlers_(std::move(handlers)) {
  notifier_ = std::make_unique<QSocketNotifier>(window_->Fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &HostWindow::TakeMessages);
}

HostWindow::~HostWindow() = default;

void HostWindow::TakeMessages() {
  // Several posts may wait behind one notification.
  while (std::optional<uint32_t> message = window_->TakeMessage()) Dispatch(*message);
}

void HostWindow::Dispatch(uint32_t message) {
  if (message == store::kShowConfigMessage && handlers_.showConfigWindow) {
    handlers_.showConfigWindow();
  } else if (message == store::kQuitMessage && handlers_.quit) {
    handlers_.quit();
  } else if (message == store::kCheckNowMessage && handlers_.checkNow) {
    handlers_.checkNow();
  }
}

}  // namespace ui
