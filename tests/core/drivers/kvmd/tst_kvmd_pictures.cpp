// Pictures of the fake kvmd: the size asked for a width, one fetch serving several askers,
// the failures a picture answer can bring, the streamer woken by the event line, wake
// targets, and all of it over HTTPS with a pinned certificate.
#include "core/drivers/kvmd/kvmd_replies.h"
#include "support/kvmd_rig.h"
#include "tests/build_paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::CodeAndMessage;
using zorv::core::KvmdDevice;
using zorv::core::KvmdDeviceProbe;
using zorv::core::Snapshot;
using namespace zorv::test;

namespace {

Result<Snapshot> snapshotOf(KvmdDevice& device, int width)
{
    return answerTo<Snapshot>([&](auto answer) { device.askSnapshot(width, answer); });
}

QByteArray fakePicture()
{
    QFile file(zorv::test::sourcePath(u"/tests/peers/kvmd/picture-0.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A PNG header of the given size; enough for the size reader, which never decodes.
QByteArray pngOf(quint32 width, quint32 height)
{
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    for (const quint32 side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((side >> shift) & 0xff));
    }
    return png + QByteArray::fromHex("0806000000");
}

} // namespace

class TestKvmdPictures : public KvmdRigTest {
    Q_OBJECT

public:
    // The Comet's kvmd (its version call, its query token), and a screen that stays as it is.
    TestKvmdPictures() { fakeMode = kvmdComet + kvmdStill; }

private Q_SLOTS:
    void sizeWords_data();
    void sizeWords();
    void snapshotAsksItsSize();
    void oneFetchServesSeveralAskers();
    void pictureAnswers_data();
    void pictureAnswers();
    void failureIsRememberedForAWhile();
    void refusedPicturesSayWhy();
    void picturesStandInForTheLook();
    void liveAskTakesOnlyAFreshPicture_data();
    void liveAskTakesOnlyAFreshPicture();
    void idleStreamIsWoken();
    void eventLineIsMadeAnewWhenOld();
    void tokenInTheEventLineTarget();
    void wakeTargets_data();
    void wakeTargets();
    void pinnedCertificate();
    void otherCertificate();
};

void TestKvmdPictures::sizeWords_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("source"); // 0: not known
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("query");

    const QString preview = QStringLiteral("allow_offline=1&preview=1&preview_max_width=%1&preview_max_height=%2"
                                           "&preview_quality=%3");
    QTest::newRow("small") << 100 << 0 << "480" << preview.arg(480).arg(270).arg(86);
    QTest::newRow("480") << 480 << 1920 << "480" << preview.arg(480).arg(270).arg(86);
    QTest::newRow("500") << 500 << 0 << "640" << preview.arg(640).arg(360).arg(88);
    QTest::newRow("961") << 961 << 0 << "full" << "allow_offline=1";
    QTest::newRow("500 of a 640 source") << 500 << 640 << "full" << "allow_offline=1";
    QTest::newRow("900 of a 1024 source") << 900 << 1024 << "960" << preview.arg(960).arg(540).arg(90);
}

void TestKvmdPictures::sizeWords()
{
    QFETCH(int, width);
    QFETCH(int, source);
    QFETCH(QString, word);
    QFETCH(QString, query);
    const QString chosen = zorv::core::kvmdPreviewSize(width, source ? std::optional<int>(source) : std::nullopt);
    QCOMPARE(chosen, word);
    QCOMPARE(zorv::core::kvmdSnapshotQuery(chosen).query(), query);
}

void TestKvmdPictures::snapshotAsksItsSize()
{
    // The fake's source is 1920 wide: a 500-wide card asks the 640 preview once a look knows it.
    const auto device = rig.device();
    const Result<Snapshot> got = snapshotOf(*device, 500);
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QCOMPARE(got->picture, fakePicture());
    QVERIFY(got->signal);
    QVERIFY(!got->still);
    QVERIFY(rig.seen().contains(QStringLiteral("GET /api/streamer/snapshot?allow_offline=1&preview=1"
                                               "&preview_max_width=640&preview_max_height=360&preview_quality=88")));
}

void TestKvmdPictures::oneFetchServesSeveralAskers()
{
    const auto device = rig.device();
    QVERIFY(snapshotOf(*device, 960).ok()); // signed in and looked at
    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"}, {"delay_ms", 300}, {"times", 1}}));
    const int before = rig.count(QStringLiteral("GET /api/streamer/snapshot"));
    rig.clock += 1000;
    QList<Result<Snapshot>> answers;
    for (int i = 0; i < 3; ++i) {
        device->askSnapshot(960, [&](Result<Snapshot> got) { answers.append(std::move(got)); });
        rig.clock += 60;
    }
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 3; }, 60000));
    for (const Result<Snapshot>& answer : answers)
        QVERIFY(answer.ok() && answer->picture == fakePicture());
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), before + 1);

    // An ask well after the picture came fetches anew; one within the same moment takes it.
    rig.clock += 300;
    QVERIFY(snapshotOf(*device, 960).ok());
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), before + 2);
    rig.clock += 100;
    QVERIFY(snapshotOf(*device, 960).ok());
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), before + 2);
}

void TestKvmdPictures::pictureAnswers_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("signal");

    const QString jpeg = QString::fromLatin1(fakePicture().toBase64());
    const QString png = QString::fromLatin1(pngOf(64, 48).toBase64());
    QTest::newRow("jpeg with a parameter")
        << QJsonObject{{"status", 200}, {"base64", jpeg}, {"content_type", "image/jpeg; charset=x"}} << "ok" << ""
        << true;
    QTest::newRow("jpeg in capitals, offline")
        << QJsonObject{{"status", 200},
                       {"base64", jpeg},
                       {"content_type", "IMAGE/JPEG"},
                       {"headers", QJsonObject{{"X-UStreamer-Online", " False "}}}}
        << "ok" << "" << false;
    QTest::newRow("jpeg without a type") << QJsonObject{{"status", 200}, {"base64", jpeg}} << "ok" << "" << true;
    QTest::newRow("png sent as jpeg") << QJsonObject{{"status", 200}, {"base64", png}, {"content_type", "image/jpeg"}}
                                      << "ok" << "" << true;
    QTest::newRow("jpeg sent as html")
        << QJsonObject{{"status", 200}, {"base64", jpeg}, {"content_type", "text/html"}} << "bad_response"
        << "The device sent something that is not a picture" << false;
    QTest::newRow("not a picture") << QJsonObject{{"status", 200}, {"text", "hello"}, {"content_type", "image/png"}}
                                   << "bad_response" << "The device sent something that is not a picture" << false;
    QTest::newRow("no width") << QJsonObject{{"status", 200}, {"base64", QString::fromLatin1(pngOf(0, 10).toBase64())}}
                              << "bad_response" << "The device sent a picture of 0 by 10 pixels, which is not shown"
                              << false;
    QTest::newRow("too many pixels")
        << QJsonObject{{"status", 200}, {"base64", QString::fromLatin1(pngOf(16384, 2442).toBase64())}}
        << "bad_response" << "The device sent a picture of 16384 by 2442 pixels, which is not shown" << false;
    QTest::newRow("server error") << QJsonObject{{"status", 500}, {"text", ""}} << "bad_response"
                                  << "Snapshot failed (HTTP 500)" << false;
}

void TestKvmdPictures::pictureAnswers()
{
    QFETCH(QJsonObject, told);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, signal);
    told.insert(QStringLiteral("path"), QStringLiteral("/api/streamer/snapshot"));
    QVERIFY(rig.tell(told));
    const auto device = rig.device();
    const Result<Snapshot> got = snapshotOf(*device, 2000);
    QCOMPARE(codeOf(got), code);
    QCOMPARE(messageOf(got), message);
    if (got.ok())
        QCOMPARE(got->signal, signal);
}

void TestKvmdPictures::failureIsRememberedForAWhile()
{
    const auto device = rig.device();
    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"}, {"status", 500}, {"text", ""}, {"times", 1}}));
    QCOMPARE(messageOf(snapshotOf(*device, 2000)), QStringLiteral("Snapshot failed (HTTP 500)"));
    const int fetches = rig.count(QStringLiteral("GET /api/streamer/snapshot"));
    rig.clock += rig.paces.askBackoffBase - 1;
    QCOMPARE(messageOf(snapshotOf(*device, 2000)), QStringLiteral("Snapshot failed (HTTP 500)"));
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), fetches);
    // Other sizes are not held back by it.
    QVERIFY(snapshotOf(*device, 400).ok());
    rig.clock += 1;
    QVERIFY(snapshotOf(*device, 2000).ok());
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), fetches + 2);
}

// A KVM that answers, but none of whose pictures can be shown, is no healthy card with a black
// picture: from the second refused picture in a row its status says why there is none, until
// a picture comes again.
void TestKvmdPictures::refusedPicturesSayWhy()
{
    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"}, {"status", 200}, {"text", "hello"}, {"content_type", "image/png"}}));
    const auto device = rig.device();
    QVERIFY(!snapshotOf(*device, 2000).ok());
    QCOMPARE(device->status().state, QStringLiteral("online"));
    QSignalSpy changed(device.get(), &KvmdDevice::statusChanged);
    rig.clock += rig.paces.askBackoffBase;
    QVERIFY(!snapshotOf(*device, 2000).ok());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(device->status().state, QStringLiteral("error"));
    QCOMPARE(device->status().error,
             (CodeAndMessage{"bad_response", "Its screen is not shown: The device sent something that is not a picture"}));

    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"}, {"status", 200},
                      {"base64", QString::fromLatin1(fakePicture().toBase64())}, {"content_type", "image/jpeg"}}));
    rig.clock += rig.paces.askBackoffBase;
    QVERIFY(snapshotOf(*device, 2000).ok());
    QCOMPARE(device->status().state, QStringLiteral("online"));
    QCOMPARE(device->status().error, CodeAndMessage{});
    QCOMPARE(changed.size(), 2);
}

void TestKvmdPictures::picturesStandInForTheLook()
{
    // The streamer says nothing of the signal; the picture's header says there is none.
    QVERIFY(rig.tell({{"path", "/api/streamer"}, {"status", 200}, {"json", QJsonObject{{"ok", true}, {"result", QJsonObject()}}}}));
    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"},
                      {"status", 200},
                      {"base64", QString::fromLatin1(fakePicture().toBase64())},
                      {"content_type", "image/jpeg"},
                      {"headers", QJsonObject{{"X-UStreamer-Online", "false"}}}}));
    const auto device = rig.device();
    QSignalSpy changed(device.get(), &KvmdDevice::statusChanged);
    const Result<Snapshot> got = snapshotOf(*device, 2000);
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QVERIFY(!got->signal);
    QCOMPARE(device->status().state, QStringLiteral("no_signal"));
    QVERIFY(changed.size() >= 2); // the look (and the drive state it read first), then the picture

    auto looked = [&] {
        QSignalSpy done(device.get(), &KvmdDevice::looked);
        device->look();
        return done.wait(60000);
    };
    rig.clock += 10000;
    QVERIFY(looked());
    QCOMPARE(device->status().state, QStringLiteral("no_signal"));
    QCOMPARE(device->status().video.signal, std::optional<bool>(false));
    rig.clock += rig.paces.pictureWantedFor;
    QVERIFY(looked());
    QCOMPARE(device->status().state, QStringLiteral("online"));
    QCOMPARE(device->status().video.signal, std::nullopt);
}

void TestKvmdPictures::liveAskTakesOnlyAFreshPicture_data()
{
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("fetchedAnew");
    QTest::newRow("within the look pace") << 2500 << false;
    QTest::newRow("older") << 3000 << true;
}

void TestKvmdPictures::liveAskTakesOnlyAFreshPicture()
{
    QFETCH(int, after);
    QFETCH(bool, fetchedAnew);
    // The streamer says nothing of the signal, so the picture's word on it changes the status.
    QVERIFY(rig.tell({{"path", "/api/streamer"}, {"status", 200}, {"json", QJsonObject{{"ok", true}, {"result", QJsonObject()}}}}));
    rig.paces.pictureWait = 300;
    const auto device = rig.device();
    rig.paces.pictureWait = 20000;
    QSignalSpy looked(device.get(), &KvmdDevice::looked);
    device->look();
    QVERIFY(looked.wait(60000));

    // A wall ask gives up before its picture comes: the picture is kept for whoever asks next.
    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"}, {"delay_ms", 1500}, {"times", 1}}));
    QSignalSpy changed(device.get(), &KvmdDevice::statusChanged);
    QCOMPARE(messageOf(snapshotOf(*device, 960)), QStringLiteral("The KVM is slow to answer"));
    QVERIFY(changed.wait(60000)); // the picture came
    const int fetches = rig.count(QStringLiteral("GET /api/streamer/snapshot"));

    rig.clock += after;
    const auto got = answerTo<Snapshot>([&](auto answer) { device->askLivePicture(960, answer); });
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), fetches + int(fetchedAnew));
}

void TestKvmdPictures::idleStreamIsWoken()
{
    QVERIFY(rig.set({{"asleep", true}}));
    const auto device = rig.device();
    const Result<Snapshot> first = snapshotOf(*device, 640);
    QCOMPARE(codeOf(first), QStringLiteral("no_stream"));
    QCOMPARE(messageOf(first), QStringLiteral("Video stream is idle - waking it up"));
    QVERIFY(KvmdDeviceProbe::awakeLineOpen(*device));
    // The event line wakes the streamer; once the short hold of "no_stream" passed, pictures come.
    // The device answers the version request, so the token also rides in the target.
    QVERIFY(QTest::qWaitFor([&] { return rig.count(QStringLiteral("GET /api/ws?stream=1&auth_token=")) > 0; }, 20000));
    rig.clock += rig.paces.askBackoffBase / 2;
    Result<Snapshot> later = Error("test:none", "");
    QVERIFY(QTest::qWaitFor([&] {
        rig.clock += rig.paces.askBackoffBase;
        later = snapshotOf(*device, 640);
        return later.ok();
    }, 30000));
    QCOMPARE(later->picture, fakePicture());
}

void TestKvmdPictures::eventLineIsMadeAnewWhenOld()
{
    QVERIFY(rig.tell({{"path", "/api/streamer/snapshot"}, {"status", 503}, {"json", QJsonObject{{"ok", false}}}}));
    const auto device = rig.device();
    const int linesBefore = rig.count(QStringLiteral("GET /api/ws?stream=1"));
    const int fetchesBefore = rig.count(QStringLiteral("GET /api/streamer/snapshot"));
    const auto lines = [&] { return rig.count(QStringLiteral("GET /api/ws?stream=1")) - linesBefore; };
    QCOMPARE(messageOf(snapshotOf(*device, 640)), QStringLiteral("Video stream is idle - waking it up"));
    QVERIFY(QTest::qWaitFor([&] { return lines() == 1; }, 20000));
    // Another idle answer while the line is young keeps it.
    rig.clock += rig.paces.wait;
    QCOMPARE(messageOf(snapshotOf(*device, 640)), QStringLiteral("Video stream is idle - waking it up"));
    // One while it is older than the renewal pace makes it anew (after the short hold of the
    // remembered "no_stream").
    rig.clock += rig.paces.askBackoffBase / 2;
    QCOMPARE(messageOf(snapshotOf(*device, 640)), QStringLiteral("Video stream is idle - waking it up"));
    QVERIFY(QTest::qWaitFor([&] { return lines() == 2; }, 20000));
    QCOMPARE(rig.count(QStringLiteral("GET /api/streamer/snapshot")), fetchesBefore + 3);
    QCOMPARE(lines(), 2);
}

void TestKvmdPictures::tokenInTheEventLineTarget()
{
    const QString token = QStringLiteral("to+k/en=");
    QVERIFY(rig.post(QStringLiteral("/fake/token"), {{"token", token}}));
    QVERIFY(rig.tell({{"path", "/api/auth/login"},
                      {"status", 200},
                      {"json", QJsonObject{{"ok", true}, {"result", QJsonObject{{"token", token}}}}},
                      {"times", 1}}));
    QVERIFY(rig.set({{"asleep", true}}));
    const auto device = rig.device();
    QCOMPARE(messageOf(snapshotOf(*device, 640)), QStringLiteral("Video stream is idle - waking it up"));
    QVERIFY(QTest::qWaitFor([&] { return rig.count(QStringLiteral("GET /api/ws?stream=1&auth_token=to%2Bk/en=")) == 1; },
                            20000));
}

void TestKvmdPictures::wakeTargets_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("the fake's list") << QJsonObject()
                                     << QStringList{"10.0.0.7 AA-BB-CC-DD-EE-0F", "desk 01:02:03:04:05:06"};
    QTest::newRow("no wake-on-LAN") << QJsonObject{{"status", 404}, {"text", ""}} << QStringList();
}

void TestKvmdPictures::wakeTargets()
{
    QFETCH(QJsonObject, told);
    QFETCH(QStringList, targets);
    if (!told.isEmpty()) {
        told.insert(QStringLiteral("path"), QStringLiteral("/api/wol/list"));
        QVERIFY(rig.tell(told));
    }
    const auto device = rig.device();
    const auto got = answerTo<QList<zorv::core::WakeTarget>>([&](auto answer) { device->askWakeTargets(answer); });
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QStringList listed;
    for (const zorv::core::WakeTarget& target : got.value())
        listed.append(target.name + u' ' + target.mac);
    QCOMPARE(listed, targets);
}

void TestKvmdPictures::pinnedCertificate()
{
    KvmdRig https;
    QVERIFY2(https.start(QStringLiteral("self-plain"), kvmdStill), qPrintable(https.trouble()));
    const auto device = https.device();
    QSignalSpy shown(device.get(), &KvmdDevice::showedItsCertificate);
    const Result<Snapshot> got = snapshotOf(*device, 640);
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QCOMPARE(got->picture, fakePicture());
    QCOMPARE(device->status().state, QStringLiteral("online"));
    // The device's own asker and the sign-in's both met the certificate: it is told once.
    QCOMPARE(shown.size(), 1);
}

void TestKvmdPictures::otherCertificate()
{
    KvmdRig https;
    QVERIFY2(https.start(QStringLiteral("self-plain")), qPrintable(https.trouble()));
    KvmdDevice::WayIn way = https.way();
    way.certificate = QByteArray(32, '\x5a');
    KvmdDevice device(way, QStringLiteral("test"), https.paces);
    device.useClock([&] { return https.clock; });
    QSignalSpy looked(&device, &KvmdDevice::looked);
    const Result<Snapshot> got = snapshotOf(device, 640);
    QCOMPARE(codeOf(got), QStringLiteral("cert_mismatch"));
    QVERIFY(looked.size() > 0 || looked.wait(60000));
    QCOMPARE(device.status().state, QStringLiteral("error"));
    QCOMPARE(device.status().error.code, QStringLiteral("cert_mismatch"));
    // No password went out.
    QCOMPARE(https.count(QStringLiteral("POST /api/auth/login")), 0);
}

QTEST_GUILESS_MAIN(TestKvmdPictures)
#include "tst_kvmd_pictures.moc"
