// A session whose packets the path drops both ways in its first seconds, its signalling line
// holding (the fake's cut: a path that loses what goes over UDP): however early after the JetKVM
// first told it its states, it is a plain drop, never said to be in use elsewhere, and the driver
// connects again by itself, as after a later cut. The JetKVM tells a session it gives to another's
// on its "rpc" wherever it told it anything there, so no taking goes untold here.
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QElapsedTimer>
#include <QJsonArray>

using namespace zorv::test;

class TestJetKvmCutEarly : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void aSessionCutOffIsADropHoweverEarly_data();
    void aSessionCutOffIsADropHoweverEarly();

private:
    QJsonObject signalling() { return rig.read(QStringLiteral("/fake/signalling")); }
    int sessions() { return signalling().value(QStringLiteral("sessions")).toInt(); }
    // The fake's session opened its "rpc", and told its states unasked on it.
    bool rpcOpened() { return signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"channel", "rpc"}}); }
};

void TestJetKvmCutEarly::aSessionCutOffIsADropHoweverEarly_data()
{
    // How long after the JetKVM first told the session its states (as its "rpc" opened) the path
    // drops its packets both ways, while its signalling line holds.
    QTest::addColumn<int>("afterMs");
    QTest::newRow("0.6 s in") << 600;
    QTest::newRow("1.2 s in") << 1200;
    QTest::newRow("1.8 s in") << 1800;
    QTest::newRow("2.4 s in") << 2400;
    QTest::newRow("4 s in") << 4000;
}

void TestJetKvmCutEarly::aSessionCutOffIsADropHoweverEarly()
{
    QFETCH(int, afterMs);
    rig.paces.pictureGapLimit = 2000;
    rig.paces.videoCheckPace = 250;
    const auto device = rig.device();
    auto& viewer = device->theViewer();
    viewer.watch();
    QVERIFY(QTest::qWaitFor([&] { return rpcOpened(); }, 30000));
    QElapsedTimer since;
    since.start();
    QVERIFY(QTest::qWaitFor([&] { return lookedAt(*device).state == QStringLiteral("online"); }, 30000));
    QTest::qWait(std::max<int>(0, afterMs - int(since.elapsed())));
    QVERIFY(rig.tell(QStringLiteral("/fake/session"), {{"cut", true}}));

    // Never in use, never said to be: the driver connects again by itself (its pause on the
    // test clock), and pictures of the new session come.
    bool again = false;
    int pictures = 0;
    const auto counting = connect(&viewer, &zorv::core::JetKvmViewer::pictureCame, this, [&] {
        if (again)
            ++pictures;
    });
    QString said;
    QVERIFY2(QTest::qWaitFor([&] {
                 rig.clock += 1000;
                 again = again || sessions() > 1;
                 const zorv::core::Status status = lookedAt(*device);
                 if (rig.kept->inUse || status.state == QStringLiteral("busy") || status.error.code == u"in_use")
                     said = status.state + QStringLiteral(": ") + status.error.message;
                 return !said.isEmpty() || (sessions() > 1 && pictures > 0 && status.state == QStringLiteral("online"));
             }, 40000),
             qPrintable(lookedAt(*device).error.message));
    disconnect(counting);
    QVERIFY2(said.isEmpty(), qPrintable(said));
    QVERIFY(!rig.kept->inUse);
    //OLD QVERIFY(!rig.kept->untold);
    QCOMPARE(signalling().value(QStringLiteral("taken")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestJetKvmCutEarly)
#include "tst_jetkvm_cut_early.moc"
