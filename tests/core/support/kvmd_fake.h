#pragma once

#include "test_peer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace zorv::test {

// The fake's modes (see kvmd_peer.py): by default a plain PiKVM with kvmd 4.x; a GL.iNet Comet,
// whose kvmd adds its version, reboot, Wake-on-LAN, hostname and Fingerbot calls; and a machine
// screen that never changes.
inline const QStringList kvmdComet{QStringLiteral("--make"), QStringLiteral("comet")};
inline const QStringList kvmdStill{QStringLiteral("--still")};

// The fake kvmd of tests/peers/kvmd, with the calls the tests make of it: a sign-in of its own,
// what it recorded, its run-time words and the plan of its picture stream.
class KvmdFake {
public:
    // Starts the fake over HTTP, or over HTTPS with a made certificate ("self-plain"); false
    // (with the reason in trouble()) when it did not come up.
    bool start(const QString& certificate = {}, const QStringList& more = {});
    QString trouble() const { return peer.trouble(); }
    // The fake goes away as a device that is switched off does, and comes back on its port as
    // one that restarted (TestPeer::drop, TestPeer::comeBack).
    void drop() { peer.drop(); }
    bool comeBack() { return peer.comeBack(); }
    QUrl url() const { return peer.url(scheme); }
    // The SHA-256 of the certificate the fake shows (empty over HTTP).
    QByteArray pin() const { return pinned; }

    // A fresh session token (empty when the login failed).
    QByteArray signIn();
    // GET of a /fake/ path as JSON (empty when it failed).
    QJsonObject read(const QString& path);
    // "VERB target" of every request the fake saw, in order (its own /fake/ ones aside).
    QStringList requestsSeen();
    // What the event lines received, in order: binary messages as hex, texts as they came.
    QStringList binariesSeen() { return seenOf(QStringLiteral("binary")); }
    QStringList textsSeen() { return seenOf(QStringLiteral("text")); }
    // What the device's keyboard did, in order, from the event lines and the HID requests alike:
    // "+KeyA" pressed, "-KeyA" let go, "=text" printed.
    QStringList keyboardSeen();
    // POST /fake/lines/stream: how the later stream answers go (empty: kvmd's own stream).
    bool planStream(const QJsonObject& plan) { return tell(QStringLiteral("/fake/lines/stream"), plan); }
    // POST of a JSON object to a /fake/ path; true when the fake took it.
    bool tell(const QString& path, const QJsonObject& body);

private:
    QStringList seenOf(const QString& kind);
    QByteArray post(const QString& path, const QByteArray& body, const QByteArray& type);

    TestPeer peer;
    QString scheme = QStringLiteral("http");
    QByteArray pinned;
};

} // namespace zorv::test
