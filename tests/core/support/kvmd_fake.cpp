#include "kvmd_fake.h"

#include <QEventLoop>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

namespace zorv::test {

bool KvmdFake::start(const QString& certificate, const QStringList& more)
{
    QStringList arguments = more;
    if (!certificate.isEmpty()) {
        const QString pem = certificatePath(certificate + u".pem");
        arguments << QStringLiteral("--cert") << pem << QStringLiteral("--key") << certificatePath(certificate + u".key");
        scheme = QStringLiteral("https");
        pinned = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
    }
    return peer.start(QStringLiteral("kvmd/kvmd_peer.py"), arguments);
}

QByteArray KvmdFake::post(const QString& path, const QByteArray& body, const QByteArray& type)
{
    QNetworkRequest request(peer.url(scheme, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    return fakeReplyBody(fakeNetwork().post(request, body));
}

QByteArray KvmdFake::signIn()
{
    const QByteArray answer =
        post(QStringLiteral("/api/auth/login"), "user=admin&passwd=test", "application/x-www-form-urlencoded");
    return QJsonDocument::fromJson(answer).object().value("result").toObject().value("token").toString().toLatin1();
}

QJsonObject KvmdFake::read(const QString& path)
{
    return QJsonDocument::fromJson(fakeReplyBody(fakeNetwork().get(QNetworkRequest(peer.url(scheme, path)))))
        .object();
}

QStringList KvmdFake::requestsSeen()
{
    QStringList requests;
    for (const QJsonValue& request : read(QStringLiteral("/fake/seen")).value("requests").toArray())
        requests << request.toString();
    return requests;
}

QStringList KvmdFake::seenOf(const QString& kind)
{
    QStringList seen;
    for (const QJsonValue& message : read(QStringLiteral("/fake/seen")).value("ws").toArray())
        if (message.toObject().contains(kind))
            seen << message.toObject().value(kind).toString();
    return seen;
}

QStringList KvmdFake::keyboardSeen()
{
    QStringList seen;
    for (const QJsonValue& step : read(QStringLiteral("/fake/seen")).value("keyboard").toArray())
        seen << step.toString();
    return seen;
}

bool KvmdFake::tell(const QString& path, const QJsonObject& body)
{
    return QJsonDocument::fromJson(post(path, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json"))
        .isObject();
}

} // namespace zorv::test
