// test-needs: keyring display
// test-links: x11
// A VNC server that falls silent under a live wall, in the real program: the binary in a
// throwaway profile whose wall holds a plain VNC server (a real Xvnc). The server's process is
// stopped where it stands, as a machine that hangs: its connection stays open and nothing
// answers. The card is read as a screen reader reads it (its words) and looked at on the
// screen (its picture).
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QColor deskColour{40, 170, 90};

} // namespace

class FrozenServerInTheProgramTest : public QObject {
    Q_OBJECT

    test::XvncPeer desk;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(desk.start(640, 480, 24), qPrintable(desk.trouble()));
        desk.fill(std::uint8_t(deskColour.red()), std::uint8_t(deskColour.green()), std::uint8_t(deskColour.blue()));
    }

    // A still desktop sends nothing, and is no fault; a server that does not answer what it
    // must is said so about as soon as a KVM that was cut, and is live again once it answers.
    void aFrozenServerIsSaidWithinItsLimit()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        rig.change([&](core::SettingsValues& values) {
            values.kvms = {ProgramRig::device(QStringLiteral("0000f001"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(desk.port())))};
        });
        OnScreen run;
        QVERIFY2(run.start(rig), qPrintable(run.trouble()));
        ScreenReader& reader = run.reader;
        const qint64 pid = run.pid;
        const auto words = [&] { return cardWords(reader, pid, QStringLiteral("Desk")); };

        QVERIFY2(waitUntil([&] { return cardShows(reader, pid, QStringLiteral("Desk"), deskColour) && words().isEmpty(); },
                     20000), qPrintable(words()));
        // Still, for longer than the silence the console takes before it asks.
        QElapsedTimer still;
        still.start();
        while (still.elapsed() < 12000) {
            QVERIFY2(words().isEmpty(), qPrintable(words()));
            QTest::qWait(500);
        }

        QElapsedTimer frozen;
        frozen.start();
        desk.freeze();
        const bool said = waitUntil([&] { return words().contains(QStringLiteral("does not answer")); }, 20000);
        const qint64 after = frozen.elapsed();
        const QString saidWords = words();
        desk.thaw();
        QVERIFY2(said, qPrintable(saidWords));
        qInfo("said after %lld ms: %s", after, qPrintable(saidWords));
        // The silence is counted from the last request, which went out up to 8 s before the stop
        // (a still desktop answers the probe every 8 s): the probe's 5 s at the least, 8 and 5 s
        // and the window's pace at the most.
        QVERIFY2(after >= 5000 && after <= 18000, qPrintable(QStringLiteral("said after %1 ms").arg(after)));
        QVERIFY2(saidWords.startsWith(QStringLiteral("Offline")), qPrintable(saidWords));

        // Answering again, it is live again.
        QVERIFY2(waitUntil([&] { return cardShows(reader, pid, QStringLiteral("Desk"), deskColour) && words().isEmpty(); },
                     40000), qPrintable(words()));

        QCOMPARE(ProgramRig::quit(*run.program, *run.window), 0);
    }
};

QTEST_MAIN(FrozenServerInTheProgramTest)
#include "tst_frozen_server_in_the_program.moc"
