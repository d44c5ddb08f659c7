// One run of a PiKVM's native video: the Janus exchange with the fake kvmd's Janus service,
// the werift sender's pictures, and each way a run ends.
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_webrtc.h"
#include "support/kvmd_live_rig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using zorv::core::KvmdWebRtc;
using zorv::core::janusId;
using zorv::test::KvmdLiveRig;

namespace {

constexpr int nativeWithin = 30000;

} // namespace

class TestKvmdWebRtc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsJanusIds_data();
    void readsJanusIds();
    void picturesFlowAfterTheExchange();
    void runsEnd_data();
    void runsEnd();
    void aGoneDeviceEndsTheRun();
};

void TestKvmdWebRtc::readsJanusIds_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("id");
    QTest::newRow("whole") << QJsonValue(4242) << qint64(4242);
    QTest::newRow("largest") << QJsonValue(9007199254740991.0) << qint64(9007199254740991);
    QTest::newRow("beyond") << QJsonValue(9007199254740992.0) << qint64(0);
    QTest::newRow("zero") << QJsonValue(0) << qint64(0);
    QTest::newRow("negative") << QJsonValue(-3) << qint64(0);
    QTest::newRow("fraction") << QJsonValue(1.5) << qint64(0);
    QTest::newRow("text") << QJsonValue(QStringLiteral("12")) << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
}

void TestKvmdWebRtc::readsJanusIds()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, id);
    QCOMPARE(janusId(value), id);
}

void TestKvmdWebRtc::picturesFlowAfterTheExchange()
{
    KvmdLiveRig rig;
    QVERIFY2(rig.start({}), qPrintable(rig.trouble()));
    KvmdWebRtc run(&rig.device(), {});
    QSignalSpy pictures(&run, &KvmdWebRtc::pictureCame);
    QSignalSpy ended(&run, &KvmdWebRtc::ended);
    run.start();
    run.start(); // only the first acts
    QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 10, nativeWithin);
    QCOMPARE(ended.size(), 0);
    QCOMPARE(run.phase(), KvmdWebRtc::Phase::Playing);
    QVERIFY(pictures.first().at(1).toBool());
    QVERIFY(pictures.first().at(0).toByteArray().startsWith(QByteArrayView("\0\0\0\1", 4)));
    QVERIFY(run.picturesReceived() >= 10);
    const QStringList said = rig.janusSeen().value(QStringLiteral("said")).toVariant().toStringList();
    QCOMPARE(said.mid(0, 4), (QStringList{QStringLiteral("create"), QStringLiteral("attach"), QStringLiteral("message"),
                                          QStringLiteral("message")}));

    run.close();
    const qsizetype seen = pictures.size();
    QTRY_COMPARE_WITH_TIMEOUT(rig.janusSeen().value(QStringLiteral("sessions")).toInt(), 0,
                              nativeWithin);
    QCOMPARE(pictures.size(), seen);
    QCOMPARE(ended.size(), 0);
    QCOMPARE(run.phase(), KvmdWebRtc::Phase::Closed);
}

void TestKvmdWebRtc::runsEnd_data()
{
    QTest::addColumn<QString>("janus");
    QTest::addColumn<bool>("kick");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no service") << "refuse" << false << "no_native_video"
                                << "This device does not offer the supported native video service.";
    QTest::newRow("streamer stopped") << "stopped" << false << "no_native_video"
                                      << "The device cannot start native H.264 video.";
    QTest::newRow("service silent") << "silent" << false << "video_timeout"
                                    << "The native video service stopped answering.";
    QTest::newRow("hung up") << "ok" << true << "video_connection" << "The device ended native video.";
}

void TestKvmdWebRtc::runsEnd()
{
    QFETCH(QString, janus);
    QFETCH(bool, kick);
    QFETCH(QString, code);
    QFETCH(QString, reason);
    KvmdLiveRig rig;
    QVERIFY2(rig.start({}, {{"janus", janus}}), qPrintable(rig.trouble()));
    KvmdWebRtc::Paces paces;
    paces.answerWithin = 300;
    paces.keepaliveEvery = 100;
    KvmdWebRtc run(&rig.device(), paces);
    QSignalSpy pictures(&run, &KvmdWebRtc::pictureCame);
    QSignalSpy ended(&run, &KvmdWebRtc::ended);
    run.start();
    if (kick) {
        // Pictures flow, and keepalives keep the service answering meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 30, nativeWithin);
        QVERIFY(rig.janusSeen().value(QStringLiteral("said")).toVariant().toStringList().contains(
            QStringLiteral("keepalive")));
        QVERIFY(rig.switchLive({{"kick", true}}));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, nativeWithin);
    QCOMPARE(ended.first().at(0).toString(), code);
    QCOMPARE(ended.first().at(1).toString(), reason);
    QCOMPARE(run.phase(), KvmdWebRtc::Phase::Closed);
    run.close(); // nothing more
    QCOMPARE(ended.size(), 1);
}

void TestKvmdWebRtc::aGoneDeviceEndsTheRun()
{
    auto rig = std::make_unique<KvmdLiveRig>();
    QVERIFY2(rig->start({}), qPrintable(rig->trouble()));
    KvmdWebRtc run(&rig->device(), {});
    QSignalSpy ended(&run, &KvmdWebRtc::ended);
    run.start();
    rig.reset();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toString(), QStringLiteral("device_gone"));
    QCOMPARE(ended.first().at(1).toString(), QStringLiteral("The device was closed."));
}

QTEST_GUILESS_MAIN(TestKvmdWebRtc)
#include "tst_kvmd_webrtc.moc"
