#include "support/redfish_fake.h"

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

void pokeRedfish(const TestPeer& peer, const QString& path)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(peer.url(QStringLiteral("https"), path)));
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete reply;
}

QStringList seenByRedfish(const TestPeer& peer)
{
    QStringList all = seenBy(peer, QStringLiteral("https"));
    all.removeIf([](const QString& line) { return line.startsWith(u"GET /control/"); });
    return all;
}

} // namespace zorv::test
