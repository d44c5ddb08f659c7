#include "kvmd_fake.h"

#include <QEventLoop>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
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
    // kvmd 4.x gives the token only as the cookie; the Comet in its answer too.
    QNetworkRequest request(peer.url(scheme, QStringLiteral("/api/auth/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = fakeNetwork().post(request, QByteArrayLiteral("user=admin&passwd=test"));
    QByteArray token;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &token] {
        for (const QNetworkCookie& cookie :
             reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>()) {
            if (cookie.name() == "auth_token")
                token = cookie.value();
        }
    });
    fakeReplyBody(reply);
    return token;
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
