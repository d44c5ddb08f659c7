#pragma once

#include "base/result.h"
#include "core/wall/driver_paces.h"
#include "byte_pattern.h"
#include "test_peer.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace zorv::core {
class KvmdDevice;
}

namespace zorv::test {

// The fake kvmd with its drive (tests/peers/kvmd/kvmd_msd.py), a KvmdDevice signed in to
// it with short media paces, and the fake's commands.
class KvmdMediaRig {
public:
    KvmdMediaRig();
    ~KvmdMediaRig();

    // Starts the fake and makes the device; false (with the peer's words) when it did not come up.
    // Over HTTPS with a made certificate's name ("self-plain"), which the device has pinned.
    bool start(const QString& certificate = {});
    QString trouble() const { return peer.trouble(); }
    core::KvmdDevice& device() { return *made; }
    // The device's address as the remembered digests know it.
    QString deviceText() const;

    // A command of the fake's drive (POST /fake/msd), or what it holds (GET) when empty.
    QJsonObject fake(const QJsonObject& command = {});
    void set(const QJsonObject& change) { fake({{"set", change}}); }
    // The next requests of a path get this answer instead of the device's own (/fake/answer).
    void told(const QJsonObject& answer);
    // Another command of the fake (a GET when the command is empty).
    QJsonObject exchange(const QString& path, const QJsonObject& command);
    QJsonObject state() { return fake().value("state").toObject(); }
    QJsonObject images();
    // The drive requests that reached the fake's drive, "VERB path?query" as sent.
    QStringList log();
    // Of them, the POSTs, without the verb.
    QStringList changes();
    // Every request the fake saw, "VERB path?query" (/fake/seen).
    QStringList requests();

    // A file of these bytes in a folder of the rig's own.
    QString fileOf(const QByteArray& bytes);
    // The file read ahead as the program opens it: a change while it is read fails the read.
    std::unique_ptr<QIODevice> opened(const QString& path);

    core::KvmdPace paces;

private:
    TestPeer peer;
    QString scheme = QStringLiteral("http");
    QNetworkAccessManager control;
    QTemporaryDir folder;
    int files = 0;
    std::unique_ptr<core::KvmdDevice> made;
};

// Runs the event loop until the condition holds (looked at every millisecond); false when a
// minute passed first.
bool waitUntil(const std::function<bool()>& condition);

// Waits (up to a minute) for the one answer of an operation; "test:no_answer" when none came.
// An answer given before the call returned fails the test program.
template <typename T>
base::Result<T> awaited(const std::function<void(std::function<void(base::Result<T>)>)>& start)
{
    std::optional<base::Result<T>> got;
    bool returned = false;
    start([&](base::Result<T> result) {
        if (!returned)
            qFatal("an answer came before the call returned");
        got = std::move(result);
    });
    returned = true;
    if (!waitUntil([&] { return got.has_value(); }))
        return base::Error("test:no_answer", "no answer came");
    return std::move(*got);
}


} // namespace zorv::test
