// A JetKVM that another program took (its console and its session, as a browser at its own page
// or a second copy of Zorv takes them: the fake tells the session before "otherSessionConnected"
// and closes it a second later, as the firmware does) says nothing when that program lets it go.
// The driver never takes it back by itself, however long it waits: the card says since when it
// is held, and Show here takes it back, once; a holder that comes after that is left alone too.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QDateTime>

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using zorv::core::JetKvmDevice;
using namespace zorv::test;

namespace {

// Longer than any pause a take-back could wait for: the 16 minutes of the old doubling, twice.
constexpr qint64 aLongWhile = 35 * 60 * 1000;
constexpr qint64 lookStep = 20 * 1000;

} // namespace

class TestJetKvmHeldElsewhere : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void theProgramNeverTakesItBack_data();
    void theProgramNeverTakesItBack();
    void showHereTakesItBackOnceAndLeavesTheNextHolderAlone();

private:
    static Result<QPointer<JetKvmConnection>> connected(JetKvmDevice& device)
    {
        return answerTo<QPointer<JetKvmConnection>>(
            [&](auto answer) { device.theViewer().withConnection(false, answer); });
    }

    // Another program on the same JetKVM: a device with a memory of its own, which signs in
    // anew and opens a session of its own.
    std::unique_ptr<JetKvmDevice> anotherProgram()
    {
        auto other = std::make_unique<JetKvmDevice>(rig.where(), QStringLiteral("test"), rig.paces,
                                                    std::make_shared<zorv::core::JetKvmKept>());
        other->useClock([this] { return rig.clock; });
        return other;
    }

    // The other program takes the JetKVM, and this program's device hears of it.
    bool takes(JetKvmDevice& other)
    {
        other.theViewer().watch();
        return connected(other).ok() && QTest::qWaitFor([&] { return rig.kept->inUse; }, 20000);
    }

    int sessions() { return rig.read(QStringLiteral("/fake/signalling")).value(QStringLiteral("sessions")).toInt(); }

    // Looks every 20 s of the test clock for a long while: every look finds the JetKVM held
    // elsewhere since the same moment, and nothing is taken from the other holder. `holder`,
    // when given, takes it back `takesBack` ms after it lost it.
    void looksLeaveItHeld(JetKvmDevice& device, std::int64_t since, JetKvmDevice* holder = nullptr,
                          qint64 takesBack = 0)
    {
        const int held = sessions();
        std::optional<qint64> lostAt;
        for (qint64 waited = 0; waited < aLongWhile; waited += lookStep) {
            rig.clock += lookStep;
            const zorv::core::Status status = lookedAt(device);
            QCOMPARE(status.state, QStringLiteral("busy"));
            QVERIFY(status.held_since == since);
            QVERIFY2(rig.kept->inUse, qPrintable(QStringLiteral("taken back after %1 s").arg(waited / 1000)));
            if (!holder)
                continue;
            if (holder->theViewer().keptRecord()->inUse && !lostAt)
                lostAt = rig.clock;
            if (lostAt && rig.clock - *lostAt >= takesBack) {
                QVERIFY(acted(*holder, wordAction(QStringLiteral("resume"))).ok());
                lostAt.reset();
            }
        }
        QCOMPARE(sessions(), held);
    }
};

void TestJetKvmHeldElsewhere::theProgramNeverTakesItBack_data()
{
    QTest::addColumn<qint64>("takesBack");
    QTest::newRow("a holder that stays") << qint64(0);
    QTest::newRow("a holder that takes it back a minute after each take") << qint64(60000);
}

void TestJetKvmHeldElsewhere::theProgramNeverTakesItBack()
{
    QFETCH(qint64, takesBack);
    const auto device = rig.device();
    device->theViewer().watch();
    QVERIFY(connected(*device).ok());
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));
    QVERIFY(!lookedAt(*device).held_since);

    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    auto other = anotherProgram();
    QVERIFY(takes(*other));
    const std::int64_t after = QDateTime::currentSecsSinceEpoch();
    const zorv::core::Status held = lookedAt(*device);
    QCOMPARE(held.state, QStringLiteral("busy"));
    QVERIFY(held.held_since && *held.held_since >= before && *held.held_since <= after);

    looksLeaveItHeld(*device, *held.held_since, takesBack > 0 ? other.get() : nullptr, takesBack);
    QVERIFY(!other->theViewer().keptRecord()->inUse);
}

void TestJetKvmHeldElsewhere::showHereTakesItBackOnceAndLeavesTheNextHolderAlone()
{
    const auto device = rig.device();
    device->theViewer().watch();
    QVERIFY(connected(*device).ok());
    auto first = anotherProgram();
    QVERIFY(takes(*first));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    rig.clock += 5 * 60 * 1000;

    // Show here: one new session, which pushes the other holder out; the card is itself again.
    const int held = sessions();
    QVERIFY(acted(*device, wordAction(QStringLiteral("resume"))).ok());
    QCOMPARE(sessions(), held + 1);
    QVERIFY(QTest::qWaitFor([&] { return first->theViewer().keptRecord()->inUse; }, 20000));
    for (int n = 0; n < 4; ++n) {
        rig.clock += lookStep;
        const zorv::core::Status status = lookedAt(*device);
        QCOMPARE(status.state, QStringLiteral("online"));
        QVERIFY(!status.held_since);
    }

    // A later holder is left alone from the first look on, and the card says since when it holds it.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    auto later = anotherProgram();
    QVERIFY(takes(*later));
    const zorv::core::Status taken = lookedAt(*device);
    QCOMPARE(taken.state, QStringLiteral("busy"));
    QVERIFY(taken.held_since && *taken.held_since >= before);
    looksLeaveItHeld(*device, *taken.held_since);
    QVERIFY(!later->theViewer().keptRecord()->inUse);
}

QTEST_GUILESS_MAIN(TestJetKvmHeldElsewhere)
#include "tst_jetkvm_held_elsewhere.moc"
