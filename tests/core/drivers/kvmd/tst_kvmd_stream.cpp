// The PiKVM picture stream and the device's console and Janus lines against the fake kvmd:
// pictures whole, the stream's limits and endings (its timers driven by the test, its
// pictures counted on a clock of the test's), the refusals, and the lines' openings.
#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_stream.h"
#include "core/net/device_line.h"
#include "support/kvmd_fake.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using zorv::base::Result;
using zorv::core::DeviceLine;
using zorv::core::KvmdConsoleLine;
using zorv::core::KvmdDevice;
using zorv::core::KvmdPace;
using zorv::core::KvmdStream;
using namespace zorv::test;

namespace {

constexpr int longEnough = 20000;

QByteArray pictureFile(int n)
{
    QFile file(zorv::test::sourcePath(u"/tests/peers/kvmd/picture-%1.jpg").arg(n));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void fire(QTimer* timer)
{
    QMetaObject::invokeMethod(timer, "timeout");
}

// One stream's pictures and end.
struct Watched {
    explicit Watched(KvmdStream* stream) : pictures(stream, &KvmdStream::pictureCame), ended(stream, &KvmdStream::ended) {}
    QSignalSpy pictures;
    QSignalSpy ended;
    QVariantList end() const { return ended.value(0); }
};

} // namespace

class KvmdStreamTest : public QObject {
    Q_OBJECT

    KvmdFake fake;

    std::unique_ptr<KvmdDevice> deviceOfFake()
    {
        KvmdDevice::WayIn way;
        way.address = fake.url();
        way.user = QStringLiteral("admin");
        return std::make_unique<KvmdDevice>(way, QStringLiteral("test"), KvmdPace{});
    }

    int streamRequests() { return fake.read(QStringLiteral("/fake/lines")).value("streams").toInt(); }
    int logins() { return int(fake.requestsSeen().count(QStringLiteral("POST /api/auth/login"))); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(fake.start({}, kvmdComet), qPrintable(fake.trouble())); // the Comet reads the token in the query too
    }

    void init()
    {
        QVERIFY(fake.planStream({}));
        QVERIFY(fake.tell(QStringLiteral("/fake/clear"), {}));
    }

    void picturesComeWholeAndStopIsQuiet()
    {
        const auto device = deviceOfFake();
        auto stream = device->openStream();
        Watched watched(stream.get());
        QTRY_VERIFY_WITH_TIMEOUT(watched.pictures.size() >= 4, longEnough);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(watched.pictures.at(i).at(0).toByteArray(), pictureFile(i % 3));
        stream->stop();
        QCOMPARE(watched.ended.size(), 0);

        // The stopped stream left the device: the next one is admitted.
        auto next = device->openStream();
        Watched nextWatched(next.get());
        QTRY_VERIFY_WITH_TIMEOUT(nextWatched.pictures.size() >= 1, longEnough);
        QCOMPARE(nextWatched.ended.size(), 0);
    }

    void oneStreamAtATime()
    {
        const auto device = deviceOfFake();
        auto first = device->openStream();
        Watched firstWatched(first.get());
        auto second = device->openStream();
        Watched secondWatched(second.get());
        QCOMPARE(secondWatched.ended.size(), 0); // told on the next turn, not at once
        QTRY_COMPARE(secondWatched.ended.size(), 1);
        QCOMPARE(secondWatched.end(), (QVariantList{"busy", "A stream of this device's pictures is open already. "
                                                            "One is open at a time."}));
        QTRY_VERIFY_WITH_TIMEOUT(firstWatched.pictures.size() >= 2, longEnough);
        QCOMPARE(firstWatched.ended.size(), 0);
    }

    void endings_data()
    {
        QTest::addColumn<QJsonObject>("plan");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString notRead = QStringLiteral("The device's stream is not one this program reads: ");
        QTest::newRow("closing delimiter") << QJsonObject{{"pictures", 2}, {"then", "end"}} << 2 << "dropped"
                                           << "The device ended the stream";
        QTest::newRow("connection cut") << QJsonObject{{"pictures", 2}, {"then", "close"}} << 2 << "dropped"
                                        << "The device closed the connection";
        QTest::newRow("answer ended before the closing delimiter")
            << QJsonObject{{"pictures", 2}, {"then", "finish"}} << 2 << "dropped" << "The device closed the connection";
        QTest::newRow("media type in capitals")
            << QJsonObject{{"type", "MULTIPART/X-MIXED-REPLACE; BOUNDARY=\"boundarydonotcross\""},
                           {"pictures", 1}, {"then", "end"}}
            << 1 << "dropped" << "The device ended the stream";
        QTest::newRow("part above 32 MiB") << QJsonObject{{"pictures", 1}, {"length", "33554433"}} << 0 << "dropped"
                                           << "The device sent far more data than this program accepts";
        QTest::newRow("length 0") << QJsonObject{{"pictures", 1}, {"length", "0"}} << 0 << "bad_response"
                                  << notRead + "what it says a picture's length is, is none";
        QTest::newRow("bare LF") << QJsonObject{{"raw", "--boundarydonotcross\r\nContent-Length: 3\n"}} << 0
                                 << "bad_response" << notRead + "its lines do not end as lines do";
        QTest::newRow("no first part") << QJsonObject{{"raw", QString(4097, u'x')}} << 0 << "bad_response"
                                       << notRead + "it does not begin with a picture";
        QTest::newRow("headers too long")
            << QJsonObject{{"raw", QString(QStringLiteral("--boundarydonotcross\r\nX: ") + QString(4100, u'a'))}} << 0 << "bad_response"
            << notRead + "it says far more of a picture than a KVM has reason to";
        QTest::newRow("no delimiter after a picture")
            << QJsonObject{{"raw", "--boundarydonotcross\r\nContent-Length: 1\r\n\r\nAxx"}} << 1 << "bad_response"
            << notRead + "its pictures are not set apart as it said they would be";
        QTest::newRow("no length") << QJsonObject{{"raw", "--boundarydonotcross\r\nX: 1\r\n\r\n"}} << 0
                                   << "bad_response" << notRead + "it does not say how long a picture is";
        QTest::newRow("a single JPEG") << QJsonObject{{"type", "image/jpeg"}} << 0 << "no_stream_here"
                                       << "This device does not send its picture as a stream of JPEGs";
        QTest::newRow("multipart without boundary") << QJsonObject{{"type", "multipart/x-mixed-replace"}} << 0
                                                    << "bad_response"
                                                    << "The device sent something that is not a stream of pictures";
        QTest::newRow("404") << QJsonObject{{"status", 404}} << 0 << "no_stream_here"
                             << "This device does not send its picture as a stream of JPEGs";
        QTest::newRow("500") << QJsonObject{{"status", 500}} << 0 << "bad_response" << "Stream failed (HTTP 500)";
        const QString kvmdAnswer = QStringLiteral(R"({"ok": false, "result": {"error": "UnavailableError"}})");
        QTest::newRow("502 from kvmd") << QJsonObject{{"status", 502}, {"body", kvmdAnswer}} << 0 << "bad_response"
                                       << "Stream failed (HTTP 502)";
        QTest::newRow("503 from kvmd") << QJsonObject{{"status", 503}, {"body", kvmdAnswer}} << 0 << "no_stream"
                                       << "Video stream is idle - waking it up";
        QTest::newRow("503 of a proxy, no pictures lately")
            << QJsonObject{{"status", 503}, {"body", "<html>Service Unavailable</html>"}} << 0 << "no_stream"
            << "Video stream is idle - waking it up";
        QTest::newRow("1001 pictures in one second")
            << QJsonObject{{"pictures", 1001}, {"size", 16}} << 1000 << "bad_response"
            << "The device sends more pictures than a KVM has reason to";
        QTest::newRow("1001 pictures in two seconds")
            << QJsonObject{{"pictures", 1001}, {"size", 16}, {"then", "end"}} << 1001 << "dropped"
            << "The device ended the stream";
    }

    void endings()
    {
        QFETCH(QJsonObject, plan);
        QFETCH(int, pictures);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QVERIFY(fake.planStream(plan));
        const auto device = deviceOfFake();
        auto stream = device->openStream();
        // The clock stands still; in the two-second row it moves on after the 1000th picture.
        qint64 seen = 0;
        const bool twoSeconds = QByteArray(QTest::currentDataTag()).contains("two seconds");
        stream->useClock([&] { return twoSeconds && seen >= 1000 ? 61000 : 60500; });
        Watched watched(stream.get());
        QObject::connect(stream.get(), &KvmdStream::pictureCame, [&] { ++seen; });
        QTRY_COMPARE_WITH_TIMEOUT(watched.ended.size(), 1, longEnough);
        QCOMPARE(watched.end(), (QVariantList{code, message}));
        QCOMPARE(watched.pictures.size(), pictures);
        QCOMPARE(watched.ended.size(), 1);
    }

    // Silence (no bytes at all) and a picture that never gets whole: their timers end it.
    // A sleeping streamer is woken by the event line; one older than the renewal pace is made anew.
    void wakingRenewsAnOldEventLine_data()
    {
        QTest::addColumn<int>("later");
        QTest::addColumn<int>("eventLines");
        QTest::newRow("young line kept") << 7000 << 1;
        QTest::newRow("old line made anew") << 8001 << 2;
    }

    void wakingRenewsAnOldEventLine()
    {
        QFETCH(int, later);
        QFETCH(int, eventLines);
        const auto eventLinesSeen = [&] {
            int count = 0;
            for (const QString& request : fake.requestsSeen())
                count += request.startsWith(u"GET /api/ws?stream=1");
            return count;
        };
        const int before = eventLinesSeen();
        const auto device = deviceOfFake();
        qint64 clock = 1000;
        device->useClock([&] { return clock; });
        QVERIFY(fake.planStream({{"status", 503}, {"body", R"({"ok": false, "result": {}})"}}));
        const QVariantList asleep{"no_stream", "Video stream is idle - waking it up"};
        for (int round = 0; round < 2; ++round) {
            auto stream = device->openStream();
            Watched watched(stream.get());
            QTRY_COMPARE_WITH_TIMEOUT(watched.ended.size(), 1, longEnough);
            QCOMPARE(watched.end(), asleep);
            const int expected = round == 0 ? 1 : eventLines;
            QTRY_VERIFY_WITH_TIMEOUT(eventLinesSeen() - before >= expected, longEnough);
            QCOMPARE(eventLinesSeen() - before, expected);
            clock += later;
        }
    }

    // A gateway's 503 while snapshots come is no sleeping streamer: this device has no stream.
    void aGatewayWhilePicturesComeIsNoStreamHere()
    {
        const auto device = deviceOfFake();
        device->useClock([] { return qint64(50000); }); // the picture stays recent
        std::optional<Result<zorv::core::Snapshot>> snapshot;
        device->askSnapshot(1920, [&](Result<zorv::core::Snapshot> got) { snapshot = std::move(got); });
        QTRY_VERIFY_WITH_TIMEOUT(snapshot.has_value(), longEnough);
        QVERIFY(snapshot->ok());
        QVERIFY(fake.planStream({{"status", 503}, {"body", "<html>Service Unavailable</html>"}}));
        auto stream = device->openStream();
        Watched watched(stream.get());
        QTRY_COMPARE_WITH_TIMEOUT(watched.ended.size(), 1, longEnough);
        QCOMPARE(watched.end(),
                 (QVariantList{"no_stream_here", "This device does not send its picture as a stream of JPEGs"}));
    }

    void timersEndTheStream_data()
    {
        QTest::addColumn<QJsonObject>("plan");
        QTest::addColumn<QString>("timer");
        QTest::addColumn<int>("interval");
        QTest::newRow("silence after a picture") << QJsonObject{{"pictures", 1}, {"then", "hang"}} << "quiet timer"
                                                 << 10000;
        QTest::newRow("a slow picture")
            << QJsonObject{{"raw", "--boundarydonotcross\r\nContent-Length: 100\r\n\r\nhalf"}} << "picture timer"
            << 32000;
    }

    void timersEndTheStream()
    {
        QFETCH(QJsonObject, plan);
        QFETCH(QString, timer);
        QFETCH(int, interval);
        const auto device = deviceOfFake();
        QVERIFY(fake.planStream(plan));
        auto stream = device->openStream();
        Watched watched(stream.get());
        QTimer* watch = stream->findChild<QTimer*>(timer);
        QVERIFY(watch && watch->isSingleShot());
        QCOMPARE(watch->interval(), interval);
        QTRY_VERIFY_WITH_TIMEOUT(watch->isActive() && watched.pictures.size() == plan.value("pictures").toInt(),
                                 longEnough);
        fire(watch);
        QTRY_COMPARE_WITH_TIMEOUT(watched.ended.size(), 1, longEnough);
        QCOMPARE(watched.end(), (QVariantList{"timeout", "Device did not respond in time"}));
    }

    // A first refusal costs the token and one new request; a second is "not_allowed", and a
    // new stream with that token is refused before any request for a while.
    void refusedStreams()
    {
        const auto device = deviceOfFake();
        QVERIFY(fake.planStream({{"status", 401}, {"body", R"({"ok": false, "result": {}})"}}));
        const int before = streamRequests();
        auto stream = device->openStream();
        Watched watched(stream.get());
        QTRY_COMPARE_WITH_TIMEOUT(watched.ended.size(), 1, longEnough);
        const QVariantList refused{"not_allowed",
                                   "The device signed this program in and refuses its stream of pictures all the same"};
        QCOMPARE(watched.end(), refused);
        QCOMPARE(streamRequests() - before, 2);

        auto again = device->openStream();
        Watched againWatched(again.get());
        QTRY_COMPARE_WITH_TIMEOUT(againWatched.ended.size(), 1, longEnough);
        QCOMPARE(againWatched.end(), refused);
        QCOMPARE(streamRequests() - before, 2);
    }

    void aDeviceThatGoesClosesItsStream()
    {
        auto device = deviceOfFake();
        auto stream = device->openStream();
        Watched watched(stream.get());
        QTRY_VERIFY_WITH_TIMEOUT(watched.pictures.size() >= 1, longEnough);
        device.reset();
        QCOMPARE(watched.ended.size(), 0);
        QTRY_COMPARE(watched.ended.size(), 1);
        QCOMPARE(watched.end(), (QVariantList{"closed", "The connection to the device was closed"}));
    }

    void janusLineAsksItsProtocolWithTheCookie()
    {
        const auto device = deviceOfFake();
        std::optional<Result<std::unique_ptr<DeviceLine>>> got;
        device->openVideoLine([&](Result<std::unique_ptr<DeviceLine>> line) { got = std::move(line); });
        QVERIFY(!got);
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), longEnough);
        QVERIFY(got->ok());
        DeviceLine& line = *got->value();
        QSignalSpy letIn(&line, &DeviceLine::letIn);
        QSignalSpy texts(&line, &DeviceLine::textCame);
        line.open();
        QVERIFY(letIn.wait(longEnough));
        QVERIFY(line.sendText(R"({"janus": "create", "transaction": "t1"})"));
        QVERIFY(texts.wait(longEnough));
        const QJsonObject seen = fake.read(QStringLiteral("/fake/lines")).value("janus").toArray().last().toObject();
        QCOMPARE(seen.value("protocols").toString(), "janus-protocol");
        QVERIFY(seen.value("cookie").toString().startsWith("auth_token="));
        QVERIFY(seen.value("cookie").toString().size() > 20);
        QCOMPARE(seen.value("origin").toString(), QString());
    }

    // Refused Janus lines drop the session token at most once a minute.
    void janusRefusalsDropTheTokenOnce()
    {
        const auto device = deviceOfFake();
        QVERIFY(fake.tell(QStringLiteral("/fake/answer"),
                          {{"path", "/janus/ws"}, {"status", 401}, {"json", QJsonObject{{"ok", false}}}}));
        const int before = logins();
        for (int round = 0; round < 3; ++round) {
            std::optional<Result<std::unique_ptr<DeviceLine>>> got;
            device->openVideoLine([&](Result<std::unique_ptr<DeviceLine>> line) { got = std::move(line); });
            QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), longEnough);
            QVERIFY(got->ok());
            QSignalSpy ended(got->value().get(), &DeviceLine::ended);
            got->value()->open();
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, longEnough);
            QCOMPARE(ended.at(0).at(0).value<DeviceLine::End>(), DeviceLine::End::SignedOut);
        }
        QCOMPARE(logins() - before, 2);
    }

    void consoleOpensWithTheSessionToken()
    {
        const auto device = deviceOfFake();
        qint64 clock = 1000;
        device->useClock([&] { return clock; });
        // Known to read the token from the query (it has the version endpoint), as kvmd 3 is.
        bool identified = false;
        device->identify([&](auto) { identified = true; });
        QTRY_VERIFY_WITH_TIMEOUT(identified, longEnough);
        std::optional<Result<std::unique_ptr<KvmdConsoleLine>>> got;
        bool opened = false;
        device->openConsole([&](Result<std::unique_ptr<KvmdConsoleLine>> line) {
            if (line.ok())
                connect(line.value().get(), &KvmdConsoleLine::opened, [&] { opened = true; });
            got = std::move(line);
        });
        QVERIFY(!got);
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), longEnough);
        QVERIFY(got->ok());
        KvmdConsoleLine& line = *got->value();
        QTRY_VERIFY_WITH_TIMEOUT(opened, longEnough);
        QVERIFY(!line.token().isEmpty());
        line.key(4, true);
        line.key(4, false);
        QTRY_VERIFY_WITH_TIMEOUT(fake.binariesSeen().endsWith("01004b657941"), longEnough);
        const QStringList requests = fake.requestsSeen();
        QVERIFY(line.token().contains('+') && line.token().contains('/'));
        QVERIFY(requests.contains("GET /api/ws?stream=0&auth_token="
                                  + QString::fromLatin1(QByteArray(line.token()).replace('+', "%2B"))));

        // A refusal of a token that was not fresh costs the token and says nothing more.
        QVERIFY(!device->consoleRefused("another"));
        QVERIFY(!device->consoleRefused(line.token()));
        // The next console signs in anew; a refusal of that fresh token holds.
        int linesOpened = 0;
        const auto consoleOf = [&] {
            std::optional<Result<std::unique_ptr<KvmdConsoleLine>>> next;
            device->openConsole([&](Result<std::unique_ptr<KvmdConsoleLine>> made) {
                if (made.ok())
                    connect(made.value().get(), &KvmdConsoleLine::opened, [&] { ++linesOpened; });
                next = std::move(made);
            });
            (void)QTest::qWaitFor([&] { return next.has_value(); }, longEnough);
            return next;
        };
        auto second = consoleOf();
        QVERIFY(second && second->ok());
        const QByteArray fresh = second->value()->token();
        QVERIFY(!fresh.isEmpty() && fresh != line.token());
        second->value().reset(); // before it opens, as a line the device refused
        const auto refusal = device->consoleRefused(fresh);
        QVERIFY(refusal);
        QCOMPARE(refusal->codeText(), "not_allowed");
        QCOMPARE(refusal->messageText(), "The device signed this program in and refuses keyboard and mouse all the same");
        const auto third = consoleOf();
        QVERIFY(third && !third->ok());
        QCOMPARE(third->error(), *refusal);

        // Once the hold is over a line opens with that token, which then counts as neither
        // fresh nor refused: its next refusal costs the token again.
        clock += 10000;
        auto fourth = consoleOf();
        QVERIFY(fourth && fourth->ok());
        QCOMPARE(fourth->value()->token(), fresh);
        QTRY_COMPARE_WITH_TIMEOUT(linesOpened, 1, longEnough);
        QVERIFY(!device->consoleRefused(fresh));
        auto fifth = consoleOf();
        QVERIFY(fifth && fifth->ok());
        QVERIFY(fifth->value()->token() != fresh);
    }
};

QTEST_GUILESS_MAIN(KvmdStreamTest)
#include "tst_kvmd_stream.moc"
