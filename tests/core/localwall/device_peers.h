#pragma once

#include "support/test_peer.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>

#include <memory>

namespace zorv::test {

// A fake device of tests/peers/ that records every request it gets ("/log"): the JetKVM and
// Redfish fakes and the probe peer, over HTTP or over HTTPS with a made certificate.
class DevicePeer {
public:
    // `certificate` names a made pair ("self-plain") or is empty for plain HTTP.
    bool start(const QString& script, const QString& certificate = {}, QStringList more = {})
    {
        scheme = QStringLiteral("http");
        pinned.clear();
        if (!certificate.isEmpty()) {
            const QString pem = certificatePath(certificate + u".pem");
            more << QStringLiteral("--cert") << pem << QStringLiteral("--key") << certificatePath(certificate + u".key");
            scheme = QStringLiteral("https");
            pinned = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
        }
        return peer.start(script, more);
    }
    QString trouble() const { return peer.trouble(); }
    QUrl address() const { return peer.url(scheme); }
    QString written() const { return address().toString(QUrl::FullyEncoded); }
    int port() const { return peer.port(); }
    QByteArray pin() const { return pinned; }

    // "VERB target" of every request so far, in order.
    QStringList log()
    {
        static QNetworkAccessManager* const network = new QNetworkAccessManager;
        QNetworkReply* reply = network->get(QNetworkRequest(peer.url(scheme, QStringLiteral("/log"))));
        reply->ignoreSslErrors();
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        QStringList seen;
        for (const QJsonValue& entry : QJsonDocument::fromJson(reply->readAll()).array())
            seen << entry.toString();
        reply->deleteLater();
        return seen;
    }

private:
    TestPeer peer;
    QString scheme = QStringLiteral("http");
    QByteArray pinned;
};

// The three questions of the address probe; nothing else reaches a device before it is checked.
inline bool onlyProbed(const QStringList& log)
{
    for (const QString& entry : log) {
        if (entry != u"GET /api/auth/check" && entry != u"GET /device/status" && entry != u"GET /redfish/v1/")
            return false;
    }
    return true;
}

} // namespace zorv::test
