// A JetKVM whose own console took it, and that then went away (restarted, or cut off): when it
// answers again nobody holds it, and the viewer connects again instead of saying for good that it
// is in use elsewhere.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using namespace zorv::test;

class TestJetKvmGoneAway : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void itsOwnConsoleHoldsItNoMoreOnceItWentAway();
};

void TestJetKvmGoneAway::itsOwnConsoleHoldsItNoMoreOnceItWentAway()
{
    const auto device = rig.device();
    zorv::core::JetKvmViewer& viewer = device->theViewer();
    viewer.watch();
    const auto connected = [&] {
        return answerTo<QPointer<JetKvmConnection>>([&](auto answer) { viewer.withConnection(false, answer); });
    };
    QVERIFY(connected().ok());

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
