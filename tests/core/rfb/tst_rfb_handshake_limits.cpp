// A VNC server that breaks the handshake with more than the client takes is judged before its
// bytes are read: what it could write stays within the handshake's own bytes and one read buffer
// of the line, however long it goes on and however busy the program is meanwhile.
#include "core/rfb/rfb_screen.h"
#include "screen_rig.h"
#include "support/hostile_lines.h"
#include "support/test_peer.h"

#include <QTest>

using zorv::test::HostileLines;
using zorv::test::TestPeer;

namespace {

constexpr qint64 mebibyte = 1048576;
constexpr qint64 peerCap = 256 * mebibyte;

} // namespace

class RfbHandshakeLimitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aServerIsJudgedBeforeItsBytes_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<QString>("message");
        // What the client reads at most before its verdict: the greeting; the count of security
        // types, the reason's length and the longest reason it takes; the screen's init and the
        // longest name.
        QTest::newRow("a greeting without its newline")
            << "greeting" << qint64(12) << "The VNC server sent what Zorv does not take: what answers is not a VNC server (its greeting is not RFB)";
        QTest::newRow("a reason of 2^32-1 bytes")
            << "reason" << qint64(12 + 1 + 4 + 1024)
            << "The VNC server sent what Zorv does not take: the server gives a reason of 4294967295 bytes, which is no reason";
        QTest::newRow("a name of 2^32-1 bytes")
            << "name" << qint64(12 + 2 + 4 + 24 + 1024)
            << "The VNC server sent what Zorv does not take: the server gives itself a name of 4294967295 bytes, which is no name";
    }
    void aServerIsJudgedBeforeItsBytes()
    {
        QFETCH(QString, scene);
        QFETCH(qint64, needed);
        QFETCH(QString, message);
        TestPeer peer;
        QVERIFY2(peer.start(QStringLiteral("hostile_rfb_peer.py"), {scene, QStringLiteral("--cap"), QString::number(peerCap)}),
                 qPrintable(peer.trouble()));
        HostileLines lines(peer);
        ScreenRig rig;
        (void)rig.screen->state();
        QTRY_VERIFY(rig.held);
        // The line opens as the way in is given, and from then on this thread is as busy as that
        // of a program that has just started: the server's misdeed begins on the first connection.
        rig.held(ScreenRig::vncWayIn(peer.port()));
        lines.holdEachTurn();
        QTRY_VERIFY_WITH_TIMEOUT(lines.ended() || !lines.spoke(), 30000);
        lines.stop();
        QVERIFY2(lines.spoke(), "the peer said nothing of its answer");
        QTRY_VERIFY_WITH_TIMEOUT(!rig.ends.empty(), 30000);
        QCOMPARE(rig.ends.front().message, message);

        // The line reads a piece of at most its largest message and holds as much again while the
        // verdict travels; the kernel may hold its receive buffer; a mebibyte for the peer's own.
        const qint64 readBuffer = RfbScreen::Limits().largestMessage + 14;
        const qint64 within = needed + 2 * readBuffer + zorv::test::kernelReceiveBuffer() + mebibyte;
        QVERIFY2(lines.sent() <= within, qPrintable(QStringLiteral("%1 bytes sent, %2 allowed").arg(lines.sent()).arg(within)));
        qInfo("%s: %lld bytes", QTest::currentDataTag(), lines.sent());
    }
};

QTEST_MAIN(RfbHandshakeLimitsTest)
#include "tst_rfb_handshake_limits.moc"
