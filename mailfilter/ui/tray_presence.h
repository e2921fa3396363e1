// The mail filter's icon in the desktop's tray while the background program runs: its
// menu (Configuration..., Check Now, Mail History..., Start at login, Quit), a tooltip
// with the last check of every mailbox, and a notification when a check deleted mail or
// a mailbox failed for a reason the user must mend. Activating the icon shows the
// configuration window.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "common/language_texts.h"
#include "mailfilter/engine/check_cycle.h"
#include "mailfilter/ui/autostart_entry.h"
#include "mailfilter/ui/desktop_notifier.h"
#include "mailfilter/ui/mailbox_notices.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ui {

class TrayPresence : public QObject {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void()> showConfiguration;
    std::function<void()> checkNow;
    std::function<void()> showHistory;
    std::function<void()> quit;
  };

  // Whether the desktop has a tray to show an icon in; without one the program runs
  // without it.
  static bool Available();

  TrayPresence(Handlers handlers, AutostartEntry autostart, const lang::LanguageTexts& texts);
  ~TrayPresence() override;

  // The reports of a finished check: the tooltip and the notifications.
  void CheckFinished(const std::vector<engine::SessionReport>& reports);

  QSystemTrayIcon& Icon() const { return *icon_; }
  QMenu& Menu() const { return *menu_; }
  QAction* StartAtLogin() const { return startAtLogin_; }
  // The notifications sent so far (summary lines), newest last.
  const std::vector<std::string>& Sent() const { return sent_; }

 private:
  // The menu's texts in the current language (chosen in the popup shield at any time).
  void ApplyTexts();
  void ToggleStartAtLogin(bool on);
  void Notify(const Notice& notice);

  Handlers handlers_;
  const lang::LanguageTexts& texts_;
  AutostartEntry autostart_;
  DesktopNotifier notifier_;
  LastChecks lastChecks_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QAction* startAtLogin_ = nullptr;
  std::vector<std::string> sent_;
};

}  // namespace ui
