// The popup shield's tray icon: its tooltip shows today's, this week's and the total
// count, and its menu opens the zone and language dialogs (as `popupshield zones` and
// `popupshield language` do), starts the shield at login or not, and ends the shield.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/autostart_entry.h"

namespace shield {

struct Shield;
class ShieldWindow;

class ShieldTray : public QObject {
  Q_OBJECT

 public:
  ShieldTray(Shield& shield, ShieldWindow& window,
             platform::AutostartEntry autostart = ShieldAutostartEntry());
  // popupshield.desktop in the user's autostart folder.
  static platform::AutostartEntry ShieldAutostartEntry();

  // Shows the icon; a tray that appears later takes it in then.
  void Show();
  // Brings the tooltip and the menu up to date (counts and language).
  void Refresh();

  const QSystemTrayIcon& Icon() const { return icon_; }
  QMenu& Menu() { return menu_; }

 private:
  Shield& shield_;
  QMenu menu_;
  QAction* zones_;
  QAction* language_;
  QAction* autostart_;
  QAction* quit_;
  platform::AutostartEntry autostartEntry_;
  QSystemTrayIcon icon_;
  // A new day or week shows 0 even without a catch.
  QTimer dayTimer_;
};

// The icon: a shield, drawn so that no picture file has to ship for it.
QIcon ShieldIcon();

}  // namespace shield
