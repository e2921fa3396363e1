#include "tests/gui/tray/fake_notifications.h"

namespace traytest {

bool FakeNotifications::Serve(const QString& address) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
  connected_ = bus.isConnected();
  return connected_ &&
         bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots) &&
         bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotifications::~FakeNotifications() {
  if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

uint FakeNotifications::Notify(const QString&, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList&, const QVariantMap&, int) {
  summaries << summary;
  bodies << body;
  return static_cast<uint>(summaries.size());
}

}  // namespace traytest
