// The keep-alive of a held key on the test clock, against the fake JetKVM: it keeps its cadence
// from the press, one pace after the other however late a send went, and after a stall longer
// than a pace it starts a new cadence from then rather than sending the missed ones at once.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QScopeGuard>

using zorv::core::JetKvmConnection;
using namespace zorv::test;

namespace zorv::core {

// The tests' look inside a JetKVM connection.
struct JetKvmConnectionProbe {
    static qint64 keepAliveDue(const JetKvmConnection& connection) { return connection.keepAliveDue; }
    static int keepAliveWait(const JetKvmConnection& connection)
    {
        return connection.keepAliveTimer.isActive() ? connection.keepAliveTimer.interval() : -1;
    }
};

} // namespace zorv::core

using zorv::core::JetKvmConnectionProbe;

class TestJetKvmKeepAlive : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void keepsItsCadence_data();
    void keepsItsCadence();
};

void TestJetKvmKeepAlive::keepsItsCadence_data()
{
    QTest::addColumn<int>("late");  // how far the clock went past the first due time, in paces × 10
    QTest::addColumn<int>("due");   // the next due time after the first keep-alive, in paces × 10 from the press
    QTest::addColumn<int>("wait");  // the timer's wait for it, in paces × 10
    QTest::newRow("on time") << 0 << 20 << 10;
    QTest::newRow("half a pace late") << 5 << 20 << 5;
    QTest::newRow("no time passed") << -10 << 20 << 20;
    QTest::newRow("after a stall") << 500 << 520 << 10;
}

void TestJetKvmKeepAlive::keepsItsCadence()
{
    QFETCH(int, late);
    QFETCH(int, due);
    QFETCH(int, wait);
    const auto restore = qScopeGuard([this, was = rig.paces] { rig.paces = was; });
    rig.paces.clock = [this] { return rig.clock; };
    rig.paces.keepAlivePace = 400; // long enough for the test to look between two sends
    const qint64 pace = rig.paces.keepAlivePace;
    const auto device = rig.device();
    const auto got = answerTo<QPointer<JetKvmConnection>>(
        [&](auto answer) { device->theViewer().withConnection(true, answer); });
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    const QPointer<JetKvmConnection> connection = got.value();
    QCOMPARE(connection->keyRoad(), JetKvmConnection::Road::HidRpc);

    const qint64 pressed = rig.clock;
    JetKvmConnection::Report key;
    key.keys = {0x04};
    QCOMPARE(connection->sendReport(key, 0, false, false), std::nullopt);
    QCOMPARE(JetKvmConnectionProbe::keepAliveDue(*connection), (pressed + pace) * 1000);
    QCOMPARE(JetKvmConnectionProbe::keepAliveWait(*connection), int(pace));

    // The clock stands where the row puts it when the first keep-alive goes.
    rig.clock = pressed + pace + late * pace / 10;
    QVERIFY(QTest::qWaitFor(
        [&] { return connection && JetKvmConnectionProbe::keepAliveDue(*connection) != (pressed + pace) * 1000; },
        20000));
    QCOMPARE(JetKvmConnectionProbe::keepAliveDue(*connection), (pressed + due * pace / 10) * 1000);
    QCOMPARE(JetKvmConnectionProbe::keepAliveWait(*connection), int(wait * pace / 10));

    // Letting go of the key ends the keep-alive: the next expiry sends nothing and stops.
    QCOMPARE(connection->sendReport(JetKvmConnection::Report(), 0, false, false), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return connection && JetKvmConnectionProbe::keepAliveWait(*connection) < 0; },
                            20000));
    QCOMPARE(JetKvmConnectionProbe::keepAliveDue(*connection), (pressed + due * pace / 10) * 1000);
}

QTEST_GUILESS_MAIN(TestJetKvmKeepAlive)
#include "tst_jetkvm_keep_alive.moc"
