#include "core/net/network_share.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <memory>
#include <optional>
#include <set>

using zorv::core::NetworkShare;

namespace {

// A request to a line of its own: a loopback port nobody answers on, so the reply ends
// refused at once and stays until deleted.
QNetworkRequest to(int port, const QString& scheme = QStringLiteral("http"))
{
    return QNetworkRequest(QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(port)));
}

struct Gone {
    void operator()(QNetworkReply* reply) const { delete reply; }
};
using Held = std::unique_ptr<QNetworkReply, Gone>;

} // namespace

class NetworkShareTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLineCarriesOneTrustPerManager()
    {
        NetworkShare share;
        const Held pinned(share.get(to(9), NetworkShare::pinTrust("a")));
        const Held samePin(share.get(to(9), NetworkShare::pinTrust("a")));
        QCOMPARE(samePin->manager(), pinned->manager());
        const Held written(share.send(to(9), "POST", nullptr, NetworkShare::pinTrust("a")));
        QCOMPARE(written->manager(), pinned->manager());

        std::set<QNetworkAccessManager*> carriers{pinned->manager()};
        std::vector<Held> others;
        for (const QByteArray& trust : {NetworkShare::pinTrust("b"), NetworkShare::systemTrust(u"device"_qs),
                 NetworkShare::systemTrust(u"other"_qs), NetworkShare::anyTrust(), NetworkShare::plainTrust()}) {
            others.emplace_back(share.get(to(9), trust));
            QVERIFY2(carriers.insert(others.back()->manager()).second, trust.constData());
        }
        // The same port under HTTPS is another line: one that the least busy manager takes.
        const Held overTls(share.get(to(9, QStringLiteral("https")), NetworkShare::pinTrust("b")));
        QCOMPARE(overTls->manager(), pinned->manager());
    }

    void aManagerCarriesAFewDozenLines()
    {
        NetworkShare share;
        std::vector<Held> replies;
        const int lines = 3 * NetworkShare::linesPerManager + 5;
        for (int port = 20; port < 20 + lines; ++port)
            replies.emplace_back(share.get(to(port), NetworkShare::plainTrust()));
        QCOMPARE(share.managers(), 4);
        for (int manager = 0; manager < 3; ++manager)
            QCOMPARE(share.linesOf(manager), NetworkShare::linesPerManager);
        QCOMPARE(share.linesOf(3), 5);
    }

    // A manager may have kept a connection of a line for two minutes after its last request:
    // until then another trust keeps off that line there.
    void aTrustIsForgottenOnlyLongAfterItsLastReply()
    {
        qint64 now = 0;
        NetworkShare share([&now] { return now; });
        Held first(share.get(to(9), NetworkShare::pinTrust("a")));
        QNetworkAccessManager* firstCarrier = first->manager();
        now += 3600000;
        const Held second(share.get(to(9), NetworkShare::pinTrust("b")));
        QVERIFY(second->manager() != firstCarrier); // a reply of the first still lives

        first.reset();
        now += 100000;
        const Held third(share.get(to(9), NetworkShare::pinTrust("c")));
        QVERIFY(third->manager() != firstCarrier);
        QVERIFY(third->manager() != second->manager());

        now += 50001;
        const Held fourth(share.get(to(9), NetworkShare::pinTrust("d")));
        QCOMPARE(fourth->manager(), firstCarrier);
        const Held again(share.get(to(9), NetworkShare::pinTrust("a")));
        QVERIFY(again->manager() != firstCarrier);
    }

    // The managers stay between the requests of the users that hold the share, and end (with
    // their kept connections, so the lines' trusts go too) once no hold and no reply is left.
    void managersEndWithTheirLastUse()
    {
        NetworkShare share;
        std::optional<NetworkShare::Hold> hold = share.hold();
        Held reply((*hold)->get(to(9), NetworkShare::pinTrust("a")));
        const QPointer<QNetworkAccessManager> carrier = reply->manager();
        reply.reset();
        QCoreApplication::processEvents();
        QCOMPARE(share.managers(), 1);

        // A user let go once another took hold: nothing ends.
        hold = share.hold();
        QCoreApplication::processEvents();
        QCOMPARE(share.managers(), 1);

        // A reply outlives the last hold: the manager stays until it goes.
        Held last((*hold)->get(to(9), NetworkShare::pinTrust("a")));
        QCOMPARE(last->manager(), carrier.data());
        hold.reset();
        QCoreApplication::processEvents();
        QCOMPARE(share.managers(), 1);
        last.reset();
        QTRY_COMPARE(share.managers(), 0);
        QTRY_VERIFY(carrier.isNull());

        // A request with no hold at all keeps its manager for its own life.
        Held lone(share.get(to(9), NetworkShare::pinTrust("b")));
        QCOMPARE(share.managers(), 1);
        QCOMPARE(share.linesOf(0), 1);
        lone.reset();
        QTRY_COMPARE(share.managers(), 0);
    }

    // A refused certificate is told to the requests of its own line and trust only, until a
    // connection of that line and trust is let in.
    void aRefusalHoldsForItsLineAndTrust()
    {
        NetworkShare share;
        const QUrl line(QStringLiteral("https://device.lan:8443/api/one"));
        const QByteArray pin = NetworkShare::pinTrust("a");
        share.noteRefusal(line, pin, {zorv::core::Verdict::Mismatch, "shown"});
        const auto told = share.refusalOn(QUrl(QStringLiteral("HTTPS://Device.lan:8443/other?x=1")), pin);
        QVERIFY(told);
        QCOMPARE(told->verdict, zorv::core::Verdict::Mismatch);
        QCOMPARE(told->digest, QByteArray("shown"));
        QVERIFY(!share.refusalOn(line, NetworkShare::pinTrust("b")));
        QVERIFY(!share.refusalOn(line, NetworkShare::systemTrust(u"device.lan"_qs)));
        QVERIFY(!share.refusalOn(QUrl(QStringLiteral("https://device.lan/api/one")), pin));
        QVERIFY(!share.refusalOn(QUrl(QStringLiteral("https://other.lan:8443/api/one")), pin));
        share.noteLetIn(line, pin);
        QVERIFY(!share.refusalOn(line, pin));
    }
};

QTEST_GUILESS_MAIN(NetworkShareTest)
#include "tst_network_share.moc"
