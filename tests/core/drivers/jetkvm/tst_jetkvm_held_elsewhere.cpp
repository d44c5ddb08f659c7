// A JetKVM that another program took (its console and its session, as a second copy of Zorv or a
// browser at its own page takes them) says nothing when that program ends: the card says "In use
// elsewhere" until the driver takes it back to look again, after a pause that doubles each time
// the other holder takes it again at once.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using zorv::core::JetKvmDevice;
using namespace zorv::test;

class TestJetKvmHeldElsewhere : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void theCardComesBackOnceTheOtherProgramEnded();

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

    int sessions() { return rig.read(QStringLiteral("/fake/signalling")).value(QStringLiteral("sessions")).toInt(); }
};

void TestJetKvmHeldElsewhere::theCardComesBackOnceTheOtherProgramEnded()
{
    const qint64 pause = rig.paces.heldElsewhereAgain;
    const auto device = rig.device();
    device->theViewer().watch();
    QVERIFY(connected(*device).ok());
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));

    // The other program takes the JetKVM; the card says so, and nothing is taken back at once.
    auto other = anotherProgram();
    other->theViewer().watch();
    QVERIFY(connected(*other).ok());
    QVERIFY(QTest::qWaitFor([&] { return rig.kept->inUse; }, 20000));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    const int before = sessions();
    rig.clock += pause - 1;
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    QCOMPARE(sessions(), before);

    // It ends. A pause after the card first said so, the driver takes the JetKVM back, and the
    // card shows it as it is.
    other.reset();
    rig.clock += 1;
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    QTRY_VERIFY_WITH_TIMEOUT(sessions() == before + 1, 30000);
    QVERIFY(connected(*device).ok());
    QCOMPARE(lookedAt(*device).state, QStringLiteral("online"));
    QVERIFY(!rig.kept->inUse);

    // Another program that takes it again at once is left alone twice as long.
    other = anotherProgram();
    other->theViewer().watch();
    QVERIFY(connected(*other).ok());
    QVERIFY(QTest::qWaitFor([&] { return rig.kept->inUse; }, 20000));
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    const int held = sessions();
    rig.clock += pause;
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    QCOMPARE(sessions(), held);
    rig.clock += pause;
    QCOMPARE(lookedAt(*device).state, QStringLiteral("busy"));
    QTRY_VERIFY_WITH_TIMEOUT(sessions() == held + 1, 30000);
}

QTEST_GUILESS_MAIN(TestJetKvmHeldElsewhere)
#include "tst_jetkvm_held_elsewhere.moc"
