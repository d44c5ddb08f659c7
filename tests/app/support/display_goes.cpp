#include "support/display_goes.h"

#include "support/busy_loops.h"
#include "support/lost_display.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sched.h>
#include <unistd.h>

#include <optional>

using namespace zorv;
using namespace person;

namespace {

// Two processors of those the test may run on, as taskset names them ("0,1"): a pair picked by
// the test's process id, so that tests running side by side mostly load pairs of their own.
QString twoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QStringList cores;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &allowed))
                cores.append(QString::number(core));
    const int pair = cores.size() >= 4 ? int(::getpid()) % int(cores.size() / 2) : 0;
    return cores.mid(2 * pair, 2).join(u',');
}

// Moves the process's every thread to those cores.
void pinTo(qint64 pid, const QString& cores)
{
    QProcess taskset;
    taskset.setStandardOutputFile(QProcess::nullDevice());
    taskset.start(QStringLiteral("taskset"),
                  {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"), cores, QString::number(pid)});
    taskset.waitForFinished();
}

} // namespace

void enlargedConsoleEndsWholeAsTheDisplayGoes(const core::OwnKvm& machine, const QString& password,
                                             const QString& drawing, int runs)
{
    const QRegularExpression card(QStringLiteral("\\. Press Enter to enlarge\\.$"));
    const QRegularExpression liveLine(QStringLiteral("^Live \u00B7 "));
    const QString cores = twoCores();
    ProgramRig rig;
    rig.environment.insert(QStringLiteral("ZORV_RENDERER"), drawing);
    QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
    rig.holdDevices({machine});
    if (!password.isEmpty())
        QVERIFY(ProgramRig::holdPassword(machine, password));
    const QByteArray testsDisplay = qgetenv("DISPLAY");
    const auto backToTheTestsDisplay = qScopeGuard([&] { qputenv("DISPLAY", testsDisplay); });
    for (int run = 1; run <= runs; ++run) {
        QProcess server;
        const auto display = startOwnDisplay(server);
        QVERIFY2(display, "the test's own X server did not start");
        // The program's screen is the one the hand reaches.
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
            // The program's threads beside three busy loops a core, which take the cores from
            // them before the display goes.
            pinTo(pid, cores);
            const BusyLoops load(6, cores);
            QTest::qWait(300);
            server.kill();
            QVERIFY(server.waitForFinished());
            // They hold the cores for the end's first second, in which the threads race; the
            // rest of its time the program gives back its memory.
            program->waitForFinished(1000);
        }
        const std::optional<int> ended = ProgramRig::waitForEnd(*program);
        const QByteArray errors = program->readAllStandardError();
        QVERIFY2(ended, qPrintable(QStringLiteral("the program did not end without its display: ")
                                   + QString::fromUtf8(errors)));
        QVERIFY2(program->exitStatus() == QProcess::NormalExit, errors.constData());
        QCOMPARE(program->exitCode(), 1);
        // Told once, by its own words.
        QVERIFY2(errors.count("Zorv: ends at once with exit code 1, as its display went away") == 1, errors.constData());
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
