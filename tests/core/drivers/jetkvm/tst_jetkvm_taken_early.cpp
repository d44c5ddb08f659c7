// A JetKVM taken by another (a person at its own page) in the first moments of the driver's
// session: the JetKVM tells the session it ends only once that session's "rpc" is open on its
// side, and closes it a second later whatever it told, its signalling line left open and silent.
// However early it is taken once the session is up, the driver says it is in use elsewhere, from
// the session's end where no word came, and never takes it back by itself. (A session closed
// before it was up looks as one whose video does not come through, and is said to be so.)
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QJsonArray>
#include <QJsonDocument>


using zorv::core::JetKvmConnection;
using namespace zorv::test;

class TestJetKvmTakenEarly : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void inUseElsewhereHoweverEarly_data();
    void inUseElsewhereHoweverEarly();
    void aSessionCutOffAfterItSpokeWasNotTaken();

private:
    QJsonObject signalling() { return rig.read(QStringLiteral("/fake/signalling")); }
};

void TestJetKvmTakenEarly::inUseElsewhereHoweverEarly_data()
{
    // When the other takes it, by the fake's own word or the test's: its event is lost while the
    // JetKVM's end of "rpc" is not open.
    QTest::addColumn<QString>("takeAt");
    QTest::addColumn<int>("afterMs");
    QTest::newRow("as its answer goes") << "answer" << 0;
    QTest::newRow("as its session connects") << "connected" << 0;
    QTest::newRow("as its rpc opens") << "rpc" << 0;
    QTest::newRow("a few seconds in") << "" << 3000;
}

void TestJetKvmTakenEarly::inUseElsewhereHoweverEarly()
{
    QFETCH(QString, takeAt);
    QFETCH(int, afterMs);
    rig.paces.pictureGapLimit = 2000;
    rig.paces.videoCheckPace = 250;
    if (!takeAt.isEmpty())
        QVERIFY(rig.set({{"take_at", takeAt}}));
    const auto device = rig.device();
    device->theViewer().watch();
    if (takeAt.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return signalling().value(QStringLiteral("sessions")).toInt() > 0; }, 30000));
        QTest::qWait(afterMs);
        QVERIFY(rig.tell(QStringLiteral("/fake/take"), {}));
    }

    QVERIFY2(QTest::qWaitFor([&] { return rig.kept->inUse; }, 30000), qPrintable(lookedAt(*device).error.message));
    QCOMPARE(signalling().value(QStringLiteral("taken")).toInt(), 1);
    // Taken as its answer went, the session never heard it: only its end told.
    if (takeAt == u"answer")
        QVERIFY(signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"lost", "otherSessionConnected"}}));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    // Nothing takes it back: however long it is looked at, no session of the driver's follows.
    for (int look = 0; look < 6; ++look) {
        rig.clock += 20000;
        QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
        QTest::qWait(200);
    }
    QCOMPARE(signalling().value(QStringLiteral("sessions")).toInt(), 1);
    QVERIFY(rig.kept->inUse);
}

// A session that goes silent, its video and "rpc" alike, after the JetKVM has spoken on its
// "rpc" was not taken by another: the JetKVM tells a session it ends there once it has that
// channel. Its signalling line still answering (a path losing what goes over UDP) tells nothing
// of a taking; the driver connects again, as after any drop, and never says it is in use.
void TestJetKvmTakenEarly::aSessionCutOffAfterItSpokeWasNotTaken()
{
    rig.paces.pictureGapLimit = 2000;
    rig.paces.videoCheckPace = 250;
    const auto device = rig.device();
    device->theViewer().watch();
    // The fake, as the firmware, tells a session unasked what it has as "rpc" opens.
    const auto rpcOpened = [&] {
        return signalling().value(QStringLiteral("heard")).toArray().contains(QJsonObject{{"channel", "rpc"}});
    };
    QVERIFY(QTest::qWaitFor([&] { return rpcOpened() && lookedAt(*device).state == QStringLiteral("online"); }, 30000));
    // Longer after its first words on "rpc" than a JetKVM takes to close a session it ended.
    QTest::qWait(3000);
    QVERIFY(rig.tell(QStringLiteral("/fake/session"), {{"cut", true}}));
    QVERIFY2(QTest::qWaitFor([&] {
                 rig.clock += 20000;
                 return lookedAt(*device).state != QStringLiteral("busy")
                     && signalling().value(QStringLiteral("sessions")).toInt() > 1;
             }, 30000),
             qPrintable(lookedAt(*device).error.message));
    QVERIFY(!rig.kept->inUse);
    QCOMPARE(signalling().value(QStringLiteral("taken")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestJetKvmTakenEarly)
#include "tst_jetkvm_taken_early.moc"
