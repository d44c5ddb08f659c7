#include "update_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zorv::test {

bool UpdateFake::start(int port, const QString& certificate, const QString& key)
{
    if (certificate.isEmpty())
        return startWithCertificate(peer, QStringLiteral("updates/update_peer.py"), QStringLiteral("by-root"), port);
    return peer.start(QStringLiteral("updates/update_peer.py"),
                      {u"--cert"_qs, certificate, u"--key"_qs, key, u"--port"_qs, QString::number(port)});
}

bool UpdateFake::tell(const QString& what, const QByteArray& json)
{
    QNetworkRequest request(url(u"/fake/"_qs + what));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return fakeReplyBody(fakeNetwork().post(request, json)).contains("\"ok\"");
}

bool UpdateFake::publish(const QString& name, const QByteArray& document)
{
    return tell(u"publish"_qs,
                QJsonDocument(QJsonObject{{"name", name}, {"document", QString::fromLatin1(document.toBase64())}})
                    .toJson());
}

bool UpdateFake::feedAnswers(const QString& name, const QString& how)
{
    return tell(u"feed"_qs, QJsonDocument(QJsonObject{{"name", name}, {"how", how}}).toJson());
}

bool UpdateFake::serve(const QString& path, const QByteArray& bytes, const QString& how, qint64 length)
{
    return tell(u"file"_qs, QJsonDocument(QJsonObject{{"path", path},
                                                      {"bytes", QString::fromLatin1(bytes.toBase64())},
                                                      {"how", how},
                                                      {"length", length}})
                                .toJson());
}

QStringList UpdateFake::seen()
{
    const QByteArray body = fakeReplyBody(fakeNetwork().get(QNetworkRequest(url(u"/fake/seen"_qs))));
    QStringList requests;
    for (const QJsonValue& one : QJsonDocument::fromJson(body).object().value("requests").toArray())
        requests.append(one.toString());
    return requests;
}

QNetworkReply* PortRoute::createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoing)
{
    QNetworkRequest routed(request);
    QUrl address = request.url();
    if (address.port(443) == 443) {
        address.setPort(port);
        routed.setUrl(address);
    }
    return QNetworkAccessManager::createRequest(operation, routed, outgoing);
}

} // namespace zorv::test
