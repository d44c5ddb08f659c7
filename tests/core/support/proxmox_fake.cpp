#include "proxmox_fake.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

namespace zorv::test {

namespace {

// The reply's status and body once it ended (30 s at most); the made certificate is taken as
// it comes, since these are the test's own words to the fake.
std::pair<int, QByteArray> finished(QNetworkReply* reply)
{
    reply->ignoreSslErrors();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return {status, body};
}

QNetworkAccessManager& network()
{
    static QNetworkAccessManager* const manager = new QNetworkAccessManager;
    return *manager;
}

} // namespace

bool ProxmoxFake::start(const QString& certificate)
{
    pinned = certificatePin(certificate);
    return startWithCertificate(peer, QStringLiteral("proxmox/proxmox_peer.py"), certificate, 0, releaseArguments());
}

QStringList ProxmoxFake::releaseArguments() const
{
    QStringList arguments;
    if (!version.isEmpty())
        arguments << QStringLiteral("--version") << version;
    if (moreGuests > 0)
        arguments << QStringLiteral("--guests") << QString::number(moreGuests);
    return arguments;
}

bool ProxmoxFake::startWithConsole(int vncPort, const QString& password, const QString& certificate)
{
    // The password goes in a file, never on a command line.
    QFile file(folder.filePath(QStringLiteral("vnc-password")));
    if (!file.open(QIODevice::WriteOnly) || file.write(password.toUtf8() + '\n') < 0)
        return false;
    file.close();
    pinned = certificatePin(certificate);
    return startWithCertificate(peer, QStringLiteral("proxmox/proxmox_peer.py"), certificate, 0,
                                QStringList{QStringLiteral("--vnc-port"), QString::number(vncPort),
                                            QStringLiteral("--vnc-password-file"), file.fileName()}
                                    + releaseArguments());
}

QJsonObject ProxmoxFake::ask(const QString& what)
{
    const auto [status, body] = finished(network().get(QNetworkRequest(peer.url(QStringLiteral("https"), u"/fake/"_qs + what))));
    return QJsonDocument::fromJson(body).object();
}

QList<QPair<QString, QString>> ProxmoxFake::requestsSeen()
{
    const auto [status, body] = finished(network().get(QNetworkRequest(peer.url(QStringLiteral("https"), u"/fake/seen"_qs))));
    QList<QPair<QString, QString>> seen;
    for (const QJsonValue& one : QJsonDocument::fromJson(body).object().value("requests").toArray())
        seen.append({one["request"].toString(), one["token"].toString()});
    return seen;
}

bool ProxmoxFake::tell(const QString& what, const QJsonObject& body)
{
    QNetworkRequest request(peer.url(QStringLiteral("https"), u"/fake/"_qs + what));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return finished(network().post(request, QJsonDocument(body).toJson())).first == 200;
}

} // namespace zorv::test
