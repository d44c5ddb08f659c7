#include "core/drivers/vnc/vnc_retries.h"
#include "core/drivers/vnc/vnc_status.h"
#include "core/wall/driver_paces.h"
#include "core/wall/wall_records.h"

#include <QTest>

using zorv::base::Error;
using zorv::core::Status;
using zorv::core::VncPace;
using zorv::core::VncProbeFacts;
using zorv::core::VncRetries;
using zorv::core::VncScreenFacts;

using Waits = QList<qint64>;

Q_DECLARE_METATYPE(VncScreenFacts)
Q_DECLARE_METATYPE(VncProbeFacts)

namespace {

const QString dropNote20 = QStringLiteral("The VNC server ends every connection after about 20 s: Zorv connects to "
                                          "it less often meanwhile, and at once while somebody watches it enlarged");

// Ends `count` sessions with the code, each after the wait the one before asked for; a
// "dropped" session that was up is ended by the server unless told otherwise.
Waits endSessions(VncRetries& retries, qint64& now, const QString& code, int count, bool wasUp, qint64 openedFor,
    qint64 signInWait = 0, std::optional<bool> byServer = std::nullopt)
{
    Waits waits;
    const bool server = byServer.value_or(code == u"dropped");
    for (int i = 0; i < count; ++i) {
        now += openedFor > 0 ? openedFor : 0;
        const qint64 wait = retries.after(code, wasUp, server, openedFor, signInWait, now);
        waits.append(wait);
        now += wait;
    }
    return waits;
}

} // namespace

class TestVncRetries : public QObject {
    Q_OBJECT

    VncPace pace;

private Q_SLOTS:
    void sessionsThatEndWaitBeforeTheNextTry_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("wasUp");
        QTest::addColumn<qint64>("openedFor");
        QTest::addColumn<qint64>("signInWait");
        QTest::addColumn<Waits>("waits");
        QTest::addColumn<bool>("byServer");
        QTest::newRow("never opened, time-outs are no drops")
            << "timeout" << false << qint64(-1) << qint64(0) << Waits{1000, 2000, 4000, 8000, 15000, 15000} << false;
        QTest::newRow("a time-out of a session that was up is no drop either")
            << "timeout" << true << qint64(20000) << qint64(0) << Waits{1000, 2000, 4000, 8000, 15000, 15000} << false;
        QTest::newRow("unreachable") << "unreachable" << false << qint64(-1) << qint64(0)
                                     << Waits{1000, 2000, 4000, 8000, 15000} << false;
        QTest::newRow("a failure waits at least for the sign-in")
            << "unreachable" << false << qint64(-1) << qint64(10000) << Waits{10000, 10000, 10000, 10000, 15000} << false;
        QTest::newRow("bad answers") << "bad_response" << false << qint64(-1) << qint64(0)
                                     << Waits{15000, 30000, 60000, 120000, 240000, 240000} << false;
        QTest::newRow("no picture counts with bad answers")
            << "no_picture" << true << qint64(20000) << qint64(0) << Waits{15000, 30000, 60000} << false;
        QTest::newRow("no password, whatever the counts")
            << "no_password" << true << qint64(20000) << qint64(90000) << Waits{30000, 30000, 30000} << false;
        QTest::newRow("refused password: the sign-in's wait")
            << "auth_failed" << false << qint64(-1) << qint64(60000) << Waits{60000, 60000} << false;
        QTest::newRow("no stream") << "no_stream" << false << qint64(-1) << qint64(0) << Waits{1000, 1000} << false;
        QTest::newRow("stopped, sign-in longer") << "stopped" << false << qint64(-1) << qint64(20000)
                                                 << Waits{20000} << false;
        QTest::newRow("a server that ends every session after 20 s")
            << "dropped" << true << qint64(20000) << qint64(0) << Waits{0, 15000, 60000, 300000, 300000} << true;
        QTest::newRow("a session that stays open 240 s is never a repeated drop")
            << "dropped" << true << qint64(240000) << qint64(0) << Waits{0, 0, 0} << true;
        // The program's own ends of sessions that were up (incoming not read in time, bytes
        // that did not go out) say nothing of the server: failures, never drops.
        QTest::newRow("sessions this program ended after 20 s")
            << "dropped" << true << qint64(20000) << qint64(0) << Waits{1000, 2000, 4000, 8000, 15000, 15000} << false;
        QTest::newRow("this program's ends wait at least for the sign-in")
            << "dropped" << true << qint64(20000) << qint64(10000) << Waits{10000, 10000, 10000, 10000, 15000} << false;
    }
    void sessionsThatEndWaitBeforeTheNextTry()
    {
        QFETCH(QString, code);
        QFETCH(bool, wasUp);
        QFETCH(qint64, openedFor);
        QFETCH(qint64, signInWait);
        QFETCH(Waits, waits);
        QFETCH(bool, byServer);
        VncRetries retries(pace);
        qint64 now = 1000;
        QCOMPARE(endSessions(retries, now, code, int(waits.size()), wasUp, openedFor, signInWait, byServer), waits);
        if (!byServer) {
            QCOMPARE(retries.dropCount(), 0);
            QVERIFY(retries.note().isEmpty());
            QVERIFY(!retries.droppedRepeatedly(code, now));
        }
    }

    // The second drop in a row starts the slowing with its note; a viewer or its time ends it,
    // and a session that lasts clears the count.
    void repeatedDropsAreNotedUntilTheyStop()
    {
        VncRetries retries(pace);
        qint64 now = 0;
        endSessions(retries, now, QStringLiteral("dropped"), 1, true, 20000);
        QVERIFY(retries.note().isEmpty());
        QVERIFY(!retries.slowing(now));

        now += 20000;
        const qint64 wait = retries.after(QStringLiteral("dropped"), true, true, 20000, 0, now);
        QCOMPARE(wait, 15000);
        QCOMPARE(retries.note(), dropNote20);
        QVERIFY(retries.slowing(now + 14999));
        QVERIFY(retries.droppedRepeatedly(QStringLiteral("dropped"), now + 14999));
        QVERIFY(!retries.droppedRepeatedly(QStringLiteral("timeout"), now + 14999));
        QVERIFY(!retries.slowing(now + 15000));
        retries.stopSlowing();
        QVERIFY(!retries.slowing(now));
        QVERIFY(!retries.droppedRepeatedly(QStringLiteral("dropped"), now));

        // A look that sees the session open long enough clears it all.
        retries.sawOpenFor(239999);
        QCOMPARE(retries.dropCount(), 2);
        retries.sawOpenFor(240000);
        QCOMPARE(retries.dropCount(), 0);
        QVERIFY(retries.note().isEmpty());

        // The note names the session's length, rounded.
        endSessions(retries, now, QStringLiteral("dropped"), 1, true, 7400);
        now += 7600;
        retries.after(QStringLiteral("dropped"), true, true, 7600, 0, now);
        QVERIFY(retries.note().contains(QStringLiteral("after about 8 s")));
    }

    void anOldDropIsForgotten()
    {
        VncRetries retries(pace);
        qint64 now = 0;
        endSessions(retries, now, QStringLiteral("dropped"), 2, true, 20000);
        QCOMPARE(retries.dropCount(), 2);
        now += pace.dropMemory;
        QCOMPARE(retries.after(QStringLiteral("dropped"), true, true, 20000, 0, now), 0);
        QCOMPARE(retries.dropCount(), 1);
    }

    void aFinishedHandshakeStartsTheBadAnswersAgain()
    {
        VncRetries retries(pace);
        qint64 now = 0;
        QCOMPARE(endSessions(retries, now, QStringLiteral("bad_response"), 3, false, -1), (Waits{15000, 30000, 60000}));
        retries.handshakeOver();
        QCOMPARE(endSessions(retries, now, QStringLiteral("bad_response"), 1, false, -1), Waits{15000});
        // A drop starts the other failures again.
        QCOMPARE(endSessions(retries, now, QStringLiteral("unreachable"), 3, false, -1), (Waits{1000, 2000, 4000}));
        endSessions(retries, now, QStringLiteral("dropped"), 1, true, 20000);
        QCOMPARE(endSessions(retries, now, QStringLiteral("unreachable"), 1, false, -1), Waits{1000});
    }

    void theStatusTellsWhatTheServerDoes_data()
    {
        QTest::addColumn<VncScreenFacts>("screen");
        QTest::addColumn<int>("drops");
        QTest::addColumn<VncProbeFacts>("probe");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        const VncScreenFacts open{true, 1024, 768, QStringLiteral("desk"), 8, std::nullopt};
        auto resting = [](const char* code, const char* message) {
            return VncScreenFacts{false, 0, 0, {}, 0, Error(code, message)};
        };
        const VncProbeFacts none;
        const VncProbeFacts gone{true, std::nullopt};
        const VncProbeFacts mismatch{false, Error("cert_mismatch", "Certificate does not match the one saved for this device")};

        QTest::newRow("opening") << VncScreenFacts{} << 0 << none << "connecting" << "" << "";
        QTest::newRow("open") << open << 0 << none << "online" << "" << "";
        QTest::newRow("open after two drops") << open << 2 << none << "online" << "" << "";
        QTest::newRow("open after three drops") << open << 3 << none << "error" << "bad_response" << dropNote20;
        QTest::newRow("refused password, server greets")
            << resting("auth_failed", "Login rejected - check the username and password") << 0 << none << "auth"
            << "auth_failed" << "Login rejected - check the username and password";
        QTest::newRow("refused password, server gone")
            << resting("auth_failed", "Login rejected - check the username and password") << 0 << gone << "offline"
            << "unreachable" << "Device is unreachable";
        QTest::newRow("no password, certificate changed")
            << resting("no_password", "x") << 0 << mismatch << "error" << "cert_mismatch"
            << "Certificate does not match the one saved for this device";
        QTest::newRow("drops while slowing") << resting("dropped", "The VNC server ended the session") << 2 << none
                                             << "error" << "bad_response" << dropNote20;
        QTest::newRow("drops while slowing, server gone")
            << resting("dropped", "The VNC server ended the session") << 2 << gone << "offline" << "unreachable"
            << "Device is unreachable";
        QTest::newRow("one drop") << resting("dropped", "The VNC server ended the session") << 1 << gone << "offline"
                                  << "dropped" << "The VNC server ended the session";
        QTest::newRow("still waiting for a sign-in") << resting("no_stream", "Waiting") << 0 << none << "connecting"
                                                     << "no_stream" << "Waiting";
        QTest::newRow("a refused certificate") << resting("cert_invalid", "untrusted") << 0 << gone << "error"
                                               << "cert_invalid" << "untrusted";
        QTest::newRow("a bad answer") << resting("bad_response", "odd") << 0 << none << "error" << "bad_response"
                                      << "odd";
        // A mute server is tried again: its connection is taken and its greeting does not come.
        auto trying = [](const char* code, const char* message) {
            return VncScreenFacts{false, 0, 0, {}, 0, std::nullopt, Error(code, message)};
        };
        QTest::newRow("tried again after no answer")
            << trying("timeout", "The VNC server: the server does not answer requests") << 0 << none << "offline"
            << "timeout" << "The VNC server: the server does not answer requests";
        QTest::newRow("tried again after a drop") << trying("dropped", "The VNC server ended the session") << 1 << none
                                                  << "connecting" << "" << "";
        QTest::newRow("unreachable") << resting("unreachable", "Device is unreachable") << 0 << none << "offline"
                                     << "unreachable" << "Device is unreachable";
    }
    void theStatusTellsWhatTheServerDoes()
    {
        QFETCH(VncScreenFacts, screen);
        QFETCH(int, drops);
        QFETCH(VncProbeFacts, probe);
        QFETCH(QString, state);
        QFETCH(QString, code);
        QFETCH(QString, message);
        VncRetries retries(pace);
        qint64 now = 0;
        endSessions(retries, now, QStringLiteral("dropped"), drops, true, 20000);
        now -= 1; // still within the last wait

        const Status status = zorv::core::vncStatus(screen, retries, probe, now);
        QCOMPARE(status.state, state);
        QCOMPARE(status.error.code, code);
        QCOMPARE(status.error.message, message);
        QCOMPARE(status.can, zorv::core::vncAbilities());
        QCOMPARE(status.video.signal, screen.open ? std::optional<bool>(true) : std::nullopt);
        QCOMPARE(status.video.width, screen.width);
        QCOMPARE(status.about.version, screen.open ? QStringLiteral("RFB 3.8") : QString());
    }

    void aLongDesktopNameIsCut()
    {
        VncRetries retries(pace);
        VncScreenFacts screen{true, 8, 8, QString(45, QLatin1Char('n')), 0, std::nullopt};
        Status status = zorv::core::vncStatus(screen, retries, {}, 0);
        QCOMPARE(status.about.model, QString(40, QLatin1Char('n')));
        QVERIFY(status.about.version.isEmpty());
        // Never half a surrogate pair.
        screen.name = QString(39, QLatin1Char('n')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");
        status = zorv::core::vncStatus(screen, retries, {}, 0);
        QCOMPARE(status.about.model, QString(39, QLatin1Char('n')));
    }
};

QTEST_GUILESS_MAIN(TestVncRetries)
#include "tst_vnc_retries.moc"
