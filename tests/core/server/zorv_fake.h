#pragma once

// The fake Zorv server of tests/peers/zorv_server as the server client's tests use it: started
// over HTTP or HTTPS with a made certificate, told how to misbehave, and asked what it saw.
#include "support/test_peer.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>

namespace zorv::test {

class ZorvFake {
public:
    // certificate: a pair of makeCertificates ("self-plain", ...), or empty for plain HTTP.
    bool start(const QString& certificate = {}, const QStringList& more = {})
    {
        QStringList arguments = more;
        if (!certificate.isEmpty()) {
            arguments << QStringLiteral("--cert") << certificatePath(certificate + u".pem") << QStringLiteral("--key")
                      << certificatePath(certificate + u".key");
            scheme = QStringLiteral("https");
        }
        return peer.start(QStringLiteral("zorv_server/zorv_server.py"), arguments);
    }
    QString trouble() const { return peer.trouble(); }
    // What the user would type: "https://127.0.0.1:port" or "http://127.0.0.1:port".
    QString address() const { return peer.url(scheme).toString(); }
    QString authority() const { return peer.url(scheme).authority(); }

    static QByteArray digestOf(const QString& certificate)
    {
        return QSslCertificate::fromPath(certificatePath(certificate + u".pem"))
            .value(0)
            .digest(QCryptographicHash::Sha256);
    }

    // Every request the fake saw, in order.
    QJsonArray requests() { return read(QStringLiteral("/fake/seen")).value(u"requests").toArray(); }
    // "VERB /path" of each.
    QStringList seen()
    {
        QStringList lines;
        for (const QJsonValue& one : requests())
            lines << one[u"verb"].toString() + u' ' + one[u"path"].toString();
        return lines;
    }
    int count(const QString& line) { return int(seen().count(line)); }
    void clear() { tell(QStringLiteral("/fake/clear"), {}); }
    // The next `times` requests of the path misbehave as told.
    void plan(const QString& path, QJsonObject how, int times = 1)
    {
        how.insert(u"path", path);
        how.insert(u"times", times);
        tell(QStringLiteral("/fake/plan"), how);
    }
    void showCertificate(const QString& certificate)
    {
        tell(QStringLiteral("/fake/cert"), {{"cert", certificatePath(certificate + u".pem")},
                                            {"key", certificatePath(certificate + u".key")}});
    }
    // The media side of a machine: what it holds, the uploads it received and the changes asked.
    QJsonObject media(const QString& id) { return read(QStringLiteral("/fake/media/") + id); }
    void setMedia(const QString& id, const QJsonObject& set)
    {
        tell(QStringLiteral("/fake/media"), {{"id", id}, {"set", set}});
    }
    // What the live side saw: "texts", "pings", "tickets", "lines" (lines past the hello) and
    // "open" (the lines open now, by machine id).
    QJsonObject liveSeen() { return read(QStringLiteral("/fake/live/seen")); }
    // Every byte of body the endless answers wrote so far.
    qint64 endlessSent() { return read(QStringLiteral("/fake/sent")).value(u"bytes").toInteger(); }
    bool tell(const QString& path, const QJsonObject& body)
    {
        QNetworkRequest request(peer.url(scheme, path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return !bodyOf(network().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact))).isNull();
    }

private:
    QJsonObject read(const QString& path)
    {
        return QJsonDocument::fromJson(bodyOf(network().get(QNetworkRequest(peer.url(scheme, path))))).object();
    }
    // Waits for the reply; the fake's made certificate is taken as it comes.
    static QByteArray bodyOf(QNetworkReply* reply)
    {
        reply->ignoreSslErrors();
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->deleteLater();
        return body;
    }
    static QNetworkAccessManager& network()
    {
        static QNetworkAccessManager* const manager = new QNetworkAccessManager;
        return *manager;
    }

    TestPeer peer;
    QString scheme = QStringLiteral("http");
};

} // namespace zorv::test
