// The TLS sessions kept for a device's next connection, against an HTTPS peer that changes its
// certificate under them with its ticket keys kept (one TLS context, the new certificate loaded
// into it), over TLS 1.2 and 1.3: a connection that resumes such a session shows no certificate,
// so a session must not outlive a refusal of the device's certificate, nor last long after the
// whole handshake it came from. And the kept sessions' own rules, where a refusal falls between
// a line's start and the session it hands back.
#include "core/net/device_asker.h"
#include "core/net/device_line.h"
#include "core/net/tls_sessions.h"
#include "core/net/wiped_asker.h"
#include "support/test_peer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using zorv::base::Result;
using zorv::core::DeviceAsker;
using zorv::core::DeviceLine;
using zorv::core::WipedAsker;
namespace tls = zorv::core::tls;
using namespace zorv::test;

namespace {

const DeviceAsker::Way asHeader{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")};
using Reply = DeviceAsker::Reply;

// The answer to a GET with a token, as the guest's requests carry one; "none" when none came.
Result<Reply> answerTo(WipedAsker& asker, const QString& path)
{
    DeviceAsker::Ask ask;
    ask.path = path;
    ask.limit = 65536;
    auto told = std::make_shared<std::optional<Result<Reply>>>();
    asker.send(ask, "PVEAPIToken=wall@pve!zorv=secret", [told](Result<Reply> reply, bool) { told->emplace(std::move(reply)); });
    (void)QTest::qWaitFor([&] { return told->has_value(); }, 30000);
    return told->value_or(zorv::base::Error("none", "no answer came"));
}

// Whether the echo's connection resumed a session (false, and a warning, when the request failed).
bool resumed(const Result<Reply>& told)
{
    if (!told)
        qWarning("the request failed: %s", told.error().code.c_str());
    return told && QJsonDocument::fromJson(told->body).object().value(u"resumed").toBool();
}

QString codeOf(const Result<Reply>& told)
{
    return told ? QStringLiteral("answered") : QString::fromStdString(told.error().code);
}

// The peer now shows its next certificate, its ticket keys kept.
bool changeCertificate(const TestPeer& peer)
{
    return fakeReplyBody(fakeNetwork().get(QNetworkRequest(peer.url(QStringLiteral("https"), QStringLiteral("/next-certificate")))))
        == "changed";
}

// A line that makes a whole handshake of its own, as the console's does; how it ended.
DeviceLine::End wholeHandshakeTo(const DeviceAsker::Where& where)
{
    DeviceLine::Road road;
    road.url = where.address;
    road.pinned = where.pinned;
    road.pinnedDigest = where.pin;
    road.noCredential = true;
    DeviceLine::Limits limits;
    limits.openMs = 20000;
    limits.outgoingRoom = 1 << 20;
    limits.closeWaitMs = 1000;
    limits.sendTimeoutMs = 10000;
    limits.largestMessage = 65536;
    limits.bytesPerSecond = 1 << 20;
    limits.messagesPerSecond = 1000;
    DeviceLine line(road, limits);
    line.plainBytes();
    QSignalSpy ended(&line, &DeviceLine::ended);
    QSignalSpy letIn(&line, &DeviceLine::letIn);
    line.open();
    (void)QTest::qWaitFor([&] { return !ended.isEmpty() || !letIn.isEmpty(); }, 30000);
    return ended.isEmpty() ? DeviceLine::End::Fell : ended.at(0).at(0).value<DeviceLine::End>();
}

// The same asked by the network stack's road (a request whose reply its caller watches goes
// there), which makes a whole handshake of its own.
Result<Reply> askedByTheNetworkStack(const DeviceAsker::Where& where)
{
    DeviceAsker asker(where, {10000, 20000, 10000}, asHeader);
    DeviceAsker::Ask ask;
    ask.path = QStringLiteral("/echo/asker");
    ask.limit = 65536;
    ask.onReply = [](QNetworkReply*) {};
    std::optional<Result<Reply>> told;
    asker.send(ask, {}, [&told](Result<Reply> reply) { told.emplace(std::move(reply)); });
    (void)QTest::qWaitFor([&] { return told.has_value(); }, 30000);
    return told.value_or(zorv::base::Error("none", "no answer came"));
}

// Every ask sent at once by a device asker, its session cookie in each; the answers in order.
QList<Result<Reply>> answersTo(DeviceAsker& asker, const QList<DeviceAsker::Ask>& asks)
{
    auto told = std::make_shared<QList<std::optional<Result<Reply>>>>(asks.size());
    for (qsizetype i = 0; i < asks.size(); ++i)
        asker.send(asks.at(i), "a-session-cookie", [told, i](Result<Reply> reply) { (*told)[i].emplace(std::move(reply)); });
    (void)QTest::qWaitFor([&] { return std::all_of(told->cbegin(), told->cend(), [](const auto& one) { return one.has_value(); }); },
                          30000);
    QList<Result<Reply>> answers;
    for (const auto& one : *told)
        answers << one.value_or(zorv::base::Error("none", "no answer came"));
    return answers;
}

// GETs of the peer's echo at once, tagged; with a write among them where `write` is set.
QList<DeviceAsker::Ask> looksAt(const QString& tag, int count, bool write = false)
{
    QList<DeviceAsker::Ask> asks;
    for (int i = 0; i < count; ++i) {
        DeviceAsker::Ask ask;
        ask.path = QStringLiteral("/echo/%1-%2").arg(tag).arg(i);
        ask.limit = 65536;
        asks << ask;
    }
    if (write) {
        DeviceAsker::Ask ask;
        ask.verb = "POST";
        ask.path = QStringLiteral("/echo/%1-write").arg(tag);
        ask.body = "user=admin&passwd=not-to-be-heard";
        ask.type = "application/x-www-form-urlencoded";
        ask.limit = 65536;
        asks << ask;
    }
    return asks;
}

// A peer pinned to "self" that changes to "by-root" when told, with only that TLS version.
bool startChangingPeer(TestPeer& peer, const QString& version)
{
    return startHttpsPeer(peer, QStringLiteral("self"),
                          {QStringLiteral("--tls"), version, QStringLiteral("--next-cert"),
                           certificatePath(QStringLiteral("by-root.pem")), QStringLiteral("--next-key"),
                           certificatePath(QStringLiteral("by-root.key"))});
}

// Such a peer and a guest's asker of it, on clocks of the test's own (the sessions' and the
// pool's), its first request made with a whole handshake.
struct OnClocks {
    TestPeer peer;
    qint64 sessionNow = 5000;
    qint64 now = 1000;
    std::unique_ptr<WipedAsker> asker;

    // Empty when it came up.
    QString start(const QString& tls)
    {
        if (!startChangingPeer(peer, tls))
            return peer.trouble();
        tls::useClock([this] { return sessionNow; });
        asker = std::make_unique<WipedAsker>(where(), DeviceAsker::Paces{10000, 20000, 10000}, asHeader, 1);
        asker->useClock([this] { return now; });
        return resumed(answerTo(*asker, QStringLiteral("/echo/whole"))) ? QStringLiteral("the first resumed") : QString();
    }
    DeviceAsker::Where where() const { return {peer.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))}; }
};

} // namespace

class TestTlsSessions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!certificateFolder().isEmpty(), "the openssl command made no certificates"); }
    void cleanup() { tls::useClock({}); }

    // The peer's certificate changes under a kept session; a connection of its own is refused
    // for it (the console's line, say, or a request of the network stack's). From then on none
    // of the guest's requests goes to the peer: not on the connection kept open since before,
    // which resumed the session, nor on a new one resuming it; each is refused for the
    // certificate before anything is sent.
    void aRefusalEndsTheKeptSession_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("byLine"); // else by a device asker's request on the network stack's road
        for (const char* version : {"1.2", "1.3"}) {
            QTest::addRow("TLS %s, refused on a line", version) << QString::fromLatin1(version) << true;
            QTest::addRow("TLS %s, refused on a request of the network stack's", version) << QString::fromLatin1(version) << false;
        }
    }
    void aRefusalEndsTheKeptSession()
    {
        QFETCH(QString, tls);
        QFETCH(bool, byLine);
        TestPeer peer;
        QVERIFY2(startChangingPeer(peer, tls), qPrintable(peer.trouble()));
        const DeviceAsker::Where where{peer.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))};
        WipedAsker asker(where, {10000, 20000, 10000}, asHeader, 1);
        qint64 now = 1000;
        asker.useClock([&now] { return now; });
        QVERIFY(!resumed(answerTo(asker, QStringLiteral("/echo/whole"))));
        now += WipedAsker::getReuseWithin; // on a connection of its own
        QVERIFY(resumed(answerTo(asker, QStringLiteral("/echo/resumed"))));

        QVERIFY(changeCertificate(peer));
        // Resumed, the changed certificate goes unseen: the session is what is judged.
        now += WipedAsker::getReuseWithin;
        QVERIFY(resumed(answerTo(asker, QStringLiteral("/echo/unseen"))));
        if (byLine)
            QCOMPARE(wholeHandshakeTo(where), DeviceLine::End::CertificateChanged);
        else
            QCOMPARE(codeOf(askedByTheNetworkStack(where)), QStringLiteral("cert_mismatch"));

        // The connection of the last one is open and idle for a moment only.
        const Result<Reply> onTheKept = answerTo(asker, QStringLiteral("/echo/kept"));
        QCOMPARE(codeOf(onTheKept), QStringLiteral("cert_mismatch"));
        QCOMPARE(asker.refusedDigest(), certificatePin(QStringLiteral("by-root")));
        now += WipedAsker::getReuseWithin;
        QCOMPARE(codeOf(answerTo(asker, QStringLiteral("/echo/new"))), QStringLiteral("cert_mismatch"));
        const QStringList seen = seenBy(peer, QStringLiteral("https"));
        QVERIFY2(seen.contains(u"GET /echo/unseen"_qs), qPrintable(seen.join(u", ")));
        QVERIFY2(!seen.contains(u"GET /echo/kept"_qs) && !seen.contains(u"GET /echo/new"_qs), qPrintable(seen.join(u", ")));
    }

    // A device asker's own connections resume the session a connection of the place was handed:
    // kept for its card's next looks or made anew beside them, they carry the peer's changed
    // certificate unseen, judged by the session's; once a connection of the place is refused for
    // it, none of the asker's requests goes to the peer, not on a connection kept since before,
    // nor on a new one, a write among them: each is refused before anything is sent.
    void aDeviceAskersConnectionsCarryNothingAfterARefusal_data() { addTlsRows(); }
    void aDeviceAskersConnectionsCarryNothingAfterARefusal()
    {
        QFETCH(QString, tls);
        TestPeer peer;
        QVERIFY2(startChangingPeer(peer, tls), qPrintable(peer.trouble()));
        const DeviceAsker::Where where{peer.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))};
        DeviceAsker asker(where, {10000, 20000, 10000}, QByteArrayLiteral("auth_token"));
        const auto resumedOf = [](const QList<Result<Reply>>& answers) {
            return int(std::count_if(answers.cbegin(), answers.cend(), [](const Result<Reply>& one) { return resumed(one); }));
        };
        const auto answeredOf = [](const QList<Result<Reply>>& answers) {
            return int(std::count_if(answers.cbegin(), answers.cend(), [](const Result<Reply>& one) { return one.ok(); }));
        };
        QList<Result<Reply>> answers = answersTo(asker, looksAt(u"first"_qs, 1));
        QCOMPARE(answeredOf(answers), 1);
        QCOMPARE(resumedOf(answers), 0);
        // One on the kept connection, two on new ones resuming its session, and a write on one
        // of its own.
        answers = answersTo(asker, looksAt(u"kept"_qs, 3, true));
        QCOMPARE(answeredOf(answers), 4);
        QCOMPARE(resumedOf(answers), 3);

        QVERIFY(changeCertificate(peer));
        // On the three kept connections (the first of them made its whole handshake before the
        // change) and a new one.
        answers = answersTo(asker, looksAt(u"unseen"_qs, 4));
        QCOMPARE(answeredOf(answers), 4);
        QCOMPARE(resumedOf(answers), 3);
        QCOMPARE(wholeHandshakeTo(where), DeviceLine::End::CertificateChanged);

        answers = answersTo(asker, looksAt(u"refused"_qs, 5, true));
        for (const Result<Reply>& one : answers)
            QCOMPARE(codeOf(one), QStringLiteral("cert_mismatch"));
        QCOMPARE(asker.refusedDigest(), certificatePin(QStringLiteral("by-root")));
        const QStringList seen = seenBy(peer, QStringLiteral("https"));
        QVERIFY2(seen.contains(u"GET /echo/unseen-3"_qs), qPrintable(seen.join(u", ")));
        for (const QString& one : seen)
            QVERIFY2(!one.contains(u"/echo/refused"), qPrintable(seen.join(u", ")));
    }

    // A card's six GETs at once, where no session of the device is on offer (its first round,
    // and again once the kept connections' whole handshake lies the bound in the past): one
    // connection makes a whole handshake, and the others wait for its answer to resume the
    // session it handed out.
    void aCardsRoundMakesOneWholeHandshake_data() { addTlsRows(); }
    void aCardsRoundMakesOneWholeHandshake()
    {
        QFETCH(QString, tls);
        TestPeer peer;
        QVERIFY2(startChangingPeer(peer, tls), qPrintable(peer.trouble()));
        qint64 sessionNow = 5000;
        tls::useClock([&sessionNow] { return sessionNow; });
        const DeviceAsker::Where where{peer.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))};
        DeviceAsker asker(where, {10000, 20000, 10000}, QByteArrayLiteral("auth_token"));
        QSet<int> seenPorts;
        for (int round = 0; round < 4; ++round) {
            if (round == 2)
                sessionNow += tls::resumedFor;
            const QList<Result<Reply>> answers = answersTo(asker, looksAt(QStringLiteral("round-%1").arg(round), 6));
            QSet<int> whole;
            QSet<int> fresh;
            for (const Result<Reply>& one : answers) {
                QVERIFY2(one.ok(), one.ok() ? "" : one.error().code.c_str());
                const QJsonObject echo = QJsonDocument::fromJson(one->body).object();
                const int port = echo.value(u"port").toInt();
                if (seenPorts.contains(port))
                    continue;
                fresh << port;
                if (!echo.value(u"resumed").toBool())
                    whole << port;
            }
            seenPorts += fresh;
            // New connections, of which one whole: the first, and once the others came anew, past
            // the bound, every kept connection let go (the first of the waiting ones goes on the
            // whole one when it was answered).
            const bool anew = round == 0 || round == 2;
            QCOMPARE(whole.size(), anew ? 1 : 0);
            if (anew)
                QCOMPARE(int(fresh.size()), 5);
        }
    }

    // A device asker's request whose new connection, offering the place's session, is let in
    // only after a connection of the place was refused for its certificate: nothing of it goes
    // on that connection, and it goes once more on a new one, which makes a whole handshake,
    // as it was asked: a write with its whole body.
    void aDeviceAskersRequestLetInAfterARefusalGoesAgainWhole_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<bool>("write");
        for (const char* version : {"1.2", "1.3"}) {
            QTest::addRow("TLS %s, a GET", version) << QString::fromLatin1(version) << false;
            QTest::addRow("TLS %s, a write", version) << QString::fromLatin1(version) << true;
        }
    }
    void aDeviceAskersRequestLetInAfterARefusalGoesAgainWhole()
    {
        QFETCH(QString, tls);
        QFETCH(bool, write);
        TestPeer peer;
        QVERIFY2(startChangingPeer(peer, tls), qPrintable(peer.trouble()));
        const DeviceAsker::Where where{peer.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))};
        DeviceAsker asker(where, {10000, 20000, 10000}, QByteArrayLiteral("auth_token"));
        // A session is kept, and the asker's one connection stays busy: the next goes on a new one.
        QVERIFY(answersTo(asker, looksAt(u"whole"_qs, 1)).at(0).ok());
        DeviceAsker::Ask held;
        held.path = QStringLiteral("/slow/1500");
        held.limit = 65536;
        std::optional<Result<Reply>> heldTold;
        asker.send(held, "a-session-cookie", [&heldTold](Result<Reply> reply) { heldTold.emplace(std::move(reply)); });
        const DeviceAsker::Ask asked = looksAt(u"offered"_qs, write ? 0 : 1, write).value(0);
        std::optional<Result<Reply>> told;
        asker.send(asked, "a-session-cookie", [&told](Result<Reply> reply) { told.emplace(std::move(reply)); });
        // Another line of the place is refused as this one is being made.
        tls::forgetPlace(tls::sessionPlace(where.address.host(), quint16(where.address.port()), true, where.pin));
        QVERIFY(QTest::qWaitFor([&] { return told.has_value() && heldTold.has_value(); }, 30000));
        QVERIFY2(told->ok(), told->ok() ? "" : told->error().code.c_str());
        const QJsonObject echo = QJsonDocument::fromJson((*told)->body).object();
        QVERIFY(!echo.value(u"resumed").toBool());
        QCOMPARE(echo.value(u"body").toString().toLatin1(), asked.body);
        QCOMPARE(int(seenBy(peer, QStringLiteral("https")).count(QString::fromLatin1(asked.verb) + u' ' + asked.path)), 1);
    }

    // With no connection refused, a session is resumed only so long after the whole handshake
    // it came from, however often it was resumed and handed back anew meanwhile: the first
    // connection after that makes a whole handshake and sees the changed certificate.
    void aSessionLastsOnlySoLongAfterItsWholeHandshake_data() { addTlsRows(); }
    void aSessionLastsOnlySoLongAfterItsWholeHandshake()
    {
        QFETCH(QString, tls);
        OnClocks on;
        const QString trouble = on.start(tls);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        for (const qint64 at : {tls::resumedFor / 2, tls::resumedFor - 1}) {
            on.sessionNow = 5000 + at;
            on.now += WipedAsker::getReuseWithin;
            QVERIFY(resumed(answerTo(*on.asker, QStringLiteral("/echo/resumed-%1").arg(at))));
        }

        QVERIFY(changeCertificate(on.peer));
        on.sessionNow = 5000 + tls::resumedFor;
        on.now += WipedAsker::getReuseWithin;
        QCOMPARE(codeOf(answerTo(*on.asker, QStringLiteral("/echo/late"))), QStringLiteral("cert_mismatch"));
        QVERIFY(!seenBy(on.peer, QStringLiteral("https")).contains(u"GET /echo/late"_qs));
    }

    // A connection that resumed the session 30 s after its whole handshake, kept busy after the
    // peer's certificate changed: it carries requests only until that whole handshake is the
    // bound in the past; the request then goes on a new connection, which makes a whole
    // handshake and is refused for the certificate before anything is sent, as is every one
    // after it.
    void aKeptConnectionCarriesNothingPastTheBound_data() { addTlsRows(); }
    void aKeptConnectionCarriesNothingPastTheBound()
    {
        QFETCH(QString, tls);
        OnClocks on;
        const QString trouble = on.start(tls);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        on.sessionNow += 30000;
        on.now += WipedAsker::getReuseWithin; // on a connection of its own, which resumes
        QVERIFY(resumed(answerTo(*on.asker, QStringLiteral("/echo/resumed"))));
        QVERIFY(changeCertificate(on.peer));
        QStringList late;
        for (qint64 age = 40000; age <= 170000; age += 10000) {
            on.sessionNow = 5000 + age;
            on.now += 1000; // the connection is kept for the next
            const QString path = QStringLiteral("/echo/busy-%1").arg(age / 1000);
            const Result<Reply> told = answerTo(*on.asker, path);
            if (age < tls::resumedFor) {
                QVERIFY2(resumed(told), qPrintable(path));
            } else {
                QCOMPARE(codeOf(told), QStringLiteral("cert_mismatch"));
                late << u"GET "_qs + path;
            }
        }
        const QStringList seen = seenBy(on.peer, QStringLiteral("https"));
        for (const QString& one : late)
            QVERIFY2(!seen.contains(one), qPrintable(one));
    }

    // A connection opened offering the place's session just before another line of the place
    // is refused for its certificate, and let in after: its head with the token does not go on
    // it. The request goes on a new connection, which makes a whole handshake (and here, the
    // certificate being the pinned one still, is answered).
    void aConnectionLetInAfterARefusalSendsNothing_data() { addTlsRows(); }
    void aConnectionLetInAfterARefusalSendsNothing()
    {
        QFETCH(QString, tls);
        OnClocks on;
        const QString trouble = on.start(tls);
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
        on.now += WipedAsker::getReuseWithin; // on a new connection, offering the session
        DeviceAsker::Ask ask;
        ask.path = QStringLiteral("/echo/offered");
        ask.limit = 65536;
        std::optional<Result<Reply>> told;
        on.asker->send(ask, "PVEAPIToken=wall@pve!zorv=secret", [&told](Result<Reply> reply, bool) { told.emplace(std::move(reply)); });
        // Another line of the place is refused as this one is being made.
        const DeviceAsker::Where where = on.where();
        tls::forgetPlace(tls::sessionPlace(where.address.host(), quint16(where.address.port()), true, where.pin));
        QVERIFY(QTest::qWaitFor([&] { return told.has_value(); }, 30000));
        QVERIFY2(told->ok(), told->ok() ? "" : told->error().code.c_str());
        QVERIFY(!resumed(*told));
        QCOMPARE(int(seenBy(on.peer, QStringLiteral("https")).count(u"GET /echo/offered"_qs)), 1);
    }

    // Whether a session a line hands back is kept, by when a refusal came: one of the line's
    // own place after it started forbids it, as do refusals past the count of places kept
    // (which of them came is then forgotten); one before it started, or of another place, not.
    void whatALineHandsBackIsKept_data()
    {
        QTest::addColumn<int>("before");     // refusals of the line's place before it started
        QTest::addColumn<int>("ownAfter");   // of its place after
        QTest::addColumn<int>("othersAfter"); // of other places after, each its own
        QTest::addColumn<bool>("kept");
        QTest::newRow("no refusal") << 0 << 0 << 0 << true;
        QTest::newRow("its place refused before it started") << 1 << 0 << 0 << true;
        QTest::newRow("its place refused after it started") << 0 << 1 << 0 << false;
        QTest::newRow("another place refused after it started") << 0 << 0 << 1 << true;
        QTest::newRow("more places refused than are kept") << 0 << 0 << 600 << false;
    }
    void whatALineHandsBackIsKept()
    {
        QFETCH(int, before);
        QFETCH(int, ownAfter);
        QFETCH(int, othersAfter);
        QFETCH(bool, kept);
        const QString place = tls::sessionPlace(QString::fromLatin1(QTest::currentDataTag()), 8006, false, {});
        for (int i = 0; i < before; ++i)
            tls::forgetPlace(place);
        const tls::Offer taken = tls::offerFor(place);
        QVERIFY(taken.session.isEmpty());
        for (int i = 0; i < ownAfter; ++i)
            tls::forgetPlace(place);
        for (int i = 0; i < othersAfter; ++i)
            tls::forgetPlace(tls::sessionPlace(QStringLiteral("other-%1").arg(i), 8006, false, {}));
        QCOMPARE(tls::trustHolds(place, taken.era), kept);
        tls::keepSession(place, "session", taken);
        QCOMPARE(tls::offerFor(place).session, kept ? QByteArray("session") : QByteArray());
        // A line that starts after every refusal keeps its own.
        const tls::Offer later = tls::offerFor(place);
        QVERIFY(tls::trustHolds(place, later.era));
        tls::keepSession(place, "later", later);
        QCOMPARE(tls::offerFor(place).session, QByteArray("later"));
    }
};

QTEST_GUILESS_MAIN(TestTlsSessions)
#include "tst_tls_sessions.moc"
