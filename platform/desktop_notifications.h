#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace zorv::platform {

// Desktop notifications over the freedesktop notification service
// (org.freedesktop.Notifications on the session bus): each shown notification has the id the
// service gave it, and a click on it comes back as "ActionInvoked" with that id, so the caller
// knows which one was clicked. Every answer comes through the event loop, never before the
// call returns. GUI thread.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    // 0 information, 1 warning, 2 error.
    using Kind = int;

    explicit DesktopNotifications(QObject* parent = nullptr);
    DesktopNotifications(const QDBusConnection& bus, QObject* parent);

    // Whether a notification service owns its name on the bus now.
    bool available() const;
    // Shows one notification that a click opens (its "default" action). `shown` gets the
    // service's id, or 0 when the service did not take it.
    void show(const QString& summary, const QString& body, Kind kind, std::function<void(quint32 id)> shown);
    // Takes a notification off the screen.
    void close(quint32 id);

Q_SIGNALS:
    // The user chose the notification (or one of its actions).
    void clicked(quint32 id);
    // The notification left the screen (timed out, dismissed, closed or after a click).
    void ended(quint32 id);

private Q_SLOTS:
    void actionInvoked(quint32 id, const QString& action);
    void notificationClosed(quint32 id, quint32 reason);

private:
    QDBusConnection bus;
};

} // namespace zorv::platform
