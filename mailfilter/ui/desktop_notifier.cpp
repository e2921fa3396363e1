#include "mailfilter/ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace ui {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 10000;

}  // namespace

bool DesktopNotifier::Notify(const QString& summary, const QString& body, bool critical) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(QString::fromLatin1(kService)))
    return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kService), QStringLiteral("Notify"));
  QVariantMap hints;
  // The freedesktop notification hint "urgency": 2 is critical, 1 normal.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("mailfilter"));
  call << QStringLiteral("Vantrel Mail Filter") << uint(0) << QStringLiteral("mailfilter")
       << summary << body << QStringList() << hints << kTimeoutMs;
  // Asynchronous: a slow daemon must not hold up the window.
  return bus.send(call);
}

}  // namespace ui
