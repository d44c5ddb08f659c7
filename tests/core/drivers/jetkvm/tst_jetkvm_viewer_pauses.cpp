// The JetKVM viewer's pauses on the test clock, against the fake JetKVM: an unneeded connection
// let go once it was idle long enough, no new connection before the pause after a failure is
// over, a JetKVM whose video does not come through tried again only when somebody watches,
// waiters given up at the connect limit, and a JetKVM that answers as another machine left
// alone for the pause after it unless somebody asks, its verdict lifted by the next connection's
// look at which JetKVM answers; a connection made anew because it fell behind with keys is
// followed by the next one at once, with no pause and no back-off.
#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "support/jetkvm_rig.h"

#include <QSignalSpy>

using zorv::base::Result;
using zorv::core::JetKvmConnection;
using zorv::core::JetKvmViewer;
using namespace zorv::test;

namespace {

Result<QPointer<JetKvmConnection>> connectionOf(JetKvmViewer& viewer)
{
    return answerTo<QPointer<JetKvmConnection>>([&](auto answer) { viewer.withConnection(false, answer); });
}

template <typename T>
QString said(const Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : failure(result.error());
}

} // namespace

class TestJetKvmViewerPauses : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void pausesFollowTheClock_data();
    void pausesFollowTheClock();
};

void TestJetKvmViewerPauses::pausesFollowTheClock_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("words"); // what the road says
    QTest::newRow("idle") << QStringLiteral("idle") << QString();
    QTest::newRow("after a failure") << QStringLiteral("failure")
                                     << QStringLiteral("bad_response: The JetKVM refused");
    QTest::newRow("not through")
        << QStringLiteral("not through")
        << QStringLiteral("not_through: The JetKVM answers, but its video does not come through to this PC. "
                          "Show here tries again.");
    QTest::newRow("connect limit") << QStringLiteral("connect limit")
                                   << QStringLiteral("timeout: The JetKVM is taking too long to connect");
    const QString anotherMachine = QStringLiteral(
        "another_machine: Another JetKVM answers at this address: it gives another number for itself than the "
        "JetKVM this card was added for. Nothing is done to it: no key, no power button, no connection to its "
        "screen. If it is this card's JetKVM now, change the card and type its password (one without a password: "
        "remove the card and add it again).");
    QTest::newRow("another machine, pause over") << QStringLiteral("another machine, pause over") << anotherMachine;
    QTest::newRow("another machine, asked") << QStringLiteral("another machine, asked") << anotherMachine;
    QTest::newRow("buffer limit") << QStringLiteral("buffer limit")
                                  << QStringLiteral("dropped: The connection to the JetKVM ended: it was not keeping "
                                                    "up with keys and the mouse");
}

void TestJetKvmViewerPauses::pausesFollowTheClock()
{
    QFETCH(QString, road);
    QFETCH(QString, words);
    rig.paces.clock = [this] { return rig.clock; };
    rig.paces.idleCheck = 10;
    rig.paces.reconnectPause = 20;
    rig.paces.connectLimit = road == u"connect limit" ? 300 : 39000;
    rig.paces.hidBufferLimit = road == u"buffer limit" ? -1 : 16384; // -1: any send finds too much waiting
    const bool another = road.startsWith(u"another machine");
    const QString number = another ? QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e") : QString();
    const auto device = rig.device(QStringLiteral("test"), number);
    JetKvmViewer& viewer = device->theViewer();
    const auto lines = [this] { return rig.read(QStringLiteral("/fake/signalling")).value("lines").toInt(); };

    if (road == u"idle") {
        // Let go once nobody needed it for longer than the idle limit, on the viewer's clock.
        QSignalSpy over(&viewer, &JetKvmViewer::connectionOver);
        QCOMPARE(said(connectionOf(viewer)), QStringLiteral("ok"));
        QCOMPARE(over.count(), 0);
        rig.clock += rig.paces.idleLimit + 1;
        QVERIFY(over.wait(10000));
    } else if (road == u"failure") {
        // The error stands until the pause after it is over; then the viewer connects again.
        QVERIFY(rig.set({{"line", 500}}));
        QCOMPARE(said(connectionOf(viewer)), words);
        QVERIFY(rig.set({{"line", 0}}));
        const int before = lines();
        rig.clock += rig.paces.reconnectPause - 1;
        QCOMPARE(said(viewer.snapshot()), words);
        rig.clock += 1;
        QCOMPARE(said(viewer.snapshot()), QStringLiteral("no_stream: Connecting to the JetKVM"));
        QVERIFY(QTest::qWaitFor([&] { return lines() > before; }, 20000));
    } else if (road == u"not through") {
        // However long nobody watches, no connection is made by itself; a watch tries again.
        QVERIFY(rig.set({{"offer", "refuse"}}));
        QCOMPARE(said(connectionOf(viewer)),
                 QStringLiteral("bad_response: The JetKVM refused the request for video: no reason given"));
        QVERIFY(rig.set({{"offer", "answer"}}));
        const int before = lines();
        rig.clock += 100 * rig.paces.reconnectPause;
        QCOMPARE(said(viewer.snapshot()), words);
        QCOMPARE(lines(), before);
        viewer.watch();
        QVERIFY(QTest::qWaitFor([&] { return lines() > before; }, 20000));
        viewer.unwatch();
    } else if (another) {
        // No connection is tried by itself before the pause is over, however often the snapshot
        // asks; the verdict stands until a connection's look at "/device" finds the card's JetKVM.
        QSignalSpy answers(&viewer, &JetKvmViewer::anotherAnswers);
        const auto looks = [this] { return int(rig.seen().count(QStringLiteral("GET /device"))); };
        QVERIFY(rig.set({{"device_id", "ffeeddccbbaa0099"}}));
        QCOMPARE(said(connectionOf(viewer)), words);
        QCOMPARE(answers.count(), 1);
        QVERIFY(rig.set({{"device_id", "jetkvm-a1b2c3d4e5f60718"}}));
        const int before = looks();
        rig.clock += rig.paces.anotherMachinePause - 1;
        QCOMPARE(said(viewer.snapshot()), words);
        QCoreApplication::processEvents();
        QCOMPARE(said(viewer.snapshot()), words);
        QCOMPARE(looks(), before);
        if (road.endsWith(u"asked")) {
            // Somebody asks while the verdict stands: the pause does not hold them back.
            QCOMPARE(said(connectionOf(viewer)), QStringLiteral("ok"));
        } else {
            rig.clock += 1;
            QCOMPARE(said(viewer.snapshot()), words);
            QVERIFY(QTest::qWaitFor([&] { return !device->anotherMachineVerdict(); }, 20000));
        }
        QVERIFY(!device->anotherMachineVerdict());
        QVERIFY(looks() > before);
        QCOMPARE(answers.count(), 1);
    } else if (road == u"buffer limit") {
        // The clock stands still: only a renewal's own road makes the next connection now.
        viewer.watch();
        const auto got = answerTo<QPointer<JetKvmConnection>>([&](auto answer) { viewer.withConnection(true, answer); });
        QCOMPARE(said(got), QStringLiteral("ok"));
        const QPointer<JetKvmConnection> first = got.value();
        const int before = lines();
        JetKvmConnection::Report key;
        key.keys = {0x04};
        const std::optional<zorv::base::Error> sent = first->sendReport(key, 0, false, false);
        QVERIFY(sent);
        QCOMPARE(failure(*sent), words);
        QCOMPARE(first->renewal(), QStringLiteral("it was not keeping up with keys and the mouse"));
        QVERIFY(QTest::qWaitFor([&] { return lines() > before; }, 20000));
        QCOMPARE(device->waitLeft(), 0);
        QVERIFY2(!said(viewer.snapshot()).startsWith(u"dropped"), qPrintable(said(viewer.snapshot())));
        QCOMPARE(said(connectionOf(viewer)), QStringLiteral("ok"));
        viewer.unwatch();
    } else {
        // A JetKVM that never answers the offer: the waiters are given up at the connect limit.
        QVERIFY(rig.set({{"offer", "silent"}}));
        QCOMPARE(said(connectionOf(viewer)), words);
    }
}

QTEST_GUILESS_MAIN(TestJetKvmViewerPauses)
#include "tst_jetkvm_viewer_pauses.moc"
