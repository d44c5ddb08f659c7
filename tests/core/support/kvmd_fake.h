#pragma once

#include "test_peer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace zorv::test {

// The fake kvmd of tests/peers/kvmd over plain HTTP, with the calls the line tests make of
// it: a sign-in of its own, what it recorded, and the plan of its picture stream.
class KvmdFake {
public:
    // False (with the reason in trouble()) when the fake did not come up.
    bool start(const QStringList& arguments = {});
    QString trouble() const { return peer.trouble(); }
    QUrl url() const { return peer.url(QStringLiteral("http")); }

    // A fresh session token (empty when the login failed).
    QByteArray signIn();
    // GET of a /fake/ path as JSON (empty when it failed).
    QJsonObject read(const QString& path);
    // What the event lines received, in order: binary messages as hex, texts as they came.
    QStringList binariesSeen() { return seenOf(QStringLiteral("binary")); }
    QStringList textsSeen() { return seenOf(QStringLiteral("text")); }
    // POST /fake/lines/stream: how the later stream answers go (empty: kvmd's own stream).
    bool planStream(const QJsonObject& plan) { return tell(QStringLiteral("/fake/lines/stream"), plan); }
    // POST of a JSON object to a /fake/ path; true when the fake took it.
    bool tell(const QString& path, const QJsonObject& body);

private:
    QStringList seenOf(const QString& kind);
    QByteArray post(const QString& path, const QByteArray& body, const QByteArray& type);

    TestPeer peer;
};

} // namespace zorv::test
