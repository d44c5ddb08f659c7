#include "platform/stay_awake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zorv::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString face = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

StayAwake::StayAwake(QObject* parent) : StayAwake(QDBusConnection::sessionBus(), parent) {}

StayAwake::StayAwake(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus) {}

StayAwake::~StayAwake()
{
    wanted = false;
    release();
}

void StayAwake::set(bool awake)
{
    if (awake == wanted)
        return;
    wanted = awake;
    if (wanted)
        inhibit();
    else
        release();
}

void StayAwake::inhibit()
{
    if (asking || cookie || !bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, face, QStringLiteral("Inhibit"));
    call << QStringLiteral("Zorv") << QStringLiteral("A wall is shown full screen");
    asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        asking = false;
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError())
            return; // nobody keeps the screen awake here
        cookie = reply.value();
        if (!wanted)
            release();
    });
}

void StayAwake::release()
{
    if (!cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, face, QStringLiteral("UnInhibit"));
    call << *cookie;
    cookie.reset();
    bus.send(call);
}

} // namespace zorv::platform
