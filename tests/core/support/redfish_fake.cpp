#include "support/redfish_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace zorv::test {

bool startRedfish(TestPeer& peer, const QString& uuid, const QStringList& more)
{
    return peer.start(QStringLiteral("bmc/redfish_peer.py"),
        QStringList{QStringLiteral("--cert"), certificatePath(QStringLiteral("self-plain.pem")), QStringLiteral("--key"),
                    certificatePath(QStringLiteral("self-plain.key")), QStringLiteral("--uuid"), uuid} + more);
}

namespace {

// The body of a GET of one of the peer's test paths; empty when it was not answered 200.
QByteArray getOf(const TestPeer& peer, const QString& path)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(peer.url(QStringLiteral("https"), path)));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    const QByteArray body = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

} // namespace

void pokeRedfish(const TestPeer& peer, const QString& path)
{
    QVERIFY2(!getOf(peer, path).isEmpty(), qPrintable(path));
}

QStringList sentToRedfish(const TestPeer& peer)
{
    QStringList sent;
    for (const QJsonValue& line : QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/sent"))).array())
        sent << line.toString();
    return sent;
}

int webSessionsOfRedfish(const TestPeer& peer)
{
    return QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/web"))).object().value("sessions").toInt(-1);
}

QStringList consolesOfRedfish(const TestPeer& peer)
{
    QStringList carried;
    for (const QJsonValue& path : QJsonDocument::fromJson(getOf(peer, QStringLiteral("/control/web"))).object().value("consoles").toArray())
        carried << path.toString();
    return carried;
}

QStringList seenByRedfish(const TestPeer& peer)
{
    QStringList all = seenBy(peer, QStringLiteral("https"));
    all.removeIf([](const QString& line) { return line.startsWith(u"GET /control/"); });
    return all;
}

} // namespace zorv::test
