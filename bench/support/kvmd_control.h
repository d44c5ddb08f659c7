// A request to the fake kvmd's own API from a benchmark's side (removing an image, setting the
// drive up), signed in by its "auth_token" cookie when it has one; the answer's body, read to
// its end on a loop of its own.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace zorv::bench {

inline QByteArray postToKvmd(QNetworkAccessManager& control, const QUrl& base, const QByteArray& token,
                             const QString& path, const QByteArray& body, const QByteArray& type)
{
    QUrl at = base;
    at.setPath(path.section(u'?', 0, 0));
    at.setQuery(path.section(u'?', 1));
    QNetworkRequest request(at);
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    if (!token.isEmpty())
        request.setRawHeader("Cookie", "auth_token=" + token);
    QNetworkReply* reply = control.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

} // namespace zorv::bench
