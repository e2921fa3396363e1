// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications), which every desktop's notification daemon offers.
#pragma once

#include <QString>

namespace ui {

class DesktopNotifier {
 public:
  // Sends one notification; false when no notification service answers (then the
  // caller shows the tray icon's own message instead).
  bool Notify(const QString& summary, const QString& body, bool critical);
};

}  // namespace ui
