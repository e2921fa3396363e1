#include "popupshield/shield_window.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <iostream>

#include "popupshield/core/catch_monitor.h"
#include "popupshield/core/shield.h"
#include "popupshield/core/shield_messages.h"
#include "popupshield/language_settings_dialog.h"
#include "popupshield/zone_settings_dialog.h"

namespace shield {

ShieldWindow::ShieldWindow(Shield& shield, platform::x11::WindowTitles* titles)
    : shield_(shield),
      titles_(titles),
      log_(&std::cerr),
      zoneDialog_(std::make_unique<ZoneSettingsDialog>(shield)),
      languageDialog_(std::make_unique<LanguageSettingsDialog>(shield)) {
  setWindowTitle(QString::fromUtf8(kShieldWindowTitle));
  catchPollTimer_.setObjectName(QStringLiteral("CatchPollTimer"));
  catchPollTimer_.setInterval(kCatchPollIntervalMs);
  // A coarse timer may slip by a twentieth of its period, and the blocker relies on a
  // marked title being seen within a tick or two.
  catchPollTimer_.setTimerType(Qt::PreciseTimer);
  connect(&catchPollTimer_, &QTimer::timeout, this, &ShieldWindow::OnCatchPollTick);
  if (titles_ != nullptr && titles_->ChangeDescriptor() >= 0) {
    displayNotifier_ =
        std::make_unique<QSocketNotifier>(titles_->ChangeDescriptor(), QSocketNotifier::Read);
    connect(displayNotifier_.get(), &QSocketNotifier::activated, this,
            &ShieldWindow::OnDisplayChanged);
  }
}

ShieldWindow::~ShieldWindow() = default;

void ShieldWindow::Initialise() {
  zoneDialogOpen_ = false;
  languageDialogOpen_ = false;
  LoadShieldState(shield_);
  catchPollTimer_.start();
}

bool ShieldWindow::ListenForMessages(std::string* error) {
  hiddenWindow_ = platform::HiddenWindow::Register(kShieldWindowTitle, error);
  if (!hiddenWindow_) return false;
  messageNotifier_ = std::make_unique<QSocketNotifier>(hiddenWindow_->Fd(), QSocketNotifier::Read);
  connect(messageNotifier_.get(), &QSocketNotifier::activated, this,
          &ShieldWindow::OnMessagesWaiting);
  return true;
}

int ShieldWindow::Run() {
  Initialise();
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
  loop.exec();
  return 0;
}

// A dialog's own loop runs inside this window's; it must end too, or the program would
// wait for someone to close a dialog before it could end.
void ShieldWindow::RequestClose() {
  if (zoneDialog_->isVisible()) zoneDialog_->reject();
  if (languageDialog_->isVisible()) languageDialog_->reject();
  done(QDialog::Rejected);
}

void ShieldWindow::OnCatchPollTick() {
  if (titles_ == nullptr || StopWhenDisplayLost()) return;
  const std::string totalBefore = shield_.state.totalCountText;
  CheckCaughtPopups(shield_, *titles_);
  if (shield_.state.totalCountText != totalBefore) emit CountsChanged();
  if (displayNotifier_ && !MarkedTitleWaits()) catchPollTimer_.stop();
}

void ShieldWindow::OnDisplayChanged() {
  if (titles_ == nullptr || StopWhenDisplayLost()) return;
  if (MarkedTitleWaits() && !catchPollTimer_.isActive()) catchPollTimer_.start();
  StopWhenDisplayLost();
}

bool ShieldWindow::StopWhenDisplayLost() {
  if (!titles_->Lost()) return false;
  // The requests of other programs and the dialogs go on; only the counting ends.
  displayNotifier_.reset();
  catchPollTimer_.stop();
  titles_ = nullptr;
  *log_ << "popupshield: the X display of the window titles has gone; popups are no longer "
           "counted\n";
  return true;
}

// Also takes in every change the display reported, which quiets its descriptor.
bool ShieldWindow::MarkedTitleWaits() {
  return titles_->FindTitleContaining(kCatchMarker, kTitleChars).has_value();
}

void ShieldWindow::OnMessagesWaiting() {
  // Each message is answered from the event loop, not from inside the notifier: a
  // dialog runs its own loop, in which further messages must still arrive.
  while (std::optional<uint32_t> message = hiddenWindow_->TakeMessage()) {
    QMetaObject::invokeMethod(
        this, [this, m = *message] { HandleMessage(m); }, Qt::QueuedConnection);
  }
}

void ShieldWindow::HandleMessage(uint32_t message) {
  if (message == kOpenZoneSettingsMessage) RunGuarded(zoneDialogOpen_, *zoneDialog_);
  if (message == kOpenLanguageSettingsMessage) RunGuarded(languageDialogOpen_, *languageDialog_);
}

template <typename Dialog>
void ShieldWindow::RunGuarded(bool& openFlag, Dialog& dialog) {
  if (openFlag) return;
  openFlag = true;
  const int result = dialog.Run();
  // Only OK and Cancel end a dialog; any other end would leave it marked open.
  if (result == 1 || result == 2) openFlag = false;
}

}  // namespace shield
