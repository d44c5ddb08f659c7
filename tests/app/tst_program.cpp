// test-needs: keyring display
#include "core/store/wall_window.h"
#include "platform/file_lock.h"
#include "platform/tray_host.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Every object start-up builds, in its order.
const QStringList builtInOrder{
    "application",       "single-instance guard", "profile lock",       "diagnostics folder",
    "downloads folder",  "crash records",          "video diagnostics journal", "end roads",
    "about model",
    "wall view",         "profile notice texts",   "settings",           "look",
    "auto-start",        "settings view",          "network access",     "updates",
    "updates view",      "QML engine",
    "root component",    "session view",           "tray icon",          "tray keeper",
    "wall pace",         "secret store",           "sign-in pacing file", "app lock",
    "own wall",          "hand-over at quit",      "own actions view",   "own kvms view",
    "incidents",
    "alerts view",       "quick access",           "server session",     "window makers",
    "stay awake",        "wall windows",        "memory given back"};

QStringList withWord(const QStringList& trail, const QString& word)
{
    QStringList named;
    for (const QString& line : trail)
        if (line.startsWith(word + u' '))
            named.append(line.mid(word.size() + 1));
    return named;
}

// What the teardown of a whole run ends, in its order.
QStringList endedInReverse()
{
    QStringList reverse;
    for (auto name = builtInOrder.crbegin(); name != builtInOrder.crend(); ++name)
        if (*name != QStringLiteral("application") && *name != QStringLiteral("crash records"))
            reverse.append(*name);
    reverse << QStringLiteral("application") << QStringLiteral("crash records");
    return reverse;
}

QStringList recordsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.crash.txt")}, QDir::Files);
}

// The value of a record's line "word=value".
QString lineOf(const QString& path, const QByteArray& word)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(QByteArray(word + '=')))
            return QString::fromLatin1(line.mid(word.size() + 1));
    return {};
}

QString outcomeOf(const QString& path) { return lineOf(path, "outcome"); }

// The events of the run's video diagnostics journal, each its name and values, in order.
QList<std::pair<QString, QJsonObject>> journalOf(const ProgramRig& rig)
{
    QFile file(rig.diagnostics() + QStringLiteral("/video.jsonl"));
    file.open(QIODevice::ReadOnly);
    QList<std::pair<QString, QJsonObject>> events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!event.isEmpty())
            events.append({event.value(QStringLiteral("event")).toString(), event.value(QStringLiteral("values")).toObject()});
    }
    return events;
}

// The names of the journal's events that tell how the run ended, in order.
QStringList endEventsOf(const ProgramRig& rig)
{
    QStringList names;
    for (const auto& [name, values] : journalOf(rig))
        if (name.startsWith(QStringLiteral("quit_")) || name.startsWith(QStringLiteral("end_"))
            || name == QStringLiteral("application_end"))
            names.append(name);
    return names;
}

// This test's own name as the system keeps it, as the program names the sender of a signal.
QString ownProcessName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    comm.open(QIODevice::ReadOnly);
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itShowsItsWindowAndEndsInReverse()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        rig.holdDevices(ProgramRig::devices(3));
        const auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        const QImage picture = ProgramRig::grab(*window);
        QCOMPARE(picture.size(), QSize(1280, 800));
        // Under the three cards lies the window's ground, in the dark look of a first start.
        QCOMPARE(QColor(picture.pixel(640, 700)), QColor(0x08, 0x0b, 0x11));

        // While it runs, its record says the run has not ended.
        const QStringList running = recordsIn(rig.diagnostics());
        QCOMPARE(running.size(), 1);
        QCOMPARE(outcomeOf(rig.diagnostics() + u'/' + running.first()), QStringLiteral("unfinished_session"));
        // It names the version the program's identity holds, as its About, package and feed do.
        QCOMPARE(lineOf(rig.diagnostics() + u'/' + running.first(), "version"), QStringLiteral("0.2.0"));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
        QVERIFY(recordsIn(rig.diagnostics()).isEmpty()); // a clean end leaves none

        errors += program->readAllStandardError();
        const QStringList trail = ProgramRig::trailOf(errors);
        const QStringList built = withWord(trail, QStringLiteral("built"));
        QCOMPARE(built, builtInOrder);
        QCOMPARE(withWord(trail, QStringLiteral("ended")), endedInReverse());

        // Closed by its window's close button, it says so, and that it ended whole.
        const QString said = QString::fromUtf8(errors);
        QVERIFY2(said.contains(QStringLiteral("Zorv: quits, as its last window was closed (by its close button or the "
                                              "window manager).\n")),
                 qUtf8Printable(said));
        QVERIFY2(said.contains(QStringLiteral("Zorv: ended whole, with exit code 0.\n")), qUtf8Printable(said));
        QCOMPARE(endEventsOf(rig), (QStringList{"quit_by_last_window", "application_end"}));
    }

    // The tray menu's Quit, as a person picks it: the icon's menu opened with the right button
    // in a tray host, its last entry taken with the keys. The run says it was that.
    void theTraysQuitIsTold()
    {
        QProcess trayer;
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
        QVERIFY(trayer.waitForStarted());
        QVERIFY(person::waitUntil([] { return zorv::platform::TrayHost::available(); }, 10000));
        ProgramRig rig;
        const auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        // With no window manager the wall window lies over the tray host's strip: it moves down.
        person::xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), *window, QStringLiteral("0"),
                         QStringLiteral("300")});
        // The icon is the process's small window in the tray host.
        QString icon;
        QVERIFY(person::waitUntil([&] {
            const QStringList all = person::xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(program->processId())})
                                        .split(u'\n', Qt::SkipEmptyParts);
            const QStringList wide = ProgramRig::waitForWindows(program->processId(), all.size(), 0);
            for (const QString& window : all)
                if (!wide.contains(window))
                    icon = window;
            return !icon.isEmpty();
        }, 10000));
        person::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), icon,
                         QStringLiteral("4"), QStringLiteral("4")});
        person::xdotool({QStringLiteral("click"), QStringLiteral("3")});
        // The menu is a window of its own; its last entry is Quit.
        QVERIFY(person::waitUntil([&] { return ProgramRig::waitForWindows(program->processId(), 2, 0).size() == 2; },
                                  10000));
        person::press(QStringLiteral("Up"));
        person::press(QStringLiteral("Return"));
        const std::optional<int> code = ProgramRig::waitForEnd(*program);
        trayer.terminate();
        trayer.waitForFinished(5000);
        QCOMPARE(code.value_or(-2), 0);
        const QString said = QString::fromUtf8(errors + program->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Zorv: quits, asked by the tray menu's Quit.\n")), qUtf8Printable(said));
        QVERIFY2(said.contains(QStringLiteral("Zorv: ended whole, with exit code 0.\n")), qUtf8Printable(said));
        QCOMPARE(endEventsOf(rig), (QStringList{"quit_by_tray", "application_end"}));
    }

    // A logout, a service manager's stop or kill ends the run through the same quit as the
    // tray's: the teardown runs in full and the run's record goes.
    void anEndSignalQuitsAsTheTrayDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void anEndSignalQuitsAsTheTrayDoes()
    {
        QFETCH(int, signal);
        ProgramRig rig;
        rig.holdDevices(ProgramRig::devices(2));
        const auto program = rig.start();
        QVERIFY(ProgramRig::waitForWindow(program->processId()));
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        QCOMPARE(recordsIn(rig.diagnostics()).size(), 1);

        ::kill(pid_t(program->processId()), signal);
        QCOMPARE(ProgramRig::waitForEnd(*program), 0);
        QVERIFY(recordsIn(rig.diagnostics()).isEmpty());
        errors += program->readAllStandardError();
        const QStringList trail = ProgramRig::trailOf(errors);
        QCOMPARE(withWord(trail, QStringLiteral("ended")), endedInReverse());

        // It says which signal asked, and who sent it, in its log and its journal.
        const QString said = QString::fromUtf8(errors);
        const QString asked = QStringLiteral("Zorv: quits, asked by SIG%1 from process %2 (%3) of user %4.\n")
                                  .arg(QLatin1String(sigabbrev_np(signal)))
                                  .arg(::getpid())
                                  .arg(ownProcessName())
                                  .arg(::getuid());
        QVERIFY2(said.contains(asked), qUtf8Printable(said));
        QVERIFY2(said.indexOf(QStringLiteral("Zorv: ended whole, with exit code 0.\n")) > said.indexOf(asked),
                 qUtf8Printable(said));
        QCOMPARE(endEventsOf(rig), (QStringList{"quit_by_signal", "application_end"}));
        for (const auto& [name, values] : journalOf(rig))
            if (name == QStringLiteral("quit_by_signal")) {
                QCOMPARE(values.value(QStringLiteral("signal")).toInt(), signal);
                QCOMPARE(values.value(QStringLiteral("sender")).toInteger(), qint64(::getpid()));
                QCOMPARE(values.value(QStringLiteral("sender_user")).toInteger(), qint64(::getuid()));
            } else if (name == QStringLiteral("application_end")) {
                QCOMPARE(values.value(QStringLiteral("quit")).toInt(), 1);
            }
    }

    // A signal that comes while the program starts, long before its loop runs, quits it as one
    // that comes later does: the start goes on to its loop, which ends at once, in full.
    void anEndSignalWhileStartingQuitsToo_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("the application made") << "built application";
        QTest::newRow("the settings read") << "built settings";
        QTest::newRow("the windows made") << "built wall windows";
    }
    void anEndSignalWhileStartingQuitsToo()
    {
        QFETCH(QString, step);
        ProgramRig rig;
        const auto program = rig.start();
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, step));
        ::kill(pid_t(program->processId()), SIGTERM);
        QCOMPARE(ProgramRig::waitForEnd(*program), 0);
        QVERIFY(recordsIn(rig.diagnostics()).isEmpty());
        errors += program->readAllStandardError();
        const QStringList trail = ProgramRig::trailOf(errors);
        QCOMPARE(withWord(trail, QStringLiteral("ended")), endedInReverse());
        // The signal that came before anything could tell it is told with its sender all the same.
        const QString said = QString::fromUtf8(errors);
        QVERIFY2(said.contains(QStringLiteral("Zorv: quits, asked by SIGTERM from process %1 (").arg(::getpid())),
                 qUtf8Printable(said));
        QVERIFY2(said.contains(QStringLiteral("Zorv: ended whole, with exit code 0.\n")), qUtf8Printable(said));
    }

    // Asked twice, the program ends at once by the second signal, leaving its record.
    void aSecondEndSignalEndsAtOnce()
    {
        ProgramRig rig;
        const auto program = rig.start();
        QVERIFY(ProgramRig::waitForWindow(program->processId()));
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));

        // Both wait while the program is stopped, so the second comes before the first's quit
        // could have ended anything.
        const pid_t pid = pid_t(program->processId());
        ::kill(pid, SIGSTOP);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGINT);
        ::kill(pid, SIGCONT);
        QCOMPARE(ProgramRig::waitForEnd(*program), -1);
        // Its record and its last line say it was asked again, and by which signal: the system
        // hands the two waiting signals over in an order of its own.
        const QStringList left = recordsIn(rig.diagnostics());
        QCOMPARE(left.size(), 1);
        QCOMPARE(outcomeOf(rig.diagnostics() + u'/' + left.first()), QStringLiteral("end_signal"));
        const int second = lineOf(rig.diagnostics() + u'/' + left.first(), "exception").toInt(nullptr, 0);
        QVERIFY2(second == SIGINT || second == SIGTERM, qPrintable(QString::number(second)));
        const QString said = QString::fromUtf8(errors + program->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Zorv: asked again to end, by SIG%1: it ends at once.\n")
                                   .arg(QLatin1String(sigabbrev_np(second)))),
                 qUtf8Printable(said));
    }

    // Every window of the running copy comes to the front, the first one on top.
    void aSecondStartShowsEveryWindowAndEnds()
    {
        ProgramRig rig;
        rig.change([](zorv::core::SettingsValues& values) {
            zorv::core::WallWindow left;
            left.place = zorv::core::WallWindow::Place{20, 20, 700, 500, false, false};
            zorv::core::WallWindow right;
            right.place = zorv::core::WallWindow::Place{760, 20, 700, 500, false, false};
            values.windows = {left, right};
        });
        const auto first = rig.start();
        const QStringList windows = ProgramRig::waitForWindows(first->processId(), 2);
        QCOMPARE(windows.size(), 2);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*first, errors, QStringLiteral("drawn wall window")));

        // Another window lies over both when the second copy starts.
        QWindow other;
        other.setGeometry(0, 0, 1600, 700);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QString over = QString::number(other.winId());
        auto above = [&](const QString& window) {
            const QStringList stack = ProgramRig::stacking();
            return stack.indexOf(window) > stack.indexOf(over);
        };
        QVERIFY(!above(windows[0]) && !above(windows[1]));

        const auto second = rig.start();
        QCOMPARE(ProgramRig::waitForEnd(*second), 0);
        const QStringList secondTrail = ProgramRig::trailOf(second->readAllStandardError());
        QVERIFY(!secondTrail.contains(QStringLiteral("built profile lock")));
        QTRY_VERIFY_WITH_TIMEOUT(above(windows[0]) && above(windows[1]), 10000);
        const QStringList stack = ProgramRig::stacking();
        QVERIFY(stack.indexOf(windows[0]) > stack.indexOf(windows[1]));

        // One close, which the X server took before the rig went on, closes that window alone.
        ProgramRig::close(windows[1]);
        QTRY_COMPARE_WITH_TIMEOUT(ProgramRig::waitForWindows(first->processId(), 2, 0).size(), 1, 20000);
        QCOMPARE(ProgramRig::quit(*first, windows[0]), 0);
        // The second start, which ended before it had a journal, is told in the first's.
        QStringList told;
        for (const auto& [name, values] : journalOf(rig))
            if (name == QStringLiteral("second_start_shown") || name.startsWith(QStringLiteral("quit_")))
                told.append(name);
        QCOMPARE(told, (QStringList{"second_start_shown", "quit_by_last_window"}));
    }

    // Settings that could not be read are put aside, and the first window says so.
    void unreadableSettingsAreToldInTheWindow()
    {
        ProgramRig rig;
        QDir().mkpath(QFileInfo(rig.settingsPath()).absolutePath());
        QFile file(rig.settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not what settings are");
        file.close();
        rig.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        const auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        ScreenReader reader;
        QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        const QRegularExpression told(QStringLiteral("^What this program remembered could not be read, so it starts "
                                                     "as new\\. The file is kept, beside the new one, as "));
        QVERIFY2(reader.waitFor(program->processId(), told), qPrintable(reader.trouble()));
        QVERIFY(QFile::exists(QFileInfo(rig.settingsPath()).absolutePath() + QStringLiteral("/settings.unreadable.json")));
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    void aStartThatStopsShowsWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastBuilt");
        // Another copy in another session holds the profile: information, exit code 0.
        QTest::newRow("profile held") << "profile" << 0 << "profile lock";
        // A link of the user's own below the cache root no longer stops the start: the program
        // keeps its reports where it leads (tst_cache_journal_in_the_program).
    }

    void aStartThatStopsShowsWhy()
    {
        QFETCH(QString, how);
        QFETCH(int, code);
        QFETCH(QString, lastBuilt);
        ProgramRig rig;
        std::unique_ptr<zorv::platform::FileLock> held;
        if (how == QStringLiteral("profile")) {
            QDir().mkpath(QFileInfo(rig.settingsPath()).absolutePath());
            held = std::make_unique<zorv::platform::FileLock>(rig.settingsPath() + QStringLiteral(".running"));
            QCOMPARE(held->outcome(), zorv::platform::FileLock::Outcome::Held);
        }
        const auto program = rig.start();
        const auto box = ProgramRig::waitForWindow(program->processId());
        QVERIFY(box);
        QCOMPARE(ProgramRig::grab(*box).size().width() < 1280, true); // the message, not a wall window
        QCOMPARE(ProgramRig::quit(*program, *box), code);
        const QStringList built = withWord(ProgramRig::trailOf(program->readAllStandardError()), QStringLiteral("built"));
        QVERIFY2(!built.isEmpty() && built.last() == lastBuilt, qPrintable(built.join(u',')));
    }

    void aHomeReachedThroughALinkStarts()
    {
        ProgramRig rig;
        const QString linked = rig.home() + QStringLiteral("-linked");
        QVERIFY(QFile::link(rig.home(), linked));
        rig.environment.insert(QStringLiteral("HOME"), linked);
        rig.environment.insert(QStringLiteral("XDG_CACHE_HOME"), linked + QStringLiteral("/.cache"));
        const auto program = rig.start();
        const auto window = ProgramRig::waitForWindow(program->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window")));
        QCOMPARE(recordsIn(rig.home() + QStringLiteral("/.cache/zorv/Diagnostics")).size(), 1);
        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }

    void aKilledRunLeavesItsRecord()
    {
        ProgramRig rig;
        const auto program = rig.start();
        QVERIFY(ProgramRig::waitForWindow(program->processId()));
        ::kill(pid_t(program->processId()), SIGKILL);
        QCOMPARE(ProgramRig::waitForEnd(*program), -1);
        const QStringList left = recordsIn(rig.diagnostics());
        QCOMPARE(left.size(), 1);
        QCOMPARE(outcomeOf(rig.diagnostics() + u'/' + left.first()), QStringLiteral("unfinished_session"));

        // The next start keeps it, beside its own record, and removes only its own at the end.
        const auto next = rig.start();
        const auto window = ProgramRig::waitForWindow(next->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*next, errors, QStringLiteral("drawn wall window")));
        QCOMPARE(recordsIn(rig.diagnostics()).size(), 2);
        QCOMPARE(ProgramRig::quit(*next, *window), 0);
        QCOMPARE(recordsIn(rig.diagnostics()), left);
    }
};

QTEST_MAIN(ProgramTest)
#include "tst_program.moc"
