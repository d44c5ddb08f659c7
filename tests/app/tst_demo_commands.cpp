// The commands a new user runs first, as they behave in a copy of the tree: `make` configures a
// build folder copied with the tree anew for the copy, rather than building the other copy's
// sources into it with a CMake error; the demo waits for each fake's port without a word
// while the fake's file is still to come, and what the program says as it ends reaches the
// terminal after a Ctrl+C.
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Ran {
    int code = -1;
    QString out;
    QString errors;
};

Ran run(const QString& program, const QStringList& arguments, int ms)
{
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished();
        ran.errors = QStringLiteral("(still running after %1 ms)").arg(ms);
        return ran;
    }
    ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.errors += QString::fromUtf8(process.readAllStandardError());
    return ran;
}

} // namespace

class DemoCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCopiedBuildFolderIsConfiguredAnew()
    {
        QTemporaryDir copy;
        const QString build = copy.filePath(QStringLiteral("build"));
        QVERIFY(QDir().mkpath(build));
        // What a folder copied from another tree holds: its cache and its build file.
        QFile cache(build + QStringLiteral("/CMakeCache.txt"));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write("CMAKE_CACHEFILE_DIR:INTERNAL=/elsewhere/zorv/build\n"
                    "CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere/zorv\n");
        cache.close();
        QFile ninja(build + QStringLiteral("/build.ninja"));
        QVERIFY(ninja.open(QIODevice::WriteOnly));
        ninja.close();

        const Ran made = run(QStringLiteral("make"),
                             {QStringLiteral("-C"), zorv::test::sourcePath(), QStringLiteral("configure"),
                              QStringLiteral("BUILD=") + build},
                             50000);
        const QString said = made.out + made.errors;
        QVERIFY2(made.code == 0, qUtf8Printable(said));
        QVERIFY2(!said.contains(QStringLiteral("CMake Error")), qUtf8Printable(said));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        const QString madeFor = QString::fromUtf8(cache.readAll());
        QVERIFY2(madeFor.contains(QStringLiteral("CMAKE_CACHEFILE_DIR:INTERNAL=") + QDir(build).absolutePath()),
                 qUtf8Printable(madeFor.left(400)));
    }

    // The demo's wait for a fake's port, taken from the demo itself: the file comes a moment
    // after the wait began, as a fake's shell opens it only once it has started.
    void thePortIsWaitedForQuietly()
    {
        QTemporaryDir world;
        const QString file = world.filePath(QStringLiteral("fake.port"));
        const QString script = QStringLiteral("source <(sed -n '/^port_in() {/,/^}/p' \"$0\") && "
                                              "{ (sleep 0.3; echo 4242 >\"$1\") & port_in \"$1\"; }");
        const Ran waited = run(QStringLiteral("bash"),
                               {QStringLiteral("-c"), script, zorv::test::sourcePath(u"/tools/demo"), file}, 20000);
        QCOMPARE(waited.code, 0);
        QCOMPARE(waited.out, QStringLiteral("4242\n"));
        QCOMPARE(waited.errors, QString());
    }

    // Ctrl+C in `make demo` reaches every process of the terminal's foreground group at once:
    // the program's own words as it ends must still get through the demo's filter of its
    // standard error, which drops only Qt's warning. Here a stand-in for the program, in a group
    // of its own, sends its group the interrupt and answers it as the program does; what gets
    // through is read until the filter has ended.
    void theEndWordsGetThroughACtrlC()
    {
        const QString group = QStringLiteral(
            "source <(sed -n '/^without_noise() {/,/^}/p' \"$0\") || exit 3\n"
            "grep -q '2> >(without_noise >&2)$' \"$0\" || exit 4\n"
            "trap : INT\n"
            "{ sh -c 'trap \"echo Failed to set fd limit >&2; echo the program ended >&2; exit 130\" INT; "
            "kill -INT 0; sleep 5'; } 2> >(without_noise >&2)\ntrue\n");
        const Ran ran = run(QStringLiteral("bash"),
                            {QStringLiteral("-c"),
                             QStringLiteral("set -o pipefail; setsid --wait bash -c \"$1\" \"$2\" 2>&1 >/dev/null | cat"),
                             QStringLiteral("demo"), group, zorv::test::sourcePath(u"/tools/demo")},
                            20000);
        QCOMPARE(ran.out, QStringLiteral("the program ended\n"));
        QCOMPARE(ran.code, 0);
    }
};

QTEST_GUILESS_MAIN(DemoCommandsTest)
#include "tst_demo_commands.moc"
