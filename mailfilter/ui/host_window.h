// The hidden host window "Tolvane (JOV) Window": other programs post it 0x8005 to show
// the configuration window, 0x8016 to end the program and 0x8017 to check at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/hidden_window.h"

namespace ui {

class HostWindow : public QObject {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void()> showConfigWindow;
    std::function<void()> quit;      // ends the program with exit code 1
    std::function<void()> checkNow;  // a check at once, as "Check Now"
  };

  HostWindow(std::unique_ptr<platform::HiddenWindow> window, Handlers handlers);
  ~HostWindow() override;

  // Handles one message number; unknown numbers are ignored.
  void Dispatch(uint32_t message);

 private:
  void TakeMessages();

  std::unique_ptr<platform::HiddenWindow> window_;
  Handlers handlers_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ui
