// test-needs: keyring display
#include "platform/file_lock.h"
#include "support/program_rig.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <csignal>

namespace {

// Every object start-up builds, in its order.
const QStringList builtInOrder{
    "application",       "single-instance guard", "profile lock",       "diagnostics folder",
    "downloads folder",  "crash records",          "video diagnostics journal", "about model",
    "wall view",         "profile notice texts",   "settings",           "look",
    "auto-start",        "settings view",          "network access",     "QML engine",
    "root component",    "session view",           "tray icon",          "tray keeper",
    "wall pace",         "secret store",           "sign-in pacing file", "app lock",
    "own wall",          "hand-over at quit",      "own actions view",   "own kvms view",
    "incidents",
    "alerts view",       "quick access",           "server session",     "window makers",
    "stay awake",        "wall windows"};

QStringList withWord(const QStringList& trail, const QString& word)
{
    QStringList named;
    for (const QString& line : trail)
        if (line.startsWith(word + u' '))
            named.append(line.mid(word.size() + 1));
    return named;
}

QStringList recordsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.crash.txt")}, QDir::Files);
}

QString outcomeOf(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("outcome="))
            return QString::fromLatin1(line.mid(8));
    return {};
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

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
        QVERIFY(recordsIn(rig.diagnostics()).isEmpty()); // a clean end leaves none

        const QStringList trail = ProgramRig::trailOf(errors + program->readAllStandardError());
        const QStringList built = withWord(trail, QStringLiteral("built"));
        QCOMPARE(built, builtInOrder);
        QStringList reverse;
        for (auto name = builtInOrder.crbegin(); name != builtInOrder.crend(); ++name)
            if (*name != QStringLiteral("application") && *name != QStringLiteral("crash records"))
                reverse.append(*name);
        reverse << QStringLiteral("application") << QStringLiteral("crash records");
        QCOMPARE(withWord(trail, QStringLiteral("ended")), reverse);
    }

    void aSecondStartShowsTheFirstAndEnds()
    {
        ProgramRig rig;
        const auto first = rig.start();
        const auto window = ProgramRig::waitForWindow(first->processId());
        QVERIFY(window);
        QByteArray errors;
        QVERIFY(ProgramRig::waitForTrail(*first, errors, QStringLiteral("drawn wall window")));

        // Another window lies over it when the second copy starts.
        QWindow other;
        other.resize(200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QString over = QString::number(other.winId());
        QVERIFY(ProgramRig::stacking().indexOf(over) > ProgramRig::stacking().indexOf(*window));

        const auto second = rig.start();
        QCOMPARE(ProgramRig::waitForEnd(*second), 0);
        const QStringList secondTrail = ProgramRig::trailOf(second->readAllStandardError());
        QVERIFY(!secondTrail.contains(QStringLiteral("built profile lock")));
        QTRY_VERIFY_WITH_TIMEOUT(ProgramRig::stacking().indexOf(*window) > ProgramRig::stacking().indexOf(over), 10000);

        QCOMPARE(ProgramRig::quit(*first, *window), 0);
    }

    void aStartThatStopsShowsWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastBuilt");
        // Another copy in another session holds the profile: information, exit code 0.
        QTest::newRow("profile held") << "profile" << 0 << "profile lock";
        QTest::newRow("link below the cache root") << "cache link" << 1 << "profile lock";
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
        } else {
            QDir().mkpath(rig.home() + QStringLiteral("/elsewhere/Diagnostics"));
            QVERIFY(QFile::link(rig.home() + QStringLiteral("/elsewhere"), rig.cacheHome() + QStringLiteral("/zorv")));
        }
        const auto program = rig.start();
        const auto box = ProgramRig::waitForWindow(program->processId());
        QVERIFY(box);
        QCOMPARE(ProgramRig::grab(*box).size().width() < 1280, true); // the message, not a wall window
        QCOMPARE(ProgramRig::quit(*program, *box), code);
        const QStringList built = withWord(ProgramRig::trailOf(program->readAllStandardError()), QStringLiteral("built"));
        QVERIFY2(!built.isEmpty() && built.last() == lastBuilt, qPrintable(built.join(u',')));
        QVERIFY(recordsIn(rig.home() + QStringLiteral("/elsewhere/Diagnostics")).isEmpty());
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
