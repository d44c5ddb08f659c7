#include "platform/stay_awake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zorv::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString face = QStringLiteral("org.freedesktop.ScreenSaver");

void unInhibit(QDBusConnection& bus, uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, face, QStringLiteral("UnInhibit"));
    call << cookie;
    bus.send(call);
}

} // namespace

StayAwake::StayAwake(QObject* parent) : StayAwake(QDBusConnection::sessionBus(), parent) {}

StayAwake::StayAwake(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus(bus) {}

StayAwake::~StayAwake()
{
    wanted = false;
    release();
    if (!asking)
        return;
    // The answer outlives this object: its cookie is given back when it comes.
    auto* late = new QDBusPendingCallWatcher(*asking);
    QObject::connect(late, &QDBusPendingCallWatcher::finished, [line = bus](QDBusPendingCallWatcher* done) mutable {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (!reply.isError())
            unInhibit(line, reply.value());
    });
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
    asking = bus.asyncCall(call);
    auto* watcher = new QDBusPendingCallWatcher(*asking, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        asking.reset();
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
    unInhibit(bus, *cookie);
    cookie.reset();
}

} // namespace zorv::platform
