// The JetKVM device's looks against the fake JetKVM: the card's state and its pace, failures
// and their back-off, another JetKVM at the address, and a JetKVM over HTTPS on a made
// certificate.
#include "core/net/device_line.h"
#include "core/wall/wall_records.h"
#include "support/jetkvm_rig.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>

using zorv::base::Result;
using zorv::core::JetKvmDevice;
using zorv::core::Status;
using namespace zorv::test;

class TestJetKvmLooks : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void aGoodLookIsOnlineOnItsPace();
    void failedLooks_data();
    void failedLooks();
    void unreachableLooksBackOff();
    void aSilentAnswerEndsAtTheTransferTime();
    void anotherMachineShowsOnTheCard();
    void afterLook();
    void overHttpsOnAPinnedCertificate();
    void httpsDeviceAnsweringOnlyOverPlainHttp();
    void plainDeviceAnsweringOverHttpsToo();
};

void TestJetKvmLooks::aGoodLookIsOnlineOnItsPace()
{
    const auto device = rig.device();
    QVERIFY(device->lookDue());
    QCOMPARE(device->status().state, QStringLiteral("connecting"));
    QVERIFY(!device->status().last_seen_ago);
    // Identify first, so that the version is known.
    QVERIFY(answerTo<JetKvmDevice::Identity>([&](auto answer) { device->identify(answer); }).ok());
    const Status status = lookedAt(*device);
    QCOMPARE(status.state, QStringLiteral("online"));
    QCOMPARE(status.error.code, QString());
    QCOMPARE(status.about.model, QStringLiteral("JetKVM"));
    QCOMPARE(status.about.version, QStringLiteral("0.4.8"));
    QVERIFY(status.last_seen_ago.has_value());
    QVERIFY(!device->lookDue());
    rig.clock += rig.paces.lookEvery;
    QVERIFY(!device->lookDue());
    rig.clock += 1;
    QVERIFY(device->lookDue());
}

void TestJetKvmLooks::failedLooks_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("message");
    QTest::newRow("404") << 404 << QStringLiteral("The JetKVM answered with HTTP 404");
    QTest::newRow("500") << 500 << QStringLiteral("The JetKVM answered with HTTP 500");
}

void TestJetKvmLooks::failedLooks()
{
    QFETCH(int, httpStatus);
    QFETCH(QString, message);
    QVERIFY(rig.set({{"status", httpStatus}}));
    const auto device = rig.device();
    const Status status = lookedAt(*device);
    QCOMPARE(status.state, QStringLiteral("offline"));
    QCOMPARE(status.error.code, QStringLiteral("bad_response"));
    QCOMPARE(status.error.message, message);
    // An answer is no failure to reach it: the next look asks again.
    const int before = rig.count(QStringLiteral("GET /device/status"));
    rig.clock += rig.paces.lookEvery + 1;
    lookedAt(*device);
    QCOMPARE(rig.count(QStringLiteral("GET /device/status")), before + 1);
}

void TestJetKvmLooks::unreachableLooksBackOff()
{
    JetKvmDevice device({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), false, {}, {}},
                        QStringLiteral("test"), rig.paces, rig.kept);
    device.useClock([this] { return rig.clock; });
    const Status first = lookedAt(device);
    QCOMPARE(first.state, QStringLiteral("offline"));
    QCOMPARE(first.error.code, QStringLiteral("unreachable"));
    // While the back-off holds a look ends at once with the held failure, asking nothing.
    rig.clock += rig.paces.troubleBase / 2;
    const Status held = lookedAt(device);
    QCOMPARE(held.error.code, QStringLiteral("unreachable"));
    // The line's road is held back the same way after it failed once.
    const Result<zorv::core::DeviceLine*> line =
        answerTo<zorv::core::DeviceLine*>([&](auto answer) { device.lineForConnection(answer); });
    QCOMPARE(codeOf(line), QStringLiteral("unreachable"));
    QVERIFY(device.waitLeft() > 0);
}

void TestJetKvmLooks::aSilentAnswerEndsAtTheTransferTime()
{
    // A JetKVM that sends the head of its status and then nothing: the look gives up after the
    // transfer time (short here), not after the answer wait (long here).
    QVERIFY(rig.set({{"status", "silent"}}));
    const auto restore = qScopeGuard([this, was = rig.paces] { rig.paces = was; });
    rig.paces.wait = 300;
    rig.paces.transfer = 30000;
    const auto device = rig.device();
    QElapsedTimer took;
    took.start();
    const Status status = lookedAt(*device);
    QCOMPARE(status.error.code, QStringLiteral("timeout"));
    QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
}

void TestJetKvmLooks::anotherMachineShowsOnTheCard()
{
    QVERIFY(rig.set({{"device_id", "ffeeddccbbaa0099"}}));
    const auto device = rig.device(QStringLiteral("test"), QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e"));
    QCOMPARE(codeOf(answerTo<zorv::core::DeviceLine*>([&](auto answer) { device->lineForConnection(answer); })),
             QStringLiteral("another_machine"));
    rig.clock += rig.paces.lookEvery + 1;
    const Status status = lookedAt(*device);
    QCOMPARE(status.state, QStringLiteral("error"));
    QCOMPARE(status.error.code, QStringLiteral("another_machine"));
}

void TestJetKvmLooks::afterLook()
{
    const auto device = rig.device();
    std::optional<bool> idle;
    device->afterLook(1000, [&](bool underWay) { idle = underWay; });
    QVERIFY(!idle);
    QVERIFY(QTest::qWaitFor([&] { return idle.has_value(); }, 5000));
    QCOMPARE(*idle, false);

    std::optional<bool> during;
    device->look();
    device->afterLook(20000, [&](bool underWay) { during = underWay; });
    QVERIFY(QTest::qWaitFor([&] { return during.has_value(); }, 30000));
    QCOMPARE(*during, false); // the look ended first
}

void TestJetKvmLooks::overHttpsOnAPinnedCertificate()
{
    JetKvmRig secure;
    QVERIFY2(secure.start(QStringLiteral("self-plain")), qPrintable(secure.trouble()));
    QVERIFY(secure.fresh());
    const auto device = secure.device();
    QSignalSpy shown(device.get(), &JetKvmDevice::showedItsCertificate);
    const Result<zorv::core::DeviceLine*> line =
        answerTo<zorv::core::DeviceLine*>([&](auto answer) { device->lineForConnection(answer); });
    QVERIFY2(line.ok(), qPrintable(messageOf(line)));
    line.value()->close();
    line.value()->deleteLater();
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));
    QCOMPARE(shown.size(), 1); // told once per device object
    // Over HTTPS the JetKVM is not asked "/device" before the password goes.
    const QStringList seen = secure.seen();
    QCOMPARE(seen.value(0), QStringLiteral("GET /device/status"));
    QCOMPARE(seen.value(1), QStringLiteral("POST /auth/login-local"));

    // Another certificate than the pinned one: nothing is believed.
    JetKvmDevice other({secure.address(), true, QByteArray(32, 'x'), {}}, QStringLiteral("test"), secure.paces,
                       secure.kept);
    const Status refused = lookedAt(other);
    QCOMPARE(refused.state, QStringLiteral("error"));
    QCOMPARE(refused.error.code, QStringLiteral("cert_mismatch"));
}

void TestJetKvmLooks::httpsDeviceAnsweringOnlyOverPlainHttp()
{
    // The card's HTTPS address answers no more; the same JetKVM answers over plain HTTP.
    const QUrl https(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()));
    zorv::core::JetKvmPace paces = rig.paces;
    paces.otherWay = [plain = rig.address()](const QUrl&) { return std::optional<QUrl>(plain); };
    JetKvmDevice device({https, false, {}, {}}, QStringLiteral("test"), paces, rig.kept);
    device.useClock([this] { return rig.clock; });
    QCOMPARE(lookedAt(device).error.code, QStringLiteral("unreachable"));
    // Only after two minutes of failing looks is the other way asked.
    rig.clock += paces.otherWayGrace - 1;
    QCOMPARE(lookedAt(device).error.code, QStringLiteral("unreachable"));
    rig.clock += 2;
    lookedAt(device);
    rig.clock += paces.troubleCeiling + 1;
    QVERIFY(QTest::qWaitFor([&] { return lookedAt(device).error.code == u"plain_only"; }, 30000));
    const Status status = device.status();
    QCOMPARE(status.state, QStringLiteral("error"));
    QVERIFY2(status.error.message.contains(rig.address().toString(QUrl::FullyEncoded)), qPrintable(status.error.message));
    QVERIFY(status.error.message.contains(QStringLiteral("type its password again")));
}

void TestJetKvmLooks::plainDeviceAnsweringOverHttpsToo()
{
    JetKvmRig secure;
    QVERIFY2(secure.start(QStringLiteral("self-plain")), qPrintable(secure.trouble()));
    QVERIFY(secure.fresh());
    zorv::core::JetKvmPace paces = rig.paces;
    paces.otherWay = [at = secure.address()](const QUrl&) { return std::optional<QUrl>(at); };
    JetKvmDevice device(rig.where(), QStringLiteral("test"), paces, rig.kept);
    device.useClock([this] { return rig.clock; });
    QSignalSpy offered(&device, &JetKvmDevice::offersHttps);
    QCOMPARE(lookedAt(device).state, QStringLiteral("online"));
    QVERIFY(offered.wait(30000));
    QCOMPARE(offered.first().at(0).toUrl(), rig.address());
    QCOMPARE(offered.first().at(1).toUrl(), secure.address());
    // Not asked again before the pace of the other way.
    rig.clock += paces.lookEvery + 1;
    lookedAt(device);
    QTest::qWait(200);
    QCOMPARE(offered.size(), 1);
}

QTEST_GUILESS_MAIN(TestJetKvmLooks)
#include "tst_jetkvm_looks.moc"
