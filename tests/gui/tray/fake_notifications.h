// A notification service of the test's own on a session bus: it takes the freedesktop
// Notify calls and keeps their summaries, as a desktop's notification daemon would show
// them.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace traytest {

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Connects to the bus at address and takes the service's name; false when it cannot.
  bool Serve(const QString& address);
  ~FakeNotifications() override;

  QStringList summaries;
  QStringList bodies;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout);
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

 private:
  QString connectionName_ = QStringLiteral("fake-notifications");
  bool connected_ = false;
};

}  // namespace traytest
