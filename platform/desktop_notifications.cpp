#include "platform/desktop_notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zorv::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus)
{
    this->bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(quint32, QString)));
    this->bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(quint32, quint32)));
}

bool DesktopNotifications::available() const
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto owned = bus.interface()->isServiceRegistered(service);
    return owned.isValid() && owned.value();
}

void DesktopNotifications::show(const QString& summary, const QString& body, Kind kind,
                                std::function<void(quint32)> shown)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Urgency: 1 normal for information, 2 critical for warnings and errors.
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(kind == 0 ? 1 : 2))}};
    call << QStringLiteral("Zorv") << quint32(0) << QString() << summary << body
         << QStringList{QStringLiteral("default"), tr("Open")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, shown = std::move(shown)] {
        const QDBusPendingReply<quint32> reply = *watcher;
        watcher->deleteLater();
        if (shown)
            shown(reply.isValid() ? reply.value() : 0);
    });
}

void DesktopNotifications::close(quint32 id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << id;
    bus.asyncCall(call);
}

void DesktopNotifications::actionInvoked(quint32 id, const QString&)
{
    Q_EMIT clicked(id);
}

void DesktopNotifications::notificationClosed(quint32 id, quint32)
{
    Q_EMIT ended(id);
}

} // namespace zorv::platform
