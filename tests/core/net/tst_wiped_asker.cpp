// Requests whose head carries a credential, on the program's own connections, against the
// HTTP(S) peer: no copy of the credential is left in this process however many requests went,
// what the device reads of the head, connections kept and shared out among the askers of one
// host, TLS sessions resumed, and which lost request goes once more.
#include "core/net/wiped_asker.h"
#include "support/process_threads.h"
#include "support/test_peer.h"
#include "support/heap_search.h"

#include "base/wipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using zorv::base::Result;
using zorv::core::DeviceAsker;
using zorv::core::WipedAsker;
using namespace zorv::test;

namespace {

using Reply = DeviceAsker::Reply;

constexpr DeviceAsker::Paces paces{10000, 20000, 10000};
const DeviceAsker::Way asHeader{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")};

struct Told {
    Result<Reply> reply = zorv::base::Error("none", "no answer yet");
    bool statusCame = false;
    bool came = false;
};

// Sends every ask at once and waits for all the answers.
QList<Told> answersTo(WipedAsker& asker, const QList<DeviceAsker::Ask>& asks, const QByteArray& credential)
{
    auto told = std::make_shared<QList<Told>>(asks.size());
    for (qsizetype i = 0; i < asks.size(); ++i) {
        asker.send(asks.at(i), credential, [told, i](Result<Reply> reply, bool statusCame) {
            (*told)[i] = Told{std::move(reply), statusCame, true};
        });
    }
    QTest::qWaitFor([&] { return std::all_of(told->cbegin(), told->cend(), [](const Told& one) { return one.came; }); },
                    60000);
    return *told;
}

DeviceAsker::Ask getOf(const QString& path)
{
    DeviceAsker::Ask ask;
    ask.path = path;
    ask.limit = 65536;
    ask.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    return ask;
}

QJsonObject echoOf(const Told& told)
{
    return told.reply ? QJsonDocument::fromJson(told.reply->body).object() : QJsonObject();
}

// The connections that carried a request to the peer so far.
int connectionsHeard(const TestPeer& peer)
{
    const QString heard = heardBy(peer);
    return heard == u"nothing" ? 0 : heard.section(u' ', -2, -2).toInt();
}

QString headerOf(const QJsonObject& echo, const QString& name)
{
    for (const QJsonValue& pair : echo.value(u"headers").toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return {};
}

} // namespace

class TestWipedAsker : public QObject {
    Q_OBJECT

    TestPeer peer;

    DeviceAsker::Where where() const { return {peer.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))}; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!certificateFolder().isEmpty(), "the openssl command made no certificates");
        QVERIFY2(startHttpsPeer(peer, QStringLiteral("self")), qPrintable(peer.trouble()));
    }

    // The device reads the credential and every header as given, the short head's filling
    // read past; requests one after another go on one kept connection, eight at once on the
    // pool's two, but for a write among them: it goes on a connection of its own, which the
    // device is asked to close after it and which carries none of the others.
    void theDeviceReadsTheHeadAsGiven()
    {
        WipedAsker asker(where(), paces, asHeader, 2);
        const QByteArray credential = "PVEAPIToken=zorv@pve!wall=0123-abcd";
        QList<Told> told = answersTo(asker, {getOf(QStringLiteral("/echo/a"))}, credential);
        QVERIFY(told.at(0).reply.ok());
        QVERIFY(told.at(0).statusCame);
        const QJsonObject first = echoOf(told.at(0));
        QCOMPARE(headerOf(first, QStringLiteral("Authorization")).toLatin1(), credential);
        QCOMPARE(headerOf(first, QStringLiteral("Accept")), QStringLiteral("application/json"));
        QCOMPARE(headerOf(first, QStringLiteral("Accept-Encoding")), QStringLiteral("identity"));
        QCOMPARE(headerOf(first, QStringLiteral("Connection")), QString());
        told = answersTo(asker, {getOf(QStringLiteral("/echo/b"))}, credential);
        QCOMPARE(echoOf(told.at(0)).value(u"port"), first.value(u"port"));

        QList<DeviceAsker::Ask> eight;
        for (int i = 0; i < 8; ++i)
            eight << getOf(QStringLiteral("/echo/%1").arg(i));
        DeviceAsker::Ask form = getOf(QStringLiteral("/echo/form"));
        form.verb = "POST";
        form.body = "name=value";
        form.type = "application/x-www-form-urlencoded";
        eight[3] = form;
        told = answersTo(asker, eight, credential);
        QSet<int> ports;
        for (int i = 0; i < told.size(); ++i) {
            QVERIFY(told.at(i).reply.ok());
            QCOMPARE(headerOf(echoOf(told.at(i)), QStringLiteral("Authorization")).toLatin1(), credential);
            if (i != 3)
                ports.insert(echoOf(told.at(i)).value(u"port").toInt());
        }
        const QJsonObject write = echoOf(told.at(3));
        QCOMPARE(write.value(u"body").toString(), QStringLiteral("name=value"));
        QCOMPARE(headerOf(write, QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(headerOf(write, QStringLiteral("Connection")), QStringLiteral("close"));
        QVERIFY(!ports.contains(write.value(u"port").toInt()));
        QVERIFY(ports.size() <= 3); // one let go to make room for the write
        QCOMPARE(asker.linesOpen(), 2);
    }

    // Askers of one host, port, trust and credential share its connections: one asker's
    // request goes on the connection another's opened, sixteen at once from two askers go on
    // the pool's two, and an asker of another trust keeps to connections of its own. Every
    // connection runs on the one shared line thread, none on a thread of its own.
    void askersOfOneHostShareItsConnections()
    {
        WipedAsker web(where(), paces, asHeader, 2);
        WipedAsker db(where(), paces, asHeader, 1);
        const QJsonObject first = echoOf(answersTo(web, {getOf(QStringLiteral("/echo/web"))}, "user-token").at(0));
        const QJsonObject second = echoOf(answersTo(db, {getOf(QStringLiteral("/echo/db"))}, "user-token").at(0));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QCOMPARE(second.value(u"port"), first.value(u"port"));
        QCOMPARE(headerOf(second, QStringLiteral("Authorization")), QStringLiteral("user-token"));

        QList<DeviceAsker::Ask> eight;
        for (int i = 0; i < 8; ++i)
            eight << getOf(QStringLiteral("/echo/%1").arg(i));
        auto told = std::make_shared<QList<Told>>(16);
        for (int i = 0; i < 16; ++i) {
            WipedAsker& asker = i % 2 == 0 ? web : db;
            asker.send(eight.at(i / 2), "user-token", [told, i](Result<Reply> reply, bool statusCame) {
                (*told)[i] = Told{std::move(reply), statusCame, true};
            });
        }
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(told->cbegin(), told->cend(), [](const Told& one) { return one.came; }); }, 60000));
        QSet<int> ports;
        for (int i = 0; i < 16; ++i) {
            QVERIFY(told->at(i).reply.ok());
            QCOMPARE(headerOf(echoOf(told->at(i)), QStringLiteral("Authorization")), QStringLiteral("user-token"));
            ports.insert(echoOf(told->at(i)).value(u"port").toInt());
        }
        QCOMPARE(ports.size(), 2);
        QCOMPARE(web.linesOpen(), 2);
        QCOMPARE(db.linesOpen(), 2);
        QCOMPARE(threadsNamed("Zorv device lin"), 0);
        QCOMPARE(threadsNamed("Zorv request li"), 1);

        // The same host with its credential in another form: connections of its own.
        WipedAsker other(where(), paces, DeviceAsker::Way{DeviceAsker::Way::Cookie, QByteArrayLiteral("auth")}, 1);
        const QJsonObject apart = echoOf(answersTo(other, {getOf(QStringLiteral("/echo/other"))}, "token").at(0));
        QVERIFY(!ports.contains(apart.value(u"port").toInt()));
        QCOMPARE(other.linesOpen(), 1);
    }

    // A connection carries the requests of one credential only, so that a second answer the
    // device sends to one user's request can reach no other user's: the second user's request
    // goes on a connection of its own, one idle connection of the first let go for it where the
    // pool is full, and answers requests of its own credential afterwards as well.
    void aConnectionCarriesOneCredential_data()
    {
        QTest::addColumn<int>("mostLines");
        QTest::newRow("a pool of one connection") << 1;
        QTest::newRow("a pool of two") << 2;
    }
    void aConnectionCarriesOneCredential()
    {
        QFETCH(int, mostLines);
        WipedAsker first(where(), paces, asHeader, mostLines);
        WipedAsker second(where(), paces, asHeader, mostLines);
        const QString twice = QStringLiteral("/twice/300/%1").arg(mostLines);
        const Told doubled = answersTo(first, {getOf(twice)}, "first-user").at(0);
        QVERIFY(doubled.reply.ok());
        QCOMPARE(doubled.reply->body, QByteArray("first"));
        // Sent while the second answer is still to come on the first user's connection.
        const Told other = answersTo(second, {getOf(QStringLiteral("/echo/second-user"))}, "second-user").at(0);
        QVERIFY2(other.reply.ok(), qPrintable(other.reply.ok() ? QString() : other.reply.error().messageText()));
        QCOMPARE(echoOf(other).value(u"target").toString(), QStringLiteral("/echo/second-user"));
        QCOMPARE(headerOf(echoOf(other), QStringLiteral("Authorization")), QStringLiteral("second-user"));
        QCOMPARE(first.linesOpen(), std::min(mostLines, 2));
        const Told again = answersTo(second, {getOf(QStringLiteral("/echo/second-again"))}, "second-user").at(0);
        QCOMPARE(echoOf(again).value(u"port"), echoOf(other).value(u"port"));
    }

    // A new connection to a host that handed out a TLS session resumes it, over TLS 1.2 and 1.3.
    void aNewConnectionResumesTheHostsSession_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::newRow("TLS 1.2") << QStringLiteral("1.2");
        QTest::newRow("TLS 1.3") << QStringLiteral("1.3");
    }
    void aNewConnectionResumesTheHostsSession()
    {
        QFETCH(QString, tls);
        TestPeer host;
        QVERIFY2(startHttpsPeer(host, QStringLiteral("self"), {QStringLiteral("--tls"), tls}), qPrintable(host.trouble()));
        WipedAsker asker({host.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))}, paces, asHeader, 1);
        qint64 now = 1000;
        asker.useClock([&now] { return now; });
        QList<QJsonObject> echoes;
        for (int i = 0; i < 3; ++i) {
            const Told told = answersTo(asker, {getOf(QStringLiteral("/echo/%1").arg(i))}, "token").at(0);
            QVERIFY2(told.reply.ok(), told.reply.ok() ? "" : told.reply.error().code.c_str());
            echoes << echoOf(told);
            now += WipedAsker::getReuseWithin; // the next one goes on a new connection
        }
        // The host is new: its first connection makes a whole handshake; each after it, on a
        // connection of its own, resumes.
        QCOMPARE(echoes.at(0).value(u"resumed").toBool(), false);
        QCOMPARE(echoes.at(1).value(u"resumed").toBool(), true);
        QCOMPARE(echoes.at(2).value(u"resumed").toBool(), true);
        QCOMPARE(asker.linesOpen(), 1);
    }

    // A session is never offered where another trust holds: after a pinned connection to a
    // host whose certificate the system does not trust, a connection trusting the system's
    // word is refused before anything is sent, as it would be without the session.
    void aSessionGoesOnlyWhereItsTrustHolds()
    {
        TestPeer host;
        QVERIFY2(startHttpsPeer(host, QStringLiteral("self")), qPrintable(host.trouble()));
        WipedAsker pinned({host.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))}, paces, asHeader, 1);
        QVERIFY(answersTo(pinned, {getOf(QStringLiteral("/size/3"))}, "token").at(0).reply.ok());
        WipedAsker system({host.url(QStringLiteral("https")), false, {}}, paces, asHeader, 1);
        const QList<Told> told = answersTo(system, {getOf(QStringLiteral("/size/3"))}, "token");
        QVERIFY(!told.at(0).reply.ok());
        QCOMPARE(QString::fromStdString(told.at(0).reply.error().code), QStringLiteral("cert_invalid"));
        QCOMPARE(int(seenBy(host, QStringLiteral("https")).count(QStringLiteral("GET /size/3"))), 1);
    }

    // A kept connection idle too long is let go for a new one, as the device may be closing it:
    // a GET (which goes once more if the device closed it under it) after 4.5 s. A write never
    // goes on a kept connection, however short its idle: it goes on one of its own.
    void aConnectionIdleTooLongIsNotUsedAgain_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<qint64>("idle");
        QTest::addColumn<bool>("same");
        QTest::newRow("a GET idle just under its limit") << QByteArray("GET") << WipedAsker::getReuseWithin - 1 << true;
        QTest::newRow("a GET idle for its limit") << QByteArray("GET") << WipedAsker::getReuseWithin << false;
        QTest::newRow("a POST right after an answer") << QByteArray("POST") << qint64(0) << false;
        QTest::newRow("a PUT right after an answer") << QByteArray("PUT") << qint64(0) << false;
    }
    void aConnectionIdleTooLongIsNotUsedAgain()
    {
        QFETCH(QByteArray, verb);
        QFETCH(qint64, idle);
        QFETCH(bool, same);
        WipedAsker asker(where(), paces, asHeader, 1);
        qint64 now = 1000;
        asker.useClock([&now] { return now; });
        QVERIFY(answersTo(asker, {getOf(QStringLiteral("/echo/a"))}, "token").at(0).reply.ok());
        const int before = connectionsHeard(peer);
        now += idle;
        DeviceAsker::Ask second = getOf(QStringLiteral("/echo/b"));
        second.verb = verb;
        QVERIFY(answersTo(asker, {second}, "token").at(0).reply.ok());
        QCOMPARE(connectionsHeard(peer) == before, same);
        // A write's connection is let go after its answer.
        QCOMPARE(asker.linesOpen(), verb == "GET" ? 1 : 0);
    }

    // A second answer the device sent to one request, with its first or while no request
    // waited, is never taken for the next request's: that one goes on a connection of its own.
    void anAnswerNobodyAskedForIsNotTaken_data()
    {
        QTest::addColumn<int>("late"); // ms
        QTest::newRow("a second answer in the same write") << 0;
        QTest::newRow("a second answer 100 ms late") << 100;
    }
    void anAnswerNobodyAskedForIsNotTaken()
    {
        QFETCH(int, late);
        WipedAsker asker(where(), paces, asHeader, 1);
        const QString twice = QStringLiteral("/twice/%1").arg(late);
        const Told first = answersTo(asker, {getOf(twice)}, "token").at(0);
        QVERIFY(first.reply.ok());
        QCOMPARE(first.reply->body, QByteArray("first"));
        // The peer wrote the second answer before it tells of it.
        QVERIFY(QTest::qWaitFor([&] { return seenBy(peer, QStringLiteral("https")).contains(u"LATE "_qs + twice); }, 5000));
        const QString after = QStringLiteral("/echo/after-twice-%1").arg(late);
        const Told next = answersTo(asker, {getOf(after)}, "token").at(0);
        QVERIFY2(next.reply.ok(), qPrintable(next.reply.ok() ? QString() : next.reply.error().messageText()));
        QCOMPARE(echoOf(next).value(u"target").toString(), after);
        QCOMPARE(asker.linesOpen(), 1);
    }

    // Forty requests, eight at a time on two connections, with short heads made long or heads
    // long of their own, a form body among them: once their answers came nothing of this
    // process holds the credential but the caller's own block, nor once the asker is gone.
    void noCopyOfTheCredentialIsLeft_data()
    {
        QTest::addColumn<int>("queryLength");
        QTest::newRow("short heads") << 0;
        QTest::newRow("heads longer than a socket's block") << 6000;
    }
    void noCopyOfTheCredentialIsLeft()
    {
        QFETCH(int, queryLength);
        HeapSearch search;
        QByteArray credential = "PVEAPIToken=zorv@pve!wall="
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const HeapSearch::Canary token = search.addKnown(credential);
        const auto others = [&](const HeapSearch::Found& found) {
            QStringList seen;
            const auto own = std::uintptr_t(credential.constData());
            for (const std::uintptr_t place : found.places) {
                if (place < own || place >= own + std::uintptr_t(credential.size()))
                    seen << QString::fromLatin1(HeapSearch::before(place, 80).toPercentEncoding(" :/!@="));
            }
            return seen.join(u" | ");
        };
        QList<DeviceAsker::Ask> asks;
        for (int i = 0; i < 8; ++i) {
            DeviceAsker::Ask ask = getOf(QStringLiteral("/size/3/%1").arg(i));
            if (queryLength > 0)
                ask.query.addQueryItem(QStringLiteral("long"), QString(queryLength, u'x'));
            if (i == 3) {
                ask.verb = "POST";
                ask.body = "name=value";
                ask.type = "application/x-www-form-urlencoded";
            }
            asks << ask;
        }
        {
            WipedAsker asker(where(), paces, asHeader, 2);
            for (int round = 0; round < 5; ++round) {
                for (const Told& one : answersTo(asker, asks, credential))
                    QVERIFY2(one.reply.ok() && one.reply->status == 200,
                             qPrintable(one.reply.ok() ? QString::number(one.reply->status) : one.reply.error().messageText()));
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const HeapSearch::Found found = search.find(token.utf8);
            QVERIFY2(found.ok(), qPrintable(found.trouble));
            QCOMPARE(others(found), QString());
        }
        // Its connections gone too.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const HeapSearch::Found gone = search.find(token.utf8);
        QVERIFY2(gone.ok(), qPrintable(gone.trouble));
        QCOMPARE(others(gone), QString());
        zorv::base::wipe(credential);
    }

    // A GET that a kept connection lost before any answer (the device closed it as the request
    // went) goes once more on a new connection; a POST never, nor a GET on a fresh connection.
    // One whose clock leaves too little room for a new connection by then is told what its
    // first try got: the device may have read it, so it is not told that nothing was sent.
    void aLostGetGoesOnceMore_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<qint64>("spent"); // of its 2-s clock on the pool's, as it went
        QTest::addColumn<int>("sent");
        QTest::newRow("a GET on a kept connection") << QByteArray("GET") << true << qint64(0) << 2;
        QTest::newRow("a POST on a kept connection") << QByteArray("POST") << true << qint64(0) << 1;
        QTest::newRow("a GET on a fresh connection") << QByteArray("GET") << false << qint64(0) << 1;
        QTest::newRow("a GET on a kept connection, too late to go again") << QByteArray("GET") << true << qint64(1500) << 1;
    }
    void aLostGetGoesOnceMore()
    {
        QFETCH(QByteArray, verb);
        QFETCH(bool, kept);
        QFETCH(qint64, spent);
        QFETCH(int, sent);
        WipedAsker asker(where(), paces, asHeader, 1);
        qint64 now = 1000;
        asker.useClock([&now] { return now; });
        if (kept)
            QVERIFY(answersTo(asker, {getOf(QStringLiteral("/size/3"))}, "token").at(0).reply.ok());
        const QString tag = QStringLiteral("/close-after/100/%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        DeviceAsker::Ask lost = getOf(tag);
        lost.verb = verb;
        lost.total = 2000;
        Told told1;
        asker.send(lost, "token", [&told1](Result<Reply> reply, bool statusCame) { told1 = Told{std::move(reply), statusCame, true}; });
        now += spent; // while the device reads it
        QVERIFY(QTest::qWaitFor([&] { return told1.came; }, 20000));
        const QList<Told> told{told1};
        QVERIFY(!told.at(0).reply.ok());
        QCOMPARE(QString::fromStdString(told.at(0).reply.error().code), QStringLiteral("dropped"));
        QVERIFY(!told.at(0).statusCame);
        QCOMPARE(int(seenBy(peer, QStringLiteral("https")).count(QString::fromLatin1(verb) + u' ' + tag)), sent);
    }

    // The owner may let the asker go in an answer while another request waits: that one is
    // never answered, and nothing of the asker is used after.
    void anAskerLetGoInItsAnswerTellsNothingMore()
    {
        auto* asker = new WipedAsker(where(), paces, asHeader, 1);
        int answers = 0;
        for (int i = 0; i < 2; ++i) {
            asker->send(getOf(QStringLiteral("/size/3")), "token", [&](Result<Reply>, bool) {
                ++answers;
                delete asker;
            });
        }
        QVERIFY(QTest::qWaitFor([&] { return answers > 0; }, 20000));
        // A whole request of another asker's after it: the second would have been answered by then.
        WipedAsker other(where(), paces, asHeader, 1);
        QVERIFY(answersTo(other, {getOf(QStringLiteral("/size/3"))}, "token").at(0).reply.ok());
        QCOMPARE(answers, 1);
    }

    // The last asker of a host may go while another's write is under way: the device closing
    // that connection afterwards, before the pool's leftovers are deleted, reaches nothing the
    // pool freed (the write's body included), and nobody is told anything.
    void theLastAskerMayGoWhileAWriteIsUnderWay()
    {
        auto* writer = new WipedAsker(where(), paces, asHeader, 2);
        auto* other = new WipedAsker(where(), paces, asHeader, 2);
        QVERIFY(answersTo(*other, {getOf(QStringLiteral("/size/3"))}, "token").at(0).reply.ok());
        DeviceAsker::Ask write = getOf(QStringLiteral("/close-after/150"));
        write.verb = "POST";
        write.body = QByteArray(4096, 'p');
        write.type = "application/x-www-form-urlencoded";
        int told = 0;
        writer->send(write, "token", [&told](Result<Reply>, bool) { ++told; });
        QVERIFY(QTest::qWaitFor([&] { return seenBy(peer, QStringLiteral("https")).contains(u"POST /close-after/150"_qs); }, 10000));
        delete writer; // its write under way
        delete other;  // the pool's last
        // This thread busy while the device closes the connection: what the connection's own
        // thread then tells this one comes before the leftovers are deleted.
        QThread::msleep(400);
        QTest::qWait(100);
        QCOMPARE(told, 0);
    }

    // A write beside a full pool, on a connection made beside the pool's, may lose its asker
    // while it is under way, and the last asker may go while a read of its own is under way on
    // the pool's one connection: nobody is told anything, and nothing the pool freed is reached
    // when the host answers or closes either connection afterwards.
    void aWriteBesideAFullPoolMayLoseItsAsker()
    {
        auto* reader = new WipedAsker(where(), paces, asHeader, 1);
        auto* writer = new WipedAsker(where(), paces, asHeader, 1);
        int told = 0;
        reader->send(getOf(QStringLiteral("/slow/400/reader")), "token", [&told](Result<Reply>, bool) { ++told; });
        DeviceAsker::Ask write = getOf(QStringLiteral("/close-after/150/beside"));
        write.verb = "POST";
        write.body = QByteArray(4096, 'p');
        write.type = "application/x-www-form-urlencoded";
        writer->send(write, "token", [&told](Result<Reply>, bool) { ++told; });
        QCOMPARE(writer->linesOpen(), 2);
        QVERIFY(QTest::qWaitFor([&] { return seenBy(peer, QStringLiteral("https")).contains(u"POST /close-after/150/beside"_qs); }, 10000));
        delete writer; // its write under way
        delete reader; // the pool's last, its read under way
        QThread::msleep(500);
        QTest::qWait(100);
        QCOMPARE(told, 0);
    }

    // A read waiting for a free connection is given up where it waits once its clock ends, and
    // one handed a connection with too little of its clock left for an answer is not sent
    // either: both told that they waited for the device and that nothing was sent, and the
    // device never sees them.
    void aRequestIsGivenUpWhereItWaits_data()
    {
        QTest::addColumn<QString>("before"); // the request on the pool's one connection ahead of it
        QTest::addColumn<int>("beforeTotal");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("toldFirst"); // told before the one ahead of it
        QTest::newRow("behind a request never answered") << QStringLiteral("/hold") << 3000 << 300 << true;
        QTest::newRow("handed a connection late in its clock") << QStringLiteral("/slow/800") << 5000 << 1000 << false;
    }
    void aRequestIsGivenUpWhereItWaits()
    {
        QFETCH(QString, before);
        QFETCH(int, beforeTotal);
        QFETCH(int, total);
        QFETCH(bool, toldFirst);
        const QString tag = QStringLiteral("/echo/waited/%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        WipedAsker slow(where(), paces, asHeader, 1);
        WipedAsker reader(where(), paces, asHeader, 1);
        DeviceAsker::Ask ahead = getOf(before);
        ahead.total = beforeTotal;
        DeviceAsker::Ask read = getOf(tag);
        read.total = total;
        QList<int> order; // 0: the one ahead, 1: the read
        Told aheadTold, readTold;
        slow.send(ahead, "token", [&](Result<Reply> reply, bool statusCame) {
            aheadTold = Told{std::move(reply), statusCame, true};
            order << 0;
        });
        reader.send(read, "token", [&](Result<Reply> reply, bool statusCame) {
            readTold = Told{std::move(reply), statusCame, true};
            order << 1;
        });
        QVERIFY(QTest::qWaitFor([&] { return aheadTold.came && readTold.came; }, 20000));
        QVERIFY(!readTold.reply.ok());
        QCOMPARE(QString::fromStdString(readTold.reply.error().code), QStringLiteral("devozid:not_sent"));
        QVERIFY2(readTold.reply.error().messageText().contains(u"busy"), qPrintable(readTold.reply.error().messageText()));
        QVERIFY(!readTold.statusCame);
        QCOMPARE(order.first() == 1, toldFirst);
        QTest::qWait(100);
        QVERIFY(!seenBy(peer, QStringLiteral("https")).contains(u"GET "_qs + tag));
    }

    // One guest whose answers come late, and another asking beside it on the pool's one
    // connection: the other's requests are served between the late one's, every one of them
    // answered; the late one's are answered, given up where they wait or time out, and once
    // the late guest is done the pool answers at once again.
    void thePoolCatchesUpAfterALateGuest()
    {
        WipedAsker late(where(), paces, asHeader, 1);
        WipedAsker good(where(), paces, asHeader, 1);
        constexpr int rounds = 6;
        QList<Told> lateTold(rounds), goodTold(rounds);
        for (int i = 0; i < rounds; ++i) {
            DeviceAsker::Ask slowAsk = getOf(QStringLiteral("/slow/600/%1").arg(i));
            slowAsk.total = 1000;
            late.send(slowAsk, "token", [&lateTold, i](Result<Reply> reply, bool statusCame) {
                lateTold[i] = Told{std::move(reply), statusCame, true};
            });
            DeviceAsker::Ask quick = getOf(QStringLiteral("/size/3/good-%1").arg(i));
            quick.total = 3000;
            good.send(quick, "token", [&goodTold, i](Result<Reply> reply, bool statusCame) {
                goodTold[i] = Told{std::move(reply), statusCame, true};
            });
        }
        const auto allCame = [](const QList<Told>& told) {
            return std::all_of(told.cbegin(), told.cend(), [](const Told& one) { return one.came; });
        };
        QVERIFY(QTest::qWaitFor([&] { return allCame(lateTold) && allCame(goodTold); }, 20000));
        // The good guest's requests go as the connection comes free from the late one's, each
        // within its clock, however many of the late one's wait.
        for (const Told& one : goodTold)
            QVERIFY2(one.reply.ok(), one.reply.ok() ? "" : one.reply.error().code.c_str());
        for (const Told& one : lateTold) {
            QVERIFY2(one.reply.ok() || one.reply.error().is("devozid:not_sent") || one.reply.error().is("timeout"),
                     one.reply.ok() ? "" : one.reply.error().code.c_str());
        }
        const Told after = answersTo(good, {getOf(QStringLiteral("/size/3/after"))}, "token").at(0);
        QVERIFY2(after.reply.ok(), after.reply.ok() ? "" : after.reply.error().code.c_str());
    }

    // Thirty guests of one token whose every request the host holds until its clock ends, each
    // asking again at once, and two guests of another token that it answers at once, on a pool
    // of six: the held ones take every connection, and as one comes free the two are served
    // first, then keep being answered, every request of theirs within its clock, while the
    // held ones go on asking.
    void aHostHoldingManyGuestsStillAnswersTheOthers()
    {
        constexpr int held = 30;
        constexpr int asks = 8;
        std::vector<std::unique_ptr<WipedAsker>> holders;
        int heldTold = 0;
        bool holding = true;
        std::function<void(WipedAsker*)> hold = [&](WipedAsker* asker) {
            DeviceAsker::Ask ask = getOf(QStringLiteral("/hold"));
            ask.total = 3000;
            asker->send(ask, "held-token", [&, asker](Result<Reply>, bool) {
                ++heldTold;
                if (holding)
                    hold(asker);
            });
        };
        // Their requests, and the ends of their clocks, spread over the clock.
        for (int i = 0; i < held; ++i) {
            holders.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 6));
            QTimer::singleShot(i * 100, holders.back().get(), [&hold, asker = holders.back().get()] { hold(asker); });
        }
        QTest::qWait(3200);
        WipedAsker first(where(), paces, asHeader, 6);
        WipedAsker second(where(), paces, asHeader, 6);
        QList<Told> told;
        int pending = 0;
        std::function<void(WipedAsker*, int)> ask = [&](WipedAsker* asker, int left) {
            DeviceAsker::Ask quick = getOf(QStringLiteral("/size/3/good"));
            quick.total = 3000;
            ++pending;
            asker->send(quick, "good-token", [&, asker, left](Result<Reply> reply, bool statusCame) {
                --pending;
                told << Told{std::move(reply), statusCame, true};
                if (left > 1)
                    QTimer::singleShot(100, asker, [&ask, asker, left] { ask(asker, left - 1); });
            });
        };
        ask(&first, asks);
        ask(&second, asks);
        QVERIFY(QTest::qWaitFor([&] { return told.size() == 2 * asks && pending == 0; }, 40000));
        holding = false;
        QVERIFY(heldTold >= 6); // the held ones went on asking beside them
        for (const Told& one : told)
            QVERIFY2(one.reply.ok(), one.reply.ok() ? "" : qPrintable(one.reply.error().messageText()));
    }

    // Guests whose answers the host holds past this test (one request of theirs every 150 ms of
    // the pool's clock, for ten and a half seconds), and a guest the host answered at once
    // before and answers at once now, asking every so often, on a pool of six: once the late
    // ones' requests hold five connections the rest of them wait, so the quick one keeps its
    // connection beside them, or has room for a new one once its own stood idle too long, and
    // each of its requests is answered before the pool's clock moves on, also once every other
    // late guest went halfway, its requests under way. Its token another one's or theirs, one late
    // guest or sixty.
    void lateGuestsLeaveRoomForOneAnsweredAtOnce_data()
    {
        QTest::addColumn<qint64>("every"); // ms of the pool's clock between the quick one's requests
        QTest::addColumn<bool>("sameToken");
        QTest::addColumn<int>("lateGuests");
        QTest::newRow("asking every second beside another token's") << qint64(1000) << false << 1;
        QTest::newRow("asking every five seconds beside another token's") << qint64(5000) << false << 1;
        QTest::newRow("asking every second beside sixty of another token") << qint64(1000) << false << 60;
        QTest::newRow("asking every second beside its own token's") << qint64(1000) << true << 1;
        QTest::newRow("asking every five seconds beside sixty of its own token") << qint64(5000) << true << 60;
    }
    void lateGuestsLeaveRoomForOneAnsweredAtOnce()
    {
        QFETCH(qint64, every);
        QFETCH(bool, sameToken);
        QFETCH(int, lateGuests);
        const QByteArray quickToken = "quick-token";
        const QByteArray lateToken = sameToken ? quickToken : QByteArray("late-token");
        WipedAsker quick(where(), paces, asHeader, 6);
        std::vector<std::unique_ptr<WipedAsker>> late;
        for (int i = 0; i < lateGuests; ++i)
            late.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 6));
        const qint64 start = 1000000;
        qint64 now = start;
        quick.useClock([&now] { return now; });
        // The host answered it at once before.
        const Told before = answersTo(quick, {getOf(QStringLiteral("/size/3/quick-before"))}, quickToken).at(0);
        QVERIFY(before.reply.ok());
        QString missed;
        int asked = 0;
        for (qint64 nextQuick = start; now <= start + 10500 && missed.isEmpty(); now += 150) {
            if (now >= nextQuick) {
                auto told = std::make_shared<Told>();
                quick.send(getOf(QStringLiteral("/size/3/quick-%1").arg(asked++)), quickToken,
                           [told](Result<Reply> reply, bool statusCame) { *told = Told{std::move(reply), statusCame, true}; });
                if (!QTest::qWaitFor([&] { return told->came; }, 3000) || !told->reply.ok())
                    missed = QStringLiteral("the request at %1 ms: %2")
                                 .arg(now - start)
                                 .arg(told->came ? QString::fromStdString(told->reply.error().code) : u"no answer"_qs);
                nextQuick += every;
            }
            // Halfway, every other late guest goes, its requests under way.
            if (now - start == 5250) {
                for (size_t i = 0; i < late.size(); i += 2)
                    late[i].reset();
            }
            DeviceAsker::Ask held = getOf(QStringLiteral("/hold"));
            held.total = 36500;
            if (const auto& asker = late.at(size_t((now - start) / 150) % late.size()))
                asker->send(held, lateToken, [](Result<Reply>, bool) {});
            QTest::qWait(2);
        }
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        QCOMPARE(quick.linesOpen(), 6);
    }

    // Ten credentials of one host, the token-less one among them, on a pool of three: their
    // requests share the host's connections, an idle connection let go for another credential's
    // once its own has nothing waiting, and no request is told another credential's answer or
    // carries another's.
    void tenCredentialsShareTheHostsConnections()
    {
        constexpr int users = 10;
        constexpr int each = 3;
        const int before = connectionsHeard(peer);
        std::vector<std::unique_ptr<WipedAsker>> askers;
        auto told = std::make_shared<QList<Told>>(users * each);
        for (int user = 0; user < users; ++user) {
            askers.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 3));
            const QByteArray credential = user == 0 ? QByteArray() : "user-" + QByteArray::number(user);
            for (int i = 0; i < each; ++i) {
                askers.back()->send(getOf(QStringLiteral("/echo/%1/%2").arg(user).arg(i)), credential,
                                    [told, at = user * each + i](Result<Reply> reply, bool statusCame) {
                                        (*told)[at] = Told{std::move(reply), statusCame, true};
                                    });
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(told->cbegin(), told->cend(), [](const Told& one) { return one.came; }); }, 40000));
        for (int at = 0; at < users * each; ++at) {
            const Told& one = told->at(at);
            QVERIFY2(one.reply.ok(), one.reply.ok() ? "" : qPrintable(one.reply.error().messageText()));
            const QJsonObject echo = echoOf(one);
            const int user = at / each;
            QCOMPARE(echo.value(u"target").toString(), QStringLiteral("/echo/%1/%2").arg(user).arg(at % each));
            QCOMPARE(headerOf(echo, QStringLiteral("Authorization")), user == 0 ? QString() : QStringLiteral("user-%1").arg(user));
        }
        // Far from one a request: the pool's three, and about one a credential that found none
        // of its own, as none is let go while its credential has requests waiting.
        const int made = connectionsHeard(peer) - before;
        QVERIFY2(made <= users + 3, qPrintable(QStringLiteral("%1 connections for %2 requests").arg(made).arg(users * each)));
    }

    // A token asking without pause beside tokens that asked now and then: once these have
    // nothing waiting or under way they hold none of the host's connections, so the busy one has
    // every connection at once, whether their connections stand idle, stood idle too long to be
    // used again, their askers are gone, or their secrets were edited since; and one of them
    // asking again is answered on the next connection to come free, before the busy token's
    // requests waiting.
    void aBusyTokenHasTheHostBesideRareOnes_data()
    {
        QTest::addColumn<int>("rare");       // tokens that asked before
        QTest::addColumn<qint64>("idleFor"); // ms of the pool's clock since they asked
        QTest::addColumn<bool>("gone");      // their askers went
        QTest::addColumn<bool>("edited");    // each asked again with its secret edited
        const qint64 tooLong = WipedAsker::getReuseWithin + 500;
        QTest::newRow("five rare tokens, their connections idle") << 5 << qint64(1000) << false << false;
        QTest::newRow("five rare tokens, idle too long") << 5 << tooLong << false << false;
        QTest::newRow("five rare tokens, their askers gone") << 5 << qint64(1000) << true << false;
        QTest::newRow("a token whose secret was edited") << 1 << qint64(1000) << false << true;
        QTest::newRow("five tokens whose secrets were edited, idle too long") << 5 << tooLong << false << true;
    }
    void aBusyTokenHasTheHostBesideRareOnes()
    {
        QFETCH(int, rare);
        QFETCH(qint64, idleFor);
        QFETCH(bool, gone);
        QFETCH(bool, edited);
        qint64 now = 1000000;
        WipedAsker busy(where(), paces, asHeader, 6);
        busy.useClock([&now] { return now; });
        // The host answered the busy one at once before, as it did the rare ones.
        for (const Told& one : answersTo(busy, {getOf(QStringLiteral("/size/3/busy-a"))}, "busy-token")
                                   + answersTo(busy, {getOf(QStringLiteral("/size/3/busy-b"))}, "busy-token"))
            QVERIFY(one.reply.ok());
        const auto rareToken = [](int i, bool edited) -> QByteArray {
            return "rare-" + QByteArray::number(i) + (edited ? QByteArray("-edited") : QByteArray());
        };
        std::vector<std::unique_ptr<WipedAsker>> rareOnes;
        for (int i = 0; i < rare; ++i) {
            rareOnes.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 6));
            QVERIFY(answersTo(*rareOnes.back(), {getOf(QStringLiteral("/size/3/rare-%1").arg(i))}, rareToken(i, false))
                        .at(0).reply.ok());
            if (edited)
                QVERIFY(answersTo(*rareOnes.back(), {getOf(QStringLiteral("/size/3/edited-%1").arg(i))}, rareToken(i, true))
                            .at(0).reply.ok());
        }
        now += idleFor;
        if (gone)
            rareOnes.clear();
        constexpr int asks = 12;
        auto told = std::make_shared<QList<Told>>(asks);
        auto busyTold = std::make_shared<int>(0);
        for (int i = 0; i < asks; ++i) {
            busy.send(getOf(QStringLiteral("/slow/1000/busy-%1").arg(i)), "busy-token",
                      [told, busyTold, i](Result<Reply> reply, bool statusCame) {
                          (*told)[i] = Told{std::move(reply), statusCame, true};
                          ++*busyTold;
                      });
        }
        QCOMPARE(busy.underWay(), 6);
        QCOMPARE(busy.linesOf("busy-token"), 6);
        if (!rareOnes.empty()) {
            Told again;
            int busyBefore = -1;
            rareOnes.front()->send(getOf(QStringLiteral("/size/3/again")), rareToken(0, edited),
                                   [&](Result<Reply> reply, bool statusCame) {
                                       again = Told{std::move(reply), statusCame, true};
                                       busyBefore = *busyTold;
                                   });
            QVERIFY(QTest::qWaitFor([&] { return again.came; }, 20000));
            QVERIFY2(again.reply.ok(), again.reply.ok() ? "" : again.reply.error().code.c_str());
            QVERIFY2(busyBefore >= 1 && busyBefore <= 6, qPrintable(QStringLiteral("after %1 of the busy token's answers").arg(busyBefore)));
        }
        QVERIFY(QTest::qWaitFor([&] { return *busyTold == asks; }, 30000));
        for (const Told& one : *told)
            QVERIFY2(one.reply.ok(), one.reply.ok() ? "" : one.reply.error().code.c_str());
    }

    // Guests the host never answers in time, each asking again once told (as a look does), and
    // a guest of their token or of another that the host answers at once: once the hung ones
    // are known slow, the good one takes the next connection to come free before them, and from
    // then on they leave it a connection, so that its next request goes at once, on its kept
    // connection or, once that stood idle too long, in the room it left.
    void aGoodGuestIsNotHeldBehindHungOnes_data()
    {
        QTest::addColumn<bool>("sameToken");
        QTest::addColumn<qint64>("nextAfter"); // ms of the pool's clock before its next request
        const qint64 tooLong = WipedAsker::getReuseWithin + 500;
        QTest::newRow("of their token") << true << qint64(0);
        QTest::newRow("of their token, its connection idle too long") << true << tooLong;
        QTest::newRow("of another token") << false << qint64(0);
        QTest::newRow("of another token, its connection idle too long") << false << tooLong;
    }
    void aGoodGuestIsNotHeldBehindHungOnes()
    {
        QFETCH(bool, sameToken);
        QFETCH(qint64, nextAfter);
        qint64 now = 1000000;
        WipedAsker good(where(), paces, asHeader, 6);
        good.useClock([&now] { return now; });
        const QByteArray goodToken = "good-token";
        const QByteArray hungToken = sameToken ? goodToken : QByteArray("hung-token");
        constexpr int hungGuests = 8;
        std::vector<std::unique_ptr<WipedAsker>> hung;
        QSet<WipedAsker*> toldOnce;
        int hungTold = 0;
        bool asking = true;
        std::function<void(WipedAsker*)> look = [&](WipedAsker* asker) {
            DeviceAsker::Ask ask = getOf(QStringLiteral("/hold"));
            ask.timeout = 300;
            ask.total = 36500;
            asker->send(ask, hungToken, [&, asker](Result<Reply>, bool) {
                ++hungTold;
                toldOnce.insert(asker);
                if (asking)
                    look(asker);
            });
        };
        for (int i = 0; i < hungGuests; ++i) {
            hung.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 6));
            look(hung.back().get());
        }
        now += WipedAsker::slowAfter;
        QVERIFY(QTest::qWaitFor([&] { return toldOnce.size() == hungGuests; }, 20000));
        QCOMPARE(good.linesOpen(), 6);
        Told first;
        good.send(getOf(QStringLiteral("/size/3/first")), goodToken,
                  [&](Result<Reply> reply, bool statusCame) { first = Told{std::move(reply), statusCame, true}; });
        QVERIFY(QTest::qWaitFor([&] { return first.came; }, 20000));
        QVERIFY2(first.reply.ok(), first.reply.ok() ? "" : first.reply.error().code.c_str());
        // The hung ones go on asking, as the connections come free.
        const int toldBefore = hungTold;
        QVERIFY(QTest::qWaitFor([&] { return hungTold >= toldBefore + hungGuests; }, 20000));
        QVERIFY(good.linesOfSlowOnes() <= 5);
        now += nextAfter;
        Told next;
        good.send(getOf(QStringLiteral("/size/3/next")), goodToken,
                  [&](Result<Reply> reply, bool statusCame) { next = Told{std::move(reply), statusCame, true}; });
        QCOMPARE(good.underWay(), 1);
        QVERIFY(QTest::qWaitFor([&] { return next.came; }, 20000));
        QVERIFY2(next.reply.ok(), next.reply.ok() ? "" : next.reply.error().code.c_str());
        asking = false;
        QCOMPARE(good.linesOpen(), 6);
    }

    // Guests of one token the host answers quickly but not as quickly as they ask, on a pool of
    // two, so that one of theirs is always waiting, and a guest of that token not heard yet, or
    // known slow: it waits behind the quick ones' newer requests for a while of the pool's clock
    // at most, and is sent and answered within its clock, as each of theirs is.
    void noRequestWaitsBehindNewerOnesForEver_data()
    {
        QTest::addColumn<bool>("knownSlow");
        QTest::newRow("a guest not heard yet") << false;
        QTest::newRow("a guest known slow") << true;
    }
    void noRequestWaitsBehindNewerOnesForEver()
    {
        QFETCH(bool, knownSlow);
        const QByteArray token = "busy-token";
        WipedAsker other(where(), paces, asHeader, 2);
        qint64 now = 1000000;
        other.useClock([&now] { return now; });
        if (knownSlow) {
            DeviceAsker::Ask hung = getOf(QStringLiteral("/hold"));
            hung.timeout = 200;
            QVERIFY(!answersTo(other, {hung}, token).at(0).reply.ok());
        }
        std::vector<std::unique_ptr<WipedAsker>> quick;
        for (int i = 0; i < 3; ++i) {
            quick.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 2));
            for (int round = 0; round < 2; ++round)
                QVERIFY(answersTo(*quick.back(), {getOf(QStringLiteral("/size/3/quick-%1").arg(i))}, token).at(0).reply.ok());
        }
        bool asking = true;
        int quickTold = 0;
        QString quickFailed;
        std::function<void(WipedAsker*)> look = [&](WipedAsker* asker) {
            DeviceAsker::Ask ask = getOf(QStringLiteral("/slow/40"));
            ask.total = 6000;
            asker->send(ask, token, [&, asker](Result<Reply> reply, bool) {
                ++quickTold;
                if (!reply.ok() && quickFailed.isEmpty())
                    quickFailed = QString::fromStdString(reply.error().code);
                if (asking)
                    look(asker);
            });
        };
        for (const auto& asker : quick)
            look(asker.get());
        DeviceAsker::Ask ask = getOf(QStringLiteral("/size/3/other"));
        ask.total = 6000;
        Told told;
        other.send(ask, token, [&](Result<Reply> reply, bool statusCame) { told = Told{std::move(reply), statusCame, true}; });
        // The quick ones' newer requests go first a while; then the pool's clock moves on.
        QVERIFY(QTest::qWaitFor([&] { return quickTold >= 6; }, 10000));
        QVERIFY(!told.came);
        now += 2 * WipedAsker::aheadBy + 500;
        QVERIFY(QTest::qWaitFor([&] { return told.came; }, 10000));
        asking = false;
        QVERIFY2(told.reply.ok(), told.reply.ok() ? "" : told.reply.error().code.c_str());
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(quick.begin(), quick.end(), [](const auto& one) { return one->underWay() == 0; }); }, 5000));
        QVERIFY2(quickFailed.isEmpty(), qPrintable(quickFailed));
    }

    // Guests of one token the host never answers in time, all sending their first request at
    // once at a cold start, none of them known slow yet: they hold all but one of the host's
    // connections at most, so that a guest of another token is answered at once, and a third
    // token's guests beside it, in the room its idle connection leaves.
    void aHungTokenCannotTakeTheHostAtAStart()
    {
        constexpr int hungGuests = 10;
        std::vector<std::unique_ptr<WipedAsker>> hung;
        for (int i = 0; i < hungGuests; ++i) {
            hung.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 6));
            DeviceAsker::Ask ask = getOf(QStringLiteral("/hold"));
            ask.timeout = 20000;
            hung.back()->send(ask, "hung-token", [](Result<Reply>, bool) {});
        }
        QVERIFY(hung.front()->linesOpen() <= 5);
        WipedAsker good(where(), paces, asHeader, 6);
        std::vector<std::unique_ptr<WipedAsker>> third;
        for (int i = 0; i < 3; ++i)
            third.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, 6));
        for (int round = 0; round < 3; ++round) {
            QList<Told> told = answersTo(good, {getOf(QStringLiteral("/size/3/good-%1").arg(round))}, "good-token");
            for (const auto& asker : third)
                told += answersTo(*asker, {getOf(QStringLiteral("/size/3/third-%1").arg(round))}, "third-token");
            for (const Told& one : told)
                QVERIFY2(one.came && one.reply.ok(), one.came ? (one.reply.ok() ? "" : one.reply.error().code.c_str()) : "no answer");
        }
        QVERIFY(hung.front()->linesOpen() <= 6);
    }

    // A write goes at once while the host is slow with reads that hold every connection of the
    // pool, another guest's or reads of its own guest sent before it and still waiting: it
    // waits behind no read, on a connection beside the pool's, and is answered first.
    void aWriteWaitsBehindNoRead_data()
    {
        QTest::addColumn<bool>("ownReadWaiting");
        QTest::newRow("beside other guests' reads") << false;
        QTest::newRow("behind a read of its own guest's still waiting") << true;
    }
    void aWriteWaitsBehindNoRead()
    {
        QFETCH(bool, ownReadWaiting);
        constexpr int lines = 2;
        std::vector<std::unique_ptr<WipedAsker>> readers;
        for (int i = 0; i < lines; ++i) {
            readers.push_back(std::make_unique<WipedAsker>(where(), paces, asHeader, lines));
            for (int round = 0; round < 2; ++round)
                QVERIFY(answersTo(*readers.back(), {getOf(QStringLiteral("/size/3/reader-%1").arg(i))}, "token").at(0).reply.ok());
        }
        WipedAsker presser(where(), paces, asHeader, lines);
        QList<int> order; // 0: a read, 1: the write
        int reads = 0;
        for (const auto& reader : readers) {
            ++reads;
            reader->send(getOf(QStringLiteral("/slow/700")), "token", [&](Result<Reply> reply, bool) {
                QVERIFY(reply.ok());
                order << 0;
            });
        }
        if (ownReadWaiting) {
            ++reads;
            presser.send(getOf(QStringLiteral("/slow/700")), "token", [&](Result<Reply> reply, bool) {
                QVERIFY(reply.ok());
                order << 0;
            });
        }
        QCOMPARE(presser.linesOpen(), lines);
        DeviceAsker::Ask press = getOf(QStringLiteral("/echo/press"));
        press.verb = "POST";
        press.body = "command=reset";
        press.type = "application/x-www-form-urlencoded";
        Told told;
        presser.send(press, "token", [&](Result<Reply> reply, bool statusCame) {
            told = Told{std::move(reply), statusCame, true};
            order << 1;
        });
        QVERIFY(presser.linesOpen() <= 2 * lines);
        QVERIFY(QTest::qWaitFor([&] { return order.size() == reads + 1; }, 20000));
        QVERIFY2(told.reply.ok(), told.reply.ok() ? "" : told.reply.error().code.c_str());
        QCOMPARE(echoOf(told).value(u"body").toString(), QStringLiteral("command=reset"));
        QCOMPARE(order.first(), 1);
    }

    // A token whose one connection is busy with a request answered soon, and another token's
    // idle connection in a full pool: the first token's next request waits for its own rather
    // than have the other's let go (a handshake for each, where the wait is short), so that the
    // other's next one goes on its kept connection too; the pool's clock stands still, so no
    // wait is long enough to hand one over.
    void aTokenWhoseConnectionFreesSoonTakesNoOthers()
    {
        WipedAsker first(where(), paces, asHeader, 2);
        WipedAsker next(where(), paces, asHeader, 2);
        WipedAsker other(where(), paces, asHeader, 2);
        qint64 now = 1000;
        first.useClock([&now] { return now; });
        const int before = connectionsHeard(peer);
        QVERIFY(answersTo(other, {getOf(QStringLiteral("/size/3/other-a"))}, "other-token").at(0).reply.ok());
        Told slow;
        first.send(getOf(QStringLiteral("/slow/300")), "first-token",
                   [&](Result<Reply> reply, bool statusCame) { slow = Told{std::move(reply), statusCame, true}; });
        const QList<Told> told = answersTo(next, {getOf(QStringLiteral("/echo/first-next"))}, "first-token");
        QVERIFY(slow.came && slow.reply.ok());
        QVERIFY2(told.at(0).reply.ok(), told.at(0).reply.ok() ? "" : told.at(0).reply.error().code.c_str());
        QVERIFY(answersTo(other, {getOf(QStringLiteral("/size/3/other-b"))}, "other-token").at(0).reply.ok());
        QCOMPARE(connectionsHeard(peer) - before, 2);
        QCOMPARE(first.linesOf("other-token"), 1);
    }

    // A copy of one user's answer that the host sends late, later than any time a connection
    // might stand idle to seem settled, is never read as another user's answer: the second
    // user's request goes on a connection of its own (where the pool is full, in the room of
    // the first user's idle one, let go), and so do its next ones. The pool's clock tells when
    // the second user asks; the copy comes that long after the first answer on the host's own.
    void aLateCopyIsNeverAnotherCredentialsAnswer_data()
    {
        QTest::addColumn<int>("late");      // ms after the first answer, on the host's clock
        QTest::addColumn<qint64>("asksAt"); // ms after the first answer, on the pool's clock
        QTest::addColumn<int>("mostLines");
        QTest::newRow("copy 1.5 s late, the other asking at 1.2 s, a pool of one") << 1500 << qint64(1200) << 1;
        QTest::newRow("copy 300 ms late, the other asking at 4 s, a pool of two") << 300 << qint64(4000) << 2;
        QTest::newRow("copy 300 ms late, the other asking at once, a pool of two") << 300 << qint64(0) << 2;
    }
    void aLateCopyIsNeverAnotherCredentialsAnswer()
    {
        QFETCH(int, late);
        QFETCH(qint64, asksAt);
        QFETCH(int, mostLines);
        WipedAsker first(where(), paces, asHeader, mostLines);
        WipedAsker second(where(), paces, asHeader, mostLines);
        qint64 now = 1000;
        first.useClock([&now] { return now; });
        const Told doubled = answersTo(first, {getOf(QStringLiteral("/twice/%1/copied-%2").arg(late).arg(mostLines))}, "first-user").at(0);
        QVERIFY(doubled.reply.ok());
        QCOMPARE(doubled.reply->body, QByteArray("first"));
        now += asksAt;
        for (const QString& path : {QStringLiteral("/echo/second-%1").arg(asksAt), QStringLiteral("/echo/second-again-%1").arg(asksAt)}) {
            const Told other = answersTo(second, {getOf(path)}, "second-user").at(0);
            QVERIFY2(other.reply.ok(), qPrintable(other.reply.ok() ? QString() : other.reply.error().messageText()));
            QVERIFY2(other.reply->body != "late", "the first user's late copy was told to the second user");
            QCOMPARE(echoOf(other).value(u"target").toString(), path);
            QCOMPARE(headerOf(echoOf(other), QStringLiteral("Authorization")), QStringLiteral("second-user"));
            QVERIFY(other.reply->cameOn != doubled.reply->cameOn);
        }
        QVERIFY(first.linesOpen() <= mostLines);
    }

    // Two guests of one token whose every write the host answers twice: each write goes on a
    // connection of its own and is told its own answer, never the copy of another's, and the
    // host reads each once.
    void aWriteIsToldItsOwnAnswer()
    {
        WipedAsker first(where(), paces, asHeader, 1);
        WipedAsker second(where(), paces, asHeader, 1);
        constexpr int rounds = 5;
        auto told = std::make_shared<QList<Told>>(2 * rounds);
        for (int i = 0; i < rounds; ++i) {
            DeviceAsker::Ask twice = getOf(QStringLiteral("/twice/60/reset-%1").arg(i));
            twice.verb = "POST";
            twice.body = "command=reset";
            twice.type = "application/x-www-form-urlencoded";
            DeviceAsker::Ask echo = twice;
            echo.path = QStringLiteral("/echo/reset-%1").arg(i);
            first.send(twice, "token", [told, i](Result<Reply> reply, bool statusCame) { (*told)[2 * i] = Told{std::move(reply), statusCame, true}; });
            second.send(echo, "token", [told, i](Result<Reply> reply, bool statusCame) { (*told)[2 * i + 1] = Told{std::move(reply), statusCame, true}; });
        }
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(told->cbegin(), told->cend(), [](const Told& one) { return one.came; }); }, 30000));
        const QStringList seen = seenBy(peer, QStringLiteral("https"));
        for (int i = 0; i < rounds; ++i) {
            QVERIFY(told->at(2 * i).reply.ok());
            QCOMPARE(told->at(2 * i).reply->body, QByteArray("first"));
            QVERIFY2(told->at(2 * i + 1).reply.ok(), qPrintable(told->at(2 * i + 1).reply.ok() ? QString() : told->at(2 * i + 1).reply.error().messageText()));
            QCOMPARE(echoOf(told->at(2 * i + 1)).value(u"target").toString(), QStringLiteral("/echo/reset-%1").arg(i));
            QCOMPARE(int(seen.count(QStringLiteral("POST /echo/reset-%1").arg(i))), 1);
        }
    }

    // An answer its caller refused as not its request's own (a copy the host sent late of an
    // earlier one) tells that the connection runs behind: it is let go at once, and the next
    // request goes on another, answered its own answer rather than the refused one's.
    void aConnectionWhoseAnswerWasRefusedIsLetGo()
    {
        WipedAsker asker(where(), paces, asHeader, 1);
        QVERIFY(answersTo(asker, {getOf(QStringLiteral("/twice/80/copied"))}, "token").at(0).reply.ok());
        // Sent before the copy comes, and answered 300 ms after it.
        Told behind, next;
        asker.send(getOf(QStringLiteral("/slow/300/behind")), "token", [&](Result<Reply> reply, bool statusCame) {
            behind = Told{reply, statusCame, true};
            if (reply.ok() && reply->body == "late")
                asker.refuse(*reply);
            asker.send(getOf(QStringLiteral("/echo/next")), "token", [&](Result<Reply> reply, bool statusCame) {
                next = Told{std::move(reply), statusCame, true};
            });
        });
        QVERIFY(QTest::qWaitFor([&] { return next.came; }, 20000));
        QVERIFY(behind.reply.ok());
        QCOMPARE(behind.reply->body, QByteArray("late"));
        QVERIFY(behind.reply->cameOn != 0);
        QVERIFY2(next.reply.ok(), qPrintable(next.reply.ok() ? QString() : next.reply.error().messageText()));
        QCOMPARE(echoOf(next).value(u"target").toString(), QStringLiteral("/echo/next"));
        QVERIFY(next.reply->cameOn != behind.reply->cameOn);
    }

    // A certificate other than the pinned one is refused before anything is sent, and its
    // digest kept for the user to look at.
    void aRefusedCertificateIsTold()
    {
        TestPeer other;
        QVERIFY2(startHttpsPeer(other, QStringLiteral("by-root")), qPrintable(other.trouble()));
        WipedAsker asker({other.url(QStringLiteral("https")), true, certificatePin(QStringLiteral("self"))}, paces, asHeader, 2);
        const QList<Told> told = answersTo(asker, {getOf(QStringLiteral("/size/3"))}, "token");
        QVERIFY(!told.at(0).reply.ok());
        QCOMPARE(QString::fromStdString(told.at(0).reply.error().code), QStringLiteral("cert_mismatch"));
        QCOMPARE(asker.refusedDigest(), certificatePin(QStringLiteral("by-root")));
        QCOMPARE(heardBy(other), QStringLiteral("nothing"));
    }
};

QTEST_MAIN(TestWipedAsker)
#include "tst_wiped_asker.moc"
