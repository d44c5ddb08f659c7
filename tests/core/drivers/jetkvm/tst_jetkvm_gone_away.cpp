// A JetKVM whose own console took it, and that then went away (restarted, or cut off): when it
// answers again nobody holds it, and the viewer connects again instead of saying for good that it
// is in use elsewhere. The console takes it once the connection is open, or as the JetKVM starts
// the session: then its word is the first it says on "rpc", and the card must not read Online.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using namespace zorv::test;

class TestJetKvmGoneAway : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void itsOwnConsoleHoldsItNoMoreOnceItWentAway_data();
    void itsOwnConsoleHoldsItNoMoreOnceItWentAway();
};

void TestJetKvmGoneAway::itsOwnConsoleHoldsItNoMoreOnceItWentAway_data()
{
    QTest::addColumn<bool>("asItStarts");
    QTest::newRow("once connected") << false;
    QTest::newRow("as its session starts") << true;
}

void TestJetKvmGoneAway::itsOwnConsoleHoldsItNoMoreOnceItWentAway()
{
    QFETCH(bool, asItStarts);
    const auto device = rig.device();
    zorv::core::JetKvmViewer& viewer = device->theViewer();
    viewer.watch();
    const auto connected = [&] {
        return answerTo<QPointer<JetKvmConnection>>([&](auto answer) { viewer.withConnection(false, answer); });
    };
    if (asItStarts) {
        // The JetKVM has taken the offer and is setting the session up.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.read(QStringLiteral("/fake/signalling")).value(QStringLiteral("sessions")).toInt() > 0; },
            20000));
    } else {
        QVERIFY(connected().ok());
    }

    // Its own console takes it: the card says so, and nothing connects meanwhile.
    QVERIFY(rig.tell(QStringLiteral("/fake/session"),
                     QJsonObject{{"event", QJsonObject{{"method", "otherSessionConnected"}, {"params", QJsonValue()}}}}));
    QVERIFY(QTest::qWaitFor([&] { return rig.kept->inUse; }, 20000));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    QCOMPARE(failure(connected().error()).section(u':', 0, 0), QStringLiteral("in_use"));

    // It goes away, and comes back with nobody on it.
    rig.drop();
    QCOMPARE(lookedAt(*device).state, QStringLiteral("offline"));
    QVERIFY(!rig.kept->inUse);
    QVERIFY2(rig.comeBack(), qPrintable(rig.trouble()));
    rig.clock += 60000; // past the wait that the failure to reach it set
    const Result<QPointer<JetKvmConnection>> again = connected();
    QVERIFY2(again.ok(), qPrintable(again.ok() ? QString() : failure(again.error())));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));
}

QTEST_GUILESS_MAIN(TestJetKvmGoneAway)
#include "tst_jetkvm_gone_away.moc"
