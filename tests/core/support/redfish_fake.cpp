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
    QNetworkReply* reply = fakeNetwork().get(QNetworkRequest(peer.url(QStringLiteral("https"), path)));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    const bool fine = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    const QByteArray body = fakeReplyBody(reply);
    return fine ? body : QByteArray();
}

QStringList linesOf(const TestPeer& peer, const QString& path)
{
    QStringList lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(getOf(peer, path)).array())
        lines << line.toString();
    return lines;
}

} // namespace

void pokeRedfish(const TestPeer& peer, const QString& path)
{
    QVERIFY2(!getOf(peer, path).isEmpty(), qPrintable(path));
}

QStringList sentToRedfish(const TestPeer& peer)
{
    return linesOf(peer, QStringLiteral("/control/sent"));
}

QStringList tagsSentToRedfish(const TestPeer& peer)
{
    return linesOf(peer, QStringLiteral("/control/tags"));
}

QStringList seenByRedfish(const TestPeer& peer)
{
    QStringList all = seenBy(peer, QStringLiteral("https"));
    all.removeIf([](const QString& line) { return line.startsWith(u"GET /control/"); });
    return all;
}

RedfishSession signInToRedfish(const TestPeer& peer)
{
    QNetworkRequest request(peer.url(QStringLiteral("https"), QStringLiteral("/redfish/v1/SessionService/Sessions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = fakeNetwork().post(request, QByteArray(R"({"UserName":"admin","Password":"test"})"));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
    RedfishSession session{reply->rawHeader("X-Auth-Token"), QString::fromLatin1(reply->rawHeader("Location"))};
    fakeReplyBody(reply);
    return session;
}

} // namespace zorv::test
