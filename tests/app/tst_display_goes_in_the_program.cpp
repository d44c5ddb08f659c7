// test-needs: keyring display
// test-links: x11
// The display goes away (an X server that crashes, a logout) under an enlarged live console in
// the real program: a fake JetKVM's, and a real Xvnc's with a busy desktop, the window drawn with
// OpenGL and in software. The window's render thread meets the broken connection inside the
// OpenGL driver as its GUI thread meets it in Qt's event loop, and the race between them is
// widest on a loaded machine: the program shares two cores with busy loops as the display goes,
// and the display goes several times in a row. Every end is whole: no fault, exit code 1, told
// once on standard error, in the journal ("end_display_lost") and in the run's crash record
// ("display_lost").
#include "core/support/jetkvm_rig.h"
#include "core/support/xvnc_peer.h"
#include "support/busy_loops.h"
#include "support/lost_display.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <sched.h>

#include <memory>

using namespace zorv;
using namespace person;

namespace {

const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));
const QRegularExpression liveLine(QStringLiteral("^Live \u00B7 "));

// Two processors of those the test may run on, as taskset names them ("0,1").
QString twoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QStringList cores;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core)
            if (CPU_ISSET(core, &allowed))
                cores.append(QString::number(core));
    return cores.join(u',');
}

// Moves the program's every thread to those cores.
void pinTo(qint64 pid, const QString& cores)
{
    QProcess::execute(QStringLiteral("taskset"),
                      {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"), cores, QString::number(pid)});
}

} // namespace

class DisplayGoesInTheProgramTest : public QObject {
    Q_OBJECT

    test::JetKvmRig jetKvm;
    test::XvncPeer xvnc;
    std::unique_ptr<test::XvncAnimation> busyDesktop;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(jetKvm.start(), qPrintable(jetKvm.trouble()));
        // A steady stream: a picture every 33 ms for the render thread to draw.
        QVERIFY(jetKvm.set({{"media", QJsonObject{{"video", QJsonObject{{"size", "640x480"}, {"rate", 30},
                                                                        {"seconds", 5}, {"keyEvery", 150}}}}}}));
        QVERIFY2(xvnc.start(1920, 1080, 24), qPrintable(xvnc.trouble()));
        busyDesktop = std::make_unique<test::XvncAnimation>(xvnc.display(), test::XvncAnimation::Noisy);
    }

    void underAnEnlargedLiveConsole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<int>("runs");
        // Drawn with OpenGL the render thread is inside the driver's calls to the X server most
        // of its time: those rows go several times.
        QTest::newRow("JetKVM, OpenGL") << "jetkvm" << "opengl" << 4;
        QTest::newRow("JetKVM, software") << "jetkvm" << "software" << 1;
        QTest::newRow("VNC, OpenGL") << "vnc" << "opengl" << 2;
        QTest::newRow("VNC, software") << "vnc" << "software" << 1;
    }

    void underAnEnlargedLiveConsole()
    {
        QFETCH(QString, kind);
        QFETCH(QString, drawing);
        QFETCH(int, runs);
        const QString cores = twoCores();
        ProgramRig rig;
        rig.environment.insert(QStringLiteral("ZORV_RENDERER"), drawing);
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        const bool jet = kind == u"jetkvm";
        const core::OwnKvm machine =
            jet ? ProgramRig::device(QStringLiteral("0000d001"), QStringLiteral("JetKVM"), QStringLiteral("jetkvm"),
                                     jetKvm.address())
                : ProgramRig::device(QStringLiteral("0000d002"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                                     QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port())));
        rig.holdDevices({machine});
        if (jet)
            QVERIFY(ProgramRig::holdPassword(machine, QStringLiteral("test")));
        const QByteArray testsDisplay = qgetenv("DISPLAY");
        const auto backToTheTestsDisplay = qScopeGuard([&] { qputenv("DISPLAY", testsDisplay); });
        for (int run = 1; run <= runs; ++run) {
            QProcess server;
            const auto display = startOwnDisplay(server);
            QVERIFY2(display, "the test's own X server did not start");
            // The program's screen is the one the hand and the eye reach.
            rig.environment.insert(QStringLiteral("DISPLAY"), *display);
            qputenv("DISPLAY", display->toLatin1());
            OnScreen shown;
            QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
            auto& [program, window, reader, pid] = shown;
            // Enlarged with a double click (again, where one came before the window took clicks),
            // until its console reads live.
            QVERIFY2(waitUntil([&] {
                if (const auto now = reader.waitFor(pid, card, 0))
                    ScreenReader::click(*now, 2);
                return reader.waitFor(pid, liveLine, 5000).has_value();
            }, 40000), qPrintable(whatShows(reader, pid)));

            {
                // The program's threads beside three busy loops a core.
                pinTo(pid, cores);
                const BusyLoops load(6, cores);
                // The loops take the cores from the program's threads before the display goes.
                QTest::qWait(300);
                server.kill();
                server.waitForFinished();
                QVERIFY2(ProgramRig::waitForEnd(*program), "the program did not end without its display");
            }
            const QByteArray errors = program->readAllStandardError();
            QVERIFY2(program->exitStatus() == QProcess::NormalExit, errors.constData());
            QCOMPARE(program->exitCode(), 1);
            // Told once, by its own words.
            QVERIFY2(errors.count("Zorv: ends at once with exit code 1, as its display went away") == 1,
                     errors.constData());
            QVERIFY2(!errors.contains("Zorv: ended by a call to exit()") && !errors.contains("Zorv: ends by a fault"),
                     errors.constData());
            QFile journal(rig.diagnostics() + QStringLiteral("/video.jsonl"));
            QVERIFY(journal.open(QIODevice::ReadOnly));
            QCOMPARE(journal.readAll().count("\"event\":\"end_display_lost\""), run);
            const QStringList outcomes = crashOutcomesIn(rig.diagnostics());
            QVERIFY2(outcomes.count(QStringLiteral("display_lost")) == run && outcomes.size() == run,
                     qPrintable(outcomes.join(u' ')));
        }
    }
};

QTEST_MAIN(DisplayGoesInTheProgramTest)
#include "tst_display_goes_in_the_program.moc"
