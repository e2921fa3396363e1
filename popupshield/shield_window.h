// ShieldWindow: the popup shield's only window, never shown. It owns the catch poll
// timer and the two dialogs, and answers the messages other programs post to it.
//
// With a title table that reports changes, CatchPollTimer ticks only while a marked
// title waits: the table's descriptor wakes it when a title changes, and each marked
// window is still counted by the next 1 ms tick, one per tick. An always-running 1 ms
// timer costs more than the 2% of a core the shield may use while nothing happens.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/hidden_window.h"
#include "platform/x11/window_titles.h"

class QSocketNotifier;

namespace shield {

struct Shield;
class LanguageSettingsDialog;
class ZoneSettingsDialog;

class ShieldWindow : public QDialog {
  Q_OBJECT

 public:
  // titles may be null (no X display): the window then runs without counting.
  ShieldWindow(Shield& shield, platform::x11::WindowTitles* titles);
  ~ShieldWindow() override;

  // Clears the guard flags, loads the state and starts CatchPollTimer.
  void Initialise();
  // Registers the window under its title so that posted messages reach it.
  bool ListenForMessages(std::string* error);
  // Runs until a close request; the program ends with it.
  int Run();
  // Where the window says that the display of the titles has gone (standard error).
  void SetLog(std::ostream& log) { log_ = &log; }
  // Whether window titles are still watched (false without a display, or once it went).
  bool WatchingTitles() const { return titles_ != nullptr; }
  void RequestClose();

  // 8020 opens the zone dialog and 8021 the language dialog, each unless it is open.
  void HandleMessage(uint32_t message);

  bool ZoneDialogOpen() const { return zoneDialogOpen_; }
  bool LanguageDialogOpen() const { return languageDialogOpen_; }
  ZoneSettingsDialog& ZoneDialog() { return *zoneDialog_; }
  LanguageSettingsDialog& LanguageDialog() { return *languageDialog_; }
  QTimer& CatchPollTimer() { return catchPollTimer_; }

 signals:
  // A popup was counted.
  void CountsChanged();

 private:
  void OnCatchPollTick();
  void OnDisplayChanged();
  // Stops watching a display whose connection has broken, saying so once: its socket
  // would otherwise report itself readable (POLLHUP) for ever.
  bool StopWhenDisplayLost();
  bool MarkedTitleWaits();
  void OnMessagesWaiting();
  // Runs a dialog unless its flag says it is open; the flag is cleared when it returns.
  template <typename Dialog>
  void RunGuarded(bool& openFlag, Dialog& dialog);

  Shield& shield_;
  platform::x11::WindowTitles* titles_;
  std::ostream* log_;
  QTimer catchPollTimer_;
  bool zoneDialogOpen_ = false;
  bool languageDialogOpen_ = false;
  std::unique_ptr<ZoneSettingsDialog> zoneDialog_;
  std::unique_ptr<LanguageSettingsDialog> languageDialog_;
  std::unique_ptr<platform::HiddenWindow> hiddenWindow_;
  std::unique_ptr<QSocketNotifier> messageNotifier_;
  std::unique_ptr<QSocketNotifier> displayNotifier_;
};

}  // namespace shield
