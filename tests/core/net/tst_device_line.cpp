#include "core/net/device_line.h"
#include "support/held_thread.h"
#include "support/test_peer.h"

#include "base/wipe.h"
#include "tests/build_paths.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtNetwork/QSslCertificate>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace zorv::core;
using namespace zorv::test;
using End = DeviceLine::End;

Q_DECLARE_METATYPE(DeviceLine::End)
// Blasts of the WebSocket peer: count messages of size bytes each.
using Blasts = QList<QPair<int, int>>;
Q_DECLARE_METATYPE(Blasts)

namespace {

DeviceLine::Limits roomy()
{
    DeviceLine::Limits limits;
    limits.openMs = 20000;
    limits.outgoingRoom = 64 << 20;
    limits.closeWaitMs = 10000;
    limits.sendTimeoutMs = 10000;
    limits.largestMessage = 1 << 20;
    limits.bytesPerSecond = 1 << 30;
    limits.messagesPerSecond = 2000;
    return limits;
}

// Roomy limits that let messages in as fast as the peer sends them.
DeviceLine::Limits unpaced()
{
    auto limits = roomy();
    limits.messagesPerSecond = 1 << 20;
    return limits;
}

// Asks the WebSocket peer for count messages of size bytes of a kind.
QByteArray blastAsk(int count, int size, const char* kind)
{
    return QByteArray("blast:") + QByteArray::number(count) + ':' + QByteArray::number(size) + ':' + kind;
}

DeviceLine::Road roadTo(const QUrl& url, const QByteArray& target = "/ws")
{
    DeviceLine::Road road;
    road.url = url;
    road.target = target;
    road.noCredential = true;
    return road;
}

// Everything a line says, in order.
struct Watch {
    explicit Watch(DeviceLine& line)
        : letIn(&line, &DeviceLine::letIn), texts(&line, &DeviceLine::textCame),
          bytes(&line, &DeviceLine::bytesCame), ended(&line, &DeviceLine::ended),
          gone(&line, &DeviceLine::gone), shown(&line, &DeviceLine::certificateShown)
    {
    }
    End reason() const { return ended.value(0).value(0).value<End>(); }
    QByteArray allBytes() const
    {
        QByteArray all;
        for (const auto& call : bytes)
            all += call.value(0).toByteArray();
        return all;
    }
    QSignalSpy letIn, texts, bytes, ended, gone, shown;
};

// Opens a server line and waits until it is let in.
bool openAsServer(DeviceLine& line, Watch& watch)
{
    line.asServer();
    line.open();
    return watch.letIn.wait(20000);
}

// Opens a plain-bytes line and waits until it is connected.
bool openPlain(DeviceLine& line, Watch& watch)
{
    line.plainBytes();
    line.open();
    return watch.letIn.wait(20000);
}

// The headers the real WebSocket peer saw, which it sends first.
QJsonObject headersFrom(const QSignalSpy& texts)
{
    return QJsonDocument::fromJson(texts.value(0).value(0).toByteArray()).object();
}

// A raw peer of our own, so that the test can also read what the peer reports on its output.
struct RawPeer {
    QProcess process;
    int port = 0;
    bool start(const QString& scenario, const QStringList& more = {})
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{zorv::test::sourcePath(u"/tests/peers/raw_tcp_peer.py"), scenario}
                          + more);
        if (!process.waitForStarted(20000))
            return false;
        port = readLine().toInt();
        return port > 0;
    }
    // Runs the event loop meanwhile, so that the line under test goes on working.
    QByteArray readLine()
    {
        QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
        while (!process.canReadLine())
            if (!output.wait(30000))
                return {};
        return process.readLine().trimmed();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    ~RawPeer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

struct WipedBlocks {
    QMutex mutex;
    QList<qint64> sizes;
    bool allZero = true;
};
WipedBlocks wiped;

void noteWiped(const void* block, qint64 length)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    bool zero = true;
    for (qint64 i = 0; i < length; ++i)
        zero = zero && bytes[i] == 0;
    QMutexLocker lock(&wiped.mutex);
    wiped.sizes << length;
    wiped.allZero = wiped.allZero && zero;
}

} // namespace

class DeviceLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<End>();
        QVERIFY(!certificateFolder().isEmpty());
    }

    void serverLineEchoesAndClosesInOrder()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        auto road = roadTo(peer.url("http"), "/live?echo");
        road.noCredential = false;
        DeviceLine line(road, roomy());
        line.asServer();
        Watch watch(line);
        QVERIFY(!line.sendText("too early"));
        line.open();
        QVERIFY(watch.texts.wait(20000));
        QCOMPARE(watch.letIn.count(), 1);
        const QJsonObject headers = headersFrom(watch.texts);
        QCOMPARE(headers.value("X-ZORV").toString(), QStringLiteral("1"));
        QVERIFY(!headers.contains("Cookie") && !headers.contains("Origin"));
        QCOMPARE(headers.value("Host").toString(), QStringLiteral("127.0.0.1:%1").arg(peer.port()));

        const QByteArray big(70000, 'b');
        QVERIFY(line.sendText("hello"));
        QVERIFY(line.sendBytes(big));
        QVERIFY(line.ping());
        QTRY_COMPARE_WITH_TIMEOUT(watch.bytes.count(), 1, 20000);
        QCOMPARE(watch.texts.value(1).value(0).toByteArray(), QByteArray("hello"));
        QCOMPARE(watch.bytes.value(0).value(0).toByteArray(), big);
        QTRY_VERIFY(line.wentOut(line.handedOver()));
        QCOMPARE(line.waitingSince(), 0);

        QVERIFY(line.close());
        QVERIFY(!line.close());
        QVERIFY(watch.gone.wait(20000));
        QCOMPARE(watch.gone.value(0).value(0).toBool(), true);
        QCOMPARE(watch.ended.count(), 0);
    }

    // The socket reads in pieces of its own size, which cut messages anywhere, and large
    // frames into pieces of their own; every message still arrives whole, in order and
    // unchanged, also where the sizes change back and forth.
    void messagesCutByReadsArriveWhole_data()
    {
        QTest::addColumn<Blasts>("blasts");
        QTest::newRow("each longer than several reads") << Blasts{{4, 700001}};
        QTest::newRow("cut at the reads' edges") << Blasts{{300, 65543}};
        QTest::newRow("many small") << Blasts{{3000, 61}};
        QTest::newRow("sizes changing back and forth")
            << Blasts{{200, 61}, {30, 65543}, {3, 16380}, {40, 20000}, {100, 5}, {2, 300000}, {50, 125}};
    }

    void messagesCutByReadsArriveWhole()
    {
        QFETCH(Blasts, blasts);
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        DeviceLine line(roadTo(peer.url("http")), unpaced());
        Watch watch(line);
        QVERIFY(openAsServer(line, watch));
        QTRY_COMPARE_WITH_TIMEOUT(watch.texts.count(), 1, 20000); // the headers
        for (const auto& [count, size] : blasts)
            QVERIFY(line.sendText(blastAsk(count, size, "bytes")));
        QTRY_COMPARE_WITH_TIMEOUT(watch.texts.count(), 1 + blasts.size(), 30000);
        for (int i = 1; i <= blasts.size(); ++i)
            QCOMPARE(watch.texts.value(i).value(0).toByteArray(), QByteArray("blasted"));
        int at = 0;
        for (const auto& [count, size] : blasts) {
            const QByteArray each(size, '\xab');
            for (int i = 0; i < count; ++i, ++at)
                QVERIFY2(watch.bytes.value(at).value(0).toByteArray() == each, qPrintable(QString::number(at)));
        }
        QCOMPARE(watch.bytes.count(), at);
        QVERIFY(watch.ended.isEmpty());
    }

    // Large messages are read several at a time into memory read into before: each keeps its
    // own bytes and its place, also where a receiver keeps it while the line reads on and
    // where the sizes change inside one read.
    void messagesKeepTheirBytesAndPlace_data()
    {
        QTest::addColumn<Blasts>("blasts");
        QTest::newRow("large, one size") << Blasts{{120, 65543}};
        QTest::newRow("sizes changing back and forth")
            << Blasts{{40, 65543}, {30, 20000}, {200, 61}, {40, 65543}, {3, 300000}, {40, 16380}, {40, 65543}};
    }

    void messagesKeepTheirBytesAndPlace()
    {
        QFETCH(Blasts, blasts);
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        DeviceLine line(roadTo(peer.url("http")), unpaced());
        // No spy on the messages: only the receiver below holds them.
        QSignalSpy letIn(&line, &DeviceLine::letIn), texts(&line, &DeviceLine::textCame),
            ended(&line, &DeviceLine::ended);
        QList<QByteArray> kept; // every other message; the rest are let go at once
        int came = 0;
        connect(&line, &DeviceLine::bytesCame, this, [&](const QByteArray& bytes) {
            if (came++ % 2 == 0)
                kept << bytes;
        });
        line.asServer();
        line.open();
        QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 1, 20000); // the headers
        for (const auto& [count, size] : blasts)
            QVERIFY(line.sendText(blastAsk(count, size, "numbered")));
        QTRY_COMPARE_WITH_TIMEOUT(texts.count(), 1 + blasts.size(), 30000);
        int at = 0;
        for (const auto& [count, size] : blasts)
            for (int i = 0; i < count; ++i, ++at)
                if (at % 2 == 0)
                    QVERIFY2(kept.value(at / 2) == QByteArray(size, char(i % 251)), qPrintable(QString::number(at)));
        QCOMPARE(came, at);
        QVERIFY(ended.isEmpty());
    }

    void kindsAskWhatTheyShould()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py", {"--protocol", "janus-protocol"}), qPrintable(peer.trouble()));
        auto road = roadTo(peer.url("http"));
        road.noCredential = false;
        road.cookie = "auth_token=abc";
        {
            DeviceLine line(road, roomy());
            line.asSignalling("janus-protocol");
            Watch watch(line);
            line.open();
            QVERIFY(watch.texts.wait(20000));
            const QJsonObject headers = headersFrom(watch.texts);
            QCOMPARE(headers.value("Sec-WebSocket-Protocol").toString(), QStringLiteral("janus-protocol"));
            QCOMPARE(headers.value("Cookie").toString(), QStringLiteral("auth_token=abc"));
        }
        {
            // An upper-case protocol is refused, so the line stays ordinary: no protocol, no
            // Origin, and only the texts it accepts.
            DeviceLine line(road, roomy());
            line.askProtocol("Binary");
            line.acceptTexts(65536);
            Watch watch(line);
            line.open();
            QVERIFY(watch.texts.wait(20000));
            const QJsonObject headers = headersFrom(watch.texts);
            QVERIFY(!headers.contains("Sec-WebSocket-Protocol"));
            QVERIFY(!headers.contains("Origin"));
        }
        {
            DeviceLine line(road, roomy());
            line.asSignalling("other-protocol"); // the peer does not speak it
            Watch watch(line);
            line.open();
            QVERIFY(watch.ended.wait(20000));
            QCOMPARE(watch.reason(), End::NotLetIn);
        }
    }

    void upgradeLeavesNoCredential()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        auto road = roadTo(peer.url("http"));
        road.noCredential = false;
        road.authorization = "PVEAPIToken=" + QByteArray(40, 's');
        const qint64 secretSize = road.authorization.size();
        DeviceLine line(road, roomy());
        line.acceptTexts(65536);
        Watch watch(line);
        zorv::base::setWipeWatcher(noteWiped);
        line.open();
        QVERIFY(watch.texts.wait(20000));
        zorv::base::setWipeWatcher(nullptr);
        QCOMPARE(headersFrom(watch.texts).value("Authorization").toString(), QString::fromLatin1(road.authorization));
        QMutexLocker lock(&wiped.mutex);
        QVERIFY(wiped.allZero);
        QVERIFY(wiped.sizes.contains(secretSize)); // the line's own copy of the credential
        // The request, which carried it, was zeroed once written.
        QVERIFY(std::any_of(wiped.sizes.begin(), wiped.sizes.end(), [&](qint64 n) { return n > secretSize + 100; }));
    }

    void answersAndFramesEndTheLine_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<End>("reason");
        QTest::newRow("401") << "answer-401" << End::SignedOut;
        QTest::newRow("403") << "answer-403" << End::Refused;
        QTest::newRow("wrong accept") << "wrong-accept" << End::NotLetIn;
        QTest::newRow("head too long") << "head-too-long" << End::NotLetIn;
        QTest::newRow("RSV1") << "rsv1" << End::Misbehaved;
        QTest::newRow("masked") << "masked" << End::Misbehaved;
        QTest::newRow("bad UTF-8") << "bad-utf8" << End::Misbehaved;
        QTest::newRow("NUL") << "nul-text" << End::Misbehaved;
        QTest::newRow("opcode 3") << "opcode-3" << End::Misbehaved;
        QTest::newRow("oversized") << "oversized" << End::Misbehaved;
        QTest::newRow("flood") << "flood" << End::Misbehaved;
        QTest::newRow("device close") << "device-close" << End::Fell;
        QTest::newRow("hang-up") << "hang-up" << End::Fell;
    }
    void answersAndFramesEndTheLine()
    {
        QFETCH(QString, scenario);
        QFETCH(End, reason);
        RawPeer peer;
        QVERIFY(peer.start(scenario));
        DeviceLine line(roadTo(peer.url()), roomy());
        line.asServer();
        line.holdIncoming(false);
        Watch watch(line);
        line.open();
        QVERIFY(watch.ended.wait(20000));
        QCOMPARE(watch.reason(), reason);
        QCOMPARE(watch.texts.count() + watch.bytes.count(), 0);
        QVERIFY(!line.close()); // an ended line still brings gone
        QVERIFY(watch.gone.wait(5000));
        QCOMPARE(watch.gone.value(0).value(0).toBool(), false);
    }

    // A text that is not UTF-8 ends every kind of line that takes texts, split over frames or
    // not: the device is told so with the close status 1007, and nothing after it is delivered.
    void aTextThatIsNotUtf8EndsTheLineWith1007_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ordinary") << "ordinary";
        QTest::newRow("server") << "server";
        QTest::newRow("signalling") << "signalling";
    }
    void aTextThatIsNotUtf8EndsTheLineWith1007()
    {
        QFETCH(QString, kind);
        RawPeer peer;
        QVERIFY(peer.start(QStringLiteral("split-bad-utf8")));
        DeviceLine line(roadTo(peer.url()), roomy());
        if (kind == QStringLiteral("server"))
            line.asServer();
        else if (kind == QStringLiteral("signalling"))
            line.asSignalling();
        else
            line.acceptTexts(1000);
        Watch watch(line);
        line.open();
        QVERIFY(watch.ended.wait(20000));
        QCOMPARE(watch.reason(), End::Misbehaved);
        QCOMPARE(peer.readLine(), QByteArray("close:1007"));
        QVERIFY(!line.close());
        QVERIFY(watch.gone.wait(20000));
        QCOMPARE(watch.texts.count(), 0);
    }

    // Destroyed while open, a line resets the connection without a goodbye; destroyed while
    // its close is under way, it ends the connection in order after its close frame.
    void destructionEndsTheConnection_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<QByteArrayList>("peerSaw");
        QTest::newRow("open") << false << QByteArrayList{"end:reset"};
        QTest::newRow("closing") << true << QByteArrayList{"frame:8", "end:eof"};
    }
    void destructionEndsTheConnection()
    {
        QFETCH(bool, closeFirst);
        QFETCH(QByteArrayList, peerSaw);
        RawPeer peer;
        QVERIFY(peer.start("report-end"));
        auto line = std::make_unique<DeviceLine>(roadTo(peer.url()), roomy());
        line->asServer();
        QSignalSpy letIn(line.get(), &DeviceLine::letIn);
        line->open();
        QVERIFY(letIn.wait(20000));
        if (closeFirst)
            QVERIFY(line->close());
        line.reset();
        for (const QByteArray& expected : peerSaw)
            QCOMPARE(peer.readLine(), expected);
    }

    void pingIsAnswered()
    {
        RawPeer peer;
        QVERIFY(peer.start("ping"));
        DeviceLine line(roadTo(peer.url()), roomy());
        line.asSignalling();
        Watch watch(line);
        line.open();
        QVERIFY(watch.texts.wait(20000));
        QCOMPARE(watch.texts.value(0).value(0).toByteArray(), QByteArray("pong:12345"));
    }

    void closeWaitsForTheAnswer_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("arrived");
        QTest::newRow("answered") << "answer-close" << true;
        QTest::newRow("unanswered") << "ignore-close" << false;
    }
    void closeWaitsForTheAnswer()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, arrived);
        RawPeer peer;
        QVERIFY(peer.start(scenario));
        auto limits = roomy();
        limits.closeWaitMs = arrived ? 20000 : 50;
        DeviceLine line(roadTo(peer.url()), limits);
        Watch watch(line);
        QVERIFY(openAsServer(line, watch));
        QVERIFY(line.close());
        QVERIFY(watch.gone.wait(20000));
        QCOMPARE(watch.gone.value(0).value(0).toBool(), arrived);
        QCOMPARE(watch.ended.count(), 0);
    }

    void silentDeviceRunsOutOfTime()
    {
        RawPeer peer;
        QVERIFY(peer.start("silent"));
        auto limits = roomy();
        limits.openMs = 1000; // room for the connection itself on a busy machine
        DeviceLine line(roadTo(peer.url()), limits);
        Watch watch(line);
        line.open();
        QVERIFY(watch.ended.wait(20000));
        QCOMPARE(watch.reason(), End::Silent);
    }

    // Bytes the system took but the device never acknowledged have not gone out either.
    void stuckDeviceMakesTheLineLate_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::newRow("far more than the buffers hold") << 256 << 65536;
        QTest::newRow("what the system takes at once") << 1 << 200000;
    }

    void stuckDeviceMakesTheLineLate()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        RawPeer peer;
        QVERIFY(peer.start("no-read"));
        auto limits = roomy();
        limits.sendTimeoutMs = 100;
        DeviceLine line(roadTo(peer.url()), limits);
        Watch watch(line);
        QVERIFY(openAsServer(line, watch));
        const QByteArray chunk(size, 'z');
        int handed = 0;
        while (handed < count && line.sendBytes(chunk))
            ++handed;
        QVERIFY(!watch.ended.isEmpty() || watch.ended.wait(20000));
        QCOMPARE(watch.reason(), End::Late);
        QVERIFY(line.waitingSince() == 0); // a cut line counts everything as gone
        QVERIFY(!line.sendBytes(chunk));
    }

    // On a loaded machine the line thread may get no turn for longer than the send limit: a
    // device that takes every byte once the thread runs again keeps its line. The thread is
    // held here until the line has waited four limits for it.
    void lineThreadWithoutATurnIsNotLate()
    {
        RawPeer peer;
        QVERIFY(peer.start("plain-echo"));
        auto limits = roomy();
        limits.sendTimeoutMs = 50;
        DeviceLine line(roadTo(peer.url(), ""), limits);
        Watch watch(line);
        QVERIFY(openPlain(line, watch));
        QVERIFY(line.lineThreadForTests());
        zorv::test::HeldThread held(line.lineThreadForTests());
        const QByteArray sent(5000, 'q');
        QVERIFY(line.sendBytes(sent));
        QTRY_VERIFY_WITH_TIMEOUT(line.waitingSince() > 4 * limits.sendTimeoutMs || !watch.ended.isEmpty(), 20000);
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(watch.allBytes().size() == sent.size() || !watch.ended.isEmpty(), 20000);
        QCOMPARE(watch.ended.count(), 0);
        QCOMPARE(watch.allBytes(), sent);
        QVERIFY(line.close());
        QVERIFY(watch.gone.wait(20000));
    }

    void fullOutgoingRoomTakesNothing()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        auto limits = roomy();
        limits.outgoingRoom = 1000;
        DeviceLine line(roadTo(peer.url("http")), limits);
        Watch watch(line);
        QVERIFY(openAsServer(line, watch));
        QVERIFY(!line.sendBytes(QByteArray(995, 'x'))); // 995 + 8 header bytes
        QCOMPARE(watch.ended.count(), 1);
        QCOMPARE(watch.reason(), End::TakesNothing);
    }

    void heldLinePushesBack()
    {
        RawPeer peer;
        QVERIFY(peer.start("blast"));
        auto limits = roomy();
        limits.largestMessage = 65536;
        DeviceLine line(roadTo(peer.url()), limits);
        line.asServer();
        Watch watch(line);
        line.holdIncoming(true);
        line.open();
        const QByteArray stuck = peer.readLine(); // the peer could send no more
        QVERIFY2(stuck.startsWith("stuck:"), stuck.constData());
        QCOMPARE(watch.bytes.count(), 0);
        const qint64 sent = stuck.mid(6).toLongLong();
        QVERIFY2(sent < (64 << 20), QByteArray::number(sent).constData());
        line.holdIncoming(false);
        QCOMPARE(watch.bytes.count(), 0); // released on the next turn
        QVERIFY(watch.texts.wait(30000));
        const QByteArray last = watch.texts.value(0).value(0).toByteArray();
        QVERIFY(last.startsWith("sent:"));
        QCOMPARE(watch.bytes.count(), last.mid(5).toInt());
    }

    void dropInsideADeliveryStopsTheRest()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        DeviceLine line(roadTo(peer.url("http")), roomy());
        line.asServer();
        Watch watch(line);
        connect(&line, &DeviceLine::bytesCame, &line, [&line] { line.drop(); });
        line.open();
        QVERIFY(watch.texts.wait(20000));
        QVERIFY(line.sendText("blast:50:10:bytes"));
        QVERIFY(watch.bytes.wait(20000));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(watch.bytes.count(), 1);
        QCOMPARE(watch.ended.count(), 0);
    }

    void failuresInsideOpenComeLater_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<End>("reason");
        QTest::newRow("target without slash") << "http://127.0.0.1:1" << QByteArray("ws") << QByteArray()
                                              << End::NotAsked;
        QTest::newRow("pin of 31 bytes") << "https://127.0.0.1:1" << QByteArray("/ws") << QByteArray(31, 'p')
                                         << End::CertificateUnread;
    }
    void failuresInsideOpenComeLater()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, digest);
        QFETCH(End, reason);
        auto road = roadTo(QUrl(url), target);
        road.pinned = !digest.isEmpty();
        road.pinnedDigest = digest;
        DeviceLine line(road, roomy());
        Watch watch(line);
        line.open();
        QCOMPARE(watch.ended.count(), 0);
        QVERIFY(watch.ended.wait(5000));
        QCOMPARE(watch.reason(), reason);
    }

    void nobodyListening()
    {
        PortHold closed; // no other process comes to listen on it
        const int port = closed.holdFree();
        QVERIFY(port > 0);
        DeviceLine line(roadTo(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))), roomy());
        Watch watch(line);
        line.open();
        QVERIFY(watch.ended.wait(20000));
        QCOMPARE(watch.reason(), End::NotReached);
    }

    void closeBeforeOpen()
    {
        DeviceLine line(roadTo(QUrl("http://127.0.0.1:1")), roomy());
        Watch watch(line);
        QVERIFY(!line.close());
        QCOMPARE(watch.gone.count(), 0);
        QVERIFY(watch.gone.wait(5000));
        QCOMPARE(watch.gone.value(0).value(0).toBool(), false);
        QVERIFY(!line.close());
        QCoreApplication::processEvents();
        QCOMPARE(watch.gone.count(), 1);
    }

    void certificates_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("pinnedTo"); // empty: not pinned
        QTest::addColumn<int>("reason");       // -1: let in
        QTest::newRow("pinned self-signed") << "self-plain" << "self-plain" << -1;
        QTest::newRow("not pinned, untrusted") << "self-plain" << "" << int(End::CertificateUntrusted);
        QTest::newRow("pinned to another") << "self-plain" << "by-root" << int(End::CertificateChanged);
        QTest::newRow("pinned, unknown signer") << "by-unknown" << "by-unknown"
                                                << int(End::CertificateOfUnknownSigner);
    }
    void certificates()
    {
        QFETCH(QString, served);
        QFETCH(QString, pinnedTo);
        QFETCH(int, reason);
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py", {"--cert", certificatePath(served + ".pem"), "--key",
                                           certificatePath(served + ".key")}),
                 qPrintable(peer.trouble()));
        auto road = roadTo(peer.url("https"));
        if (!pinnedTo.isEmpty()) {
            road.pinned = true;
            road.pinnedDigest = QSslCertificate::fromPath(certificatePath(pinnedTo + ".pem"))
                                    .value(0)
                                    .digest(QCryptographicHash::Sha256);
        }
        DeviceLine line(road, roomy());
        line.asServer();
        Watch watch(line);
        line.open();
        if (reason < 0) {
            QVERIFY(watch.letIn.wait(20000));
            QCOMPARE(watch.shown.count(), 1);
            const QByteArray der = watch.shown.value(0).value(0).toByteArray();
            QCOMPARE(QCryptographicHash::hash(der, QCryptographicHash::Sha256), road.pinnedDigest);
        } else {
            QVERIFY(watch.ended.wait(20000));
            QCOMPARE(int(watch.reason()), reason);
            QCOMPARE(watch.letIn.count(), 0);
        }
    }

    // A device that sends and goes at once: everything it sent reaches the receiver before
    // the line ends, however little room the line reads into and whether it was held meanwhile.
    void bytesSentBeforeTheEndAllArrive_data()
    {
        QTest::addColumn<int>("largest");
        QTest::addColumn<bool>("held");
        QTest::newRow("small room") << 4096 << false;
        QTest::newRow("small room, held") << 4096 << true;
        QTest::newRow("large room, held") << (1 << 20) << true;
    }

    void bytesSentBeforeTheEndAllArrive()
    {
        QFETCH(int, largest);
        QFETCH(bool, held);
        RawPeer peer;
        QVERIFY(peer.start("plain-send-close"));
        auto limits = roomy();
        limits.largestMessage = largest;
        DeviceLine line(roadTo(peer.url(), ""), limits);
        line.plainBytes();
        Watch watch(line);
        QByteArray came;
        bool endedBeforeAll = false;
        connect(&line, &DeviceLine::bytesCame, &line, [&](const QByteArray& bytes) { came += bytes; });
        connect(&line, &DeviceLine::ended, &line, [&] { endedBeforeAll = came.size() < (2 << 20); });
        line.holdIncoming(held);
        line.open();
        QVERIFY(watch.letIn.wait(20000));
        if (held) {
            QCOMPARE(peer.readLine(), QByteArray("closed"));
            QTest::qWait(0);
            line.holdIncoming(false);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!watch.ended.isEmpty(), 30000);
        QVERIFY2(!endedBeforeAll, QByteArray::number(came.size()).constData());
        QCOMPARE(came.size(), 2 << 20);
        for (qsizetype i = 0; i < came.size(); i += 4093)
            QCOMPARE(quint8(came[i]), quint8(i % 256));
    }

    // A line of plain bytes with a taker on its thread: the bytes reach the taker without a
    // turn of this thread, while the taker has room and the line is not held; the rest comes
    // through bytesCame, and the two together keep the device's bytes whole and in order.
    void bytesTakenOnTheLineThreadKeepTheirOrder_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<bool>("held");
        QTest::newRow("room for all") << qint64(4 << 20) << false;
        QTest::newRow("room for half") << qint64(1 << 20) << false;
        QTest::newRow("held first") << qint64(4 << 20) << true;
    }

    void bytesTakenOnTheLineThreadKeepTheirOrder()
    {
        QFETCH(qint64, room);
        QFETCH(bool, held);
        constexpr qsizetype sent = 2 << 20;
        RawPeer peer;
        QVERIFY(peer.start("plain-send-close"));
        DeviceLine line(roadTo(peer.url(), ""), roomy());
        line.plainBytes();
        Watch watch(line);
        QSignalSpy told(&line, &DeviceLine::bytesTaken);
        struct Came {
            std::mutex mutex;
            std::condition_variable grew;
            QByteArray all;
            qint64 taken = 0;
        };
        auto came = std::make_shared<Came>();
        const QThread* const here = QThread::currentThread();
        std::atomic<bool> offThread = true;
        line.takeOnLineThread([came, here, &offThread](const QByteArray& bytes) {
            if (QThread::currentThread() == here)
                offThread = false;
            std::lock_guard lock(came->mutex);
            came->all += bytes;
            came->taken += bytes.size();
            came->grew.notify_all();
        }, [came, room] {
            std::lock_guard lock(came->mutex);
            return came->taken < room;
        });
        connect(&line, &DeviceLine::bytesCame, &line, [came](const QByteArray& bytes) {
            std::lock_guard lock(came->mutex);
            came->all += bytes;
        });
        line.holdIncoming(held);
        line.open();
        if (held) {
            QVERIFY(watch.letIn.wait(20000));
            QCOMPARE(peer.readLine(), QByteArray("closed"));
            QTest::qWait(0);
            // Whatever the line thread read while the line was held waits on the line's side
            // for the old road; how much it read by now is the machine's affair.
            {
                std::lock_guard lock(came->mutex);
                QCOMPARE(came->taken, qint64(0));
            }
            line.holdIncoming(false);
        } else if (room >= sent) {
            // Not a turn of this thread until the taker has it all.
            std::unique_lock lock(came->mutex);
            QVERIFY(came->grew.wait_for(lock, std::chrono::seconds(20), [&] { return came->taken == sent; }));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!watch.ended.isEmpty(), 30000);
        QCOMPARE(int(watch.reason()), int(End::Fell));
        QVERIFY(offThread);
        std::lock_guard lock(came->mutex);
        QCOMPARE(came->all.size(), sent);
        for (qsizetype i = 0; i < came->all.size(); i += 4093)
            QCOMPARE(quint8(came->all[i]), quint8(i % 256));
        if (!held) {
            QVERIFY(came->taken >= std::min<qint64>(room, sent));
            QVERIFY(!told.isEmpty());
        }
        if (room < sent)
            QVERIFY(!watch.bytes.isEmpty());
    }

    // What the receiver has read has surely left the line's buffers, however much still
    // waits behind it and whichever way the sender keeps its room full; over TLS as well,
    // where the socket and the system hold the bytes encrypted, and larger.
    void goneCountKeepsUpWithTheReceiver_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("room");
        QTest::newRow("plain, one large message") << false << (48 << 20) << (64 << 20);
        QTest::newRow("tls, one large message") << true << (48 << 20) << (64 << 20);
        QTest::newRow("plain, room kept full") << false << 65536 << (4 << 20);
        QTest::newRow("tls, room kept full") << true << 65536 << (4 << 20);
    }

    void goneCountKeepsUpWithTheReceiver()
    {
        QFETCH(bool, tls);
        QFETCH(int, piece);
        QFETCH(int, room);
        RawPeer peer;
        const QString served = QStringLiteral("self-plain");
        const QStringList files{certificatePath(served + ".pem"), certificatePath(served + ".key")};
        QVERIFY(peer.start("sink", tls ? files : QStringList{}));
        const QString scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
        auto road = roadTo(QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(peer.port)), "");
        if (tls) {
            road.pinned = true;
            road.pinnedDigest = QSslCertificate::fromPath(certificatePath(served + ".pem"))
                                    .value(0)
                                    .digest(QCryptographicHash::Sha256);
        }
        auto limits = roomy();
        limits.outgoingRoom = room;
        limits.sendTimeoutMs = 600000; // slowness is not what this looks at
        DeviceLine line(road, limits);
        line.plainBytes();
        Watch watch(line);
        line.open();
        QVERIFY(watch.letIn.wait(20000));
        const QByteArray bytes(piece, 'g');
        qint64 had = 0;
        for (int round = 0; round < 12; ++round) {
            while (line.wentOut(line.handedOver() + piece - room))
                QVERIFY(line.sendBytes(bytes));
            peer.process.write("read 262144\n");
            const QByteArray said = peer.readLine();
            QVERIFY2(said.startsWith("had:"), said.constData());
            const qint64 before = had;
            had = said.mid(4).toLongLong();
            QVERIFY(line.wentOut(before)); // never falls back
            const QByteArray trouble = "the receiver had " + QByteArray::number(had);
            QTRY_VERIFY2_WITH_TIMEOUT(line.wentOut(had), trouble.constData(), 10000);
        }
        QCOMPARE(watch.ended.count(), 0);
    }

    // Short messages sent one right after the other are framed together, up to one write of
    // the system: each still arrives as itself, in order, also where long ones and pings come
    // between and the sizes cross the header forms' bounds.
    void messagesSentTogetherArriveEachWhole()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        DeviceLine line(roadTo(peer.url("http"), "/live?echo"), unpaced());
        line.asServer();
        Watch watch(line);
        line.open();
        QTRY_COMPARE_WITH_TIMEOUT(watch.texts.count(), 1, 20000); // the headers
        const int sizes[] = {0, 1, 125, 126, 127, 4095, 4096, 4097, 65535, 65536, 70000};
        QList<QByteArray> texts, bytes;
        for (int i = 0; i < 600; ++i) {
            const int size = i % 7 == 6 ? sizes[(i / 7) % std::size(sizes)] : (i * 37) % 200;
            if (i % 2 || size > 65536) { // a server's texts are 64 KiB at most
                bytes << QByteArray(size, char('a' + i % 26));
                QVERIFY(line.sendBytes(bytes.last()));
            } else {
                texts << QByteArray(size, char('A' + i % 26));
                QVERIFY(line.sendText(texts.last()));
            }
            if (i % 97 == 0)
                QVERIFY(line.ping());
        }
        QTRY_COMPARE_WITH_TIMEOUT(watch.bytes.count(), bytes.size(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(watch.texts.count(), 1 + texts.size(), 20000);
        for (int i = 0; i < bytes.size(); ++i)
            QVERIFY2(watch.bytes.value(i).value(0).toByteArray() == bytes[i], qPrintable(QString::number(i)));
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(watch.texts.value(1 + i).value(0).toByteArray() == texts[i], qPrintable(QString::number(i)));
        QTRY_VERIFY(line.wentOut(line.handedOver()));
        QCOMPARE(watch.ended.count(), 0);
    }

    // What is sent in the same turn as close, while earlier messages are still going out,
    // leaves before the close: the device has taken every message when the line ends.
    void messagesSentJustBeforeCloseAllLeave()
    {
        TestPeer peer;
        QVERIFY2(peer.start("ws_peer.py"), qPrintable(peer.trouble()));
        DeviceLine line(roadTo(peer.url("http"), "/live"), unpaced());
        line.asServer();
        Watch watch(line);
        line.open();
        QTRY_COMPARE_WITH_TIMEOUT(watch.texts.count(), 1, 20000); // the headers
        const int count = 5000;
        for (int i = 0; i < count; ++i)
            QVERIFY(line.sendBytes(QByteArray(40 + i % 90, char(i))));
        QVERIFY(line.close());
        QVERIFY(watch.gone.wait(20000));
        QCOMPARE(watch.gone.value(0).value(0).toBool(), true);
        QCOMPARE(peer.readLine(), "ended:" + QByteArray::number(count));
    }

    void plainBytesCarryChunks()
    {
        RawPeer peer;
        QVERIFY(peer.start("plain-echo"));
        auto limits = roomy();
        limits.largestMessage = 4096;
        DeviceLine line(roadTo(peer.url(), ""), limits);
        Watch watch(line);
        QVERIFY(openPlain(line, watch));
        QVERIFY(!line.ping());
        const QByteArray sent(10000, 'q');
        QVERIFY(line.sendBytes(sent));
        QByteArray back;
        QTRY_VERIFY_WITH_TIMEOUT((back = watch.allBytes()).size() == sent.size(), 20000);
        QCOMPARE(back, sent);
        for (const auto& call : watch.bytes)
            QVERIFY(call.value(0).toByteArray().size() <= 4096);
        QVERIFY(line.close());
        QVERIFY(watch.gone.wait(20000));
    }
};

QTEST_GUILESS_MAIN(DeviceLineTest)
#include "tst_device_line.moc"
