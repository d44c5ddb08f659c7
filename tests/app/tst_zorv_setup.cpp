// The setup program, run as the updater runs it: a new install with its launcher, an update that
// asks the running copy to close (it agrees, it refuses, none runs), waits for its end, swaps the
// files and starts the new program with "--after-update"; a copy that holds the program's mark
// but does not listen (still starting, or ending) is waited for, never installed under; a
// damaged package or a file that cannot go in changes nothing and says so in the log's result line.
#include "core/updates/setup_marks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

void write(const QString& path, const QByteArray& bytes, bool runnable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (runnable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program of a version: it writes down how it was started.
QByteArray program(const QByteArray& version)
{
    return "#!/bin/sh\n# " + version + "\necho \"$@\" > \"$(dirname \"$0\")/started\"\n";
}

// A copy that listens where the program hears quit requests and answers as told; it ends
// after agreeing.
const char* const listener = R"(
import os, socket, sys
path, answer = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
if os.path.exists(path): os.remove(path)
server.bind(path); server.listen(1)
print("listening", flush=True)
connection, _ = server.accept()
connection.recv(64)
connection.sendall((answer + "\n").encode())
connection.close()
if answer != "1": connection, _ = server.accept()
)";

// A copy that holds the program's mark and does not listen yet: told a line, it begins to listen
// and answers as told ("starting"), or ends ("ending"); or one that listens, hangs up on the first
// request unanswered, stops listening and ends when told a line ("hangs up").
const char* const holder = R"(
import fcntl, os, socket, sys
path, mark, answer, way = sys.argv[1:5]
held = open(mark, "a")
fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
def listen():
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if os.path.exists(path): os.remove(path)
    server.bind(path); server.listen(1)
    return server
if way == "hangs up":
    server = listen()
    print("holding", flush=True)
    connection, _ = server.accept()
    connection.close(); server.close(); os.remove(path)
    sys.stdin.readline()
    sys.exit(0)
print("holding", flush=True)
sys.stdin.readline()
if way == "ending": sys.exit(0)
server = listen()
connection, _ = server.accept()
connection.recv(64)
connection.sendall((answer + "\n").encode())
connection.close()
)";

} // namespace

class ZorvSetupTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString runtime;

    // A "setup" tarball of that version; `extra` adds one more file.
    QString package(const QByteArray& version, const QString& extra = {})
    {
        const QString content = work.filePath(u"content-"_qs + QString::fromLatin1(version));
        QDir(content).removeRecursively();
        write(content + u"/zorv"_qs, program(version), true);
        write(content + u"/zorv-devozid.installed"_qs, "setup\n");
        write(content + u"/zorv.svg"_qs, "<svg/>");
        if (!extra.isEmpty())
            write(content + u'/' + extra, "more");
        const QString tarball = work.filePath(u"zorv-"_qs + QString::fromLatin1(version) + u"-setup.tar.gz"_qs);
        QFile::remove(tarball);
        QProcess tar;
        tar.start(u"tar"_qs, {u"-czf"_qs, tarball, u"-C"_qs, content, u"."_qs});
        if (!tar.waitForFinished(20000) || tar.exitCode() != 0)
            return {};
        return tarball;
    }

    int setup(const QStringList& arguments)
    {
        QProcess run;
        run.start(QStringLiteral(ZORV_SETUP_PROGRAM), arguments);
        if (!run.waitForFinished(40000))
            return -1;
        return run.exitCode();
    }

private Q_SLOTS:
    void initTestCase() { runtime = zorv::core::runtimeFolder(); }

    void aNewInstallHasItsLauncher()
    {
        const QString folder = work.filePath(u"installed"_qs);
        const QString log = work.filePath(u"install.log"_qs);
        QCOMPARE(setup({u"--dir"_qs, folder, u"--log"_qs, log, package("0.2.0")}), 0);
        QVERIFY(read(folder + u"/zorv"_qs).contains("# 0.2.0"));
        QCOMPARE(read(folder + u"/zorv-devozid.installed"_qs), QByteArray("setup\n"));
        QCOMPARE(QFileInfo(QDir::homePath() + u"/.local/bin/zorv"_qs).symLinkTarget(), folder + u"/zorv"_qs);
        QVERIFY(read(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications/zorv.desktop"_qs).contains(QByteArray(QByteArray("Exec=\"") + folder.toUtf8())));
        QVERIFY(read(log).contains("Zorv-RESULT: 0 installed"));
        QVERIFY(!QFileInfo::exists(folder + u"/started"_qs));
    }

    void anUpdateAsksTheRunningCopyFirst_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("said");
        QTest::newRow("none runs") << "" << 0 << "Zorv-RESULT: 0 installed";
        QTest::newRow("it agrees") << "1" << 0 << "Zorv-RESULT: 0 installed";
        QTest::newRow("it refuses") << "1 \"Edit KVM\" has changes that are not saved."
                                    << 105 << "Zorv-RESULT: 105 Zorv could not close: \"Edit KVM\" has changes that are not saved.";
        QTest::newRow("too late") << "1* The request came too late." << 105
                                  << "Zorv-RESULT: 105 Zorv could not close: The request came too late.";
    }
    void anUpdateAsksTheRunningCopyFirst()
    {
        QFETCH(QString, running);
        QFETCH(int, result);
        QFETCH(QString, said);
        static int round = 0;
        const QString folder = work.filePath(u"updated-"_qs + QString::number(++round));
        QDir(folder).removeRecursively();
        QCOMPARE(setup({u"--dir"_qs, folder, package("0.2.0")}), 0);
        QProcess copy;
        if (!running.isEmpty()) {
            copy.start(u"python3"_qs, {u"-c"_qs, QString::fromLatin1(listener), zorv::core::quitSocketPath(runtime), running});
            QVERIFY(copy.waitForReadyRead(10000));
        }
        const QString log = work.filePath(u"update.log"_qs);
        QFile::remove(log);
        QCOMPARE(setup({u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, u"--log"_qs, log, u"--version"_qs,
                        u"0.3.0"_qs, package("0.3.0")}),
                 result);
        QVERIFY2(read(log).contains(said.toUtf8()), read(log).constData());
        QCOMPARE(read(folder + u"/zorv"_qs).contains("# 0.3.0"), result == 0);
        QVERIFY(!QFileInfo::exists(folder + u"/zorv-devozid.update-unfinished"_qs));
        QVERIFY(QDir(folder).entryList({u"*.old-update"_qs}).isEmpty());
        if (result == 0)
            QTRY_COMPARE_WITH_TIMEOUT(read(folder + u"/started"_qs), QByteArray("--after-update\n"), 10000);
        copy.kill();
        copy.waitForFinished();
        QFile::remove(zorv::core::quitSocketPath(runtime));
    }

    void aCopyStartingOrEndingIsWaitedFor_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("told");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("said");
        QTest::newRow("starting, then it agrees") << "starting" << true << 0 << "Zorv agreed to close";
        QTest::newRow("ending without listening") << "ending" << true << 0 << "Zorv-RESULT: 0 installed";
        QTest::newRow("ending, it hangs up unanswered") << "hangs up" << true << 0 << "Zorv-RESULT: 0 installed";
        QTest::newRow("it never listens") << "starting" << false << 105
            << "Zorv-RESULT: 105 Zorv runs but never answered the request to close: it was still starting or ending";
    }
    void aCopyStartingOrEndingIsWaitedFor()
    {
        QFETCH(QString, way);
        QFETCH(bool, told);
        QFETCH(int, result);
        QFETCH(QString, said);
        static int round = 0;
        const QString folder = work.filePath(u"waited-"_qs + QString::number(++round));
        QCOMPARE(setup({u"--dir"_qs, folder, package("0.2.0")}), 0);
        QProcess copy;
        copy.start(u"python3"_qs, {u"-c"_qs, QString::fromLatin1(holder), zorv::core::quitSocketPath(runtime),
                                   zorv::core::programMarkPath(runtime), u"1"_qs, way});
        QVERIFY(copy.waitForReadyRead(10000));
        const QString log = work.filePath(u"waited.log"_qs);
        QFile::remove(log);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A copy that never listens is given up on after a second, not a minute.
        environment.insert(u"ZORV_SETUP_START_WAIT_MS"_qs, told ? u"30000"_qs : u"1000"_qs);
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral(ZORV_SETUP_PROGRAM), {u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, u"--log"_qs,
                                                      log, package("0.3.0")});
        // It waits, and installs nothing while it does.
        QTRY_VERIFY2_WITH_TIMEOUT(read(log).contains("waiting for its answer or its end"), read(log).constData(), 20000);
        QVERIFY(read(folder + u"/zorv"_qs).contains("# 0.2.0"));
        if (told) {
            copy.write("go on\n");
            QVERIFY(copy.waitForBytesWritten(10000));
        }
        QVERIFY(run.waitForFinished(40000));
        QCOMPARE(run.exitCode(), result);
        QVERIFY2(read(log).contains(said.toUtf8()), read(log).constData());
        QCOMPARE(read(folder + u"/zorv"_qs).contains("# 0.3.0"), result == 0);
        copy.kill();
        copy.waitForFinished();
        QFile::remove(zorv::core::quitSocketPath(runtime));
    }

    void aFailedUpdateChangesNothing_data()
    {
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("said");
        QTest::newRow("a damaged package") << "damaged" << "Zorv-RESULT: 7 nothing was changed: the package could not be unpacked";
        QTest::newRow("a file that cannot go in") << "blocked" << "Zorv-RESULT: 7 nothing was changed: share/more could not be copied in";
        QTest::newRow("a folder Zorv Setup did not install") << "unmarked"
            << "Zorv-RESULT: 7 nothing was changed: ";
    }
    void aFailedUpdateChangesNothing()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, said);
        const QString folder = work.filePath(u"kept-"_qs + spoil);
        QCOMPARE(setup({u"--dir"_qs, folder, package("0.2.0")}), 0);
        QString tarball = package("0.3.0", u"share/more"_qs);
        if (spoil == u"damaged")
            write(tarball, "not a tarball");
        if (spoil == u"blocked")
            write(folder + u"/share"_qs, "a file where a folder must go");
        if (spoil == u"unmarked")
            QFile::remove(folder + u"/zorv-devozid.installed"_qs);
        const QString log = work.filePath(u"failed.log"_qs);
        QFile::remove(log);
        QCOMPARE(setup({u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, u"--log"_qs, log, tarball}), 7);
        QVERIFY2(read(log).contains(said.toUtf8()), read(log).constData());
        QVERIFY(read(folder + u"/zorv"_qs).contains("# 0.2.0"));
        QVERIFY(!QFileInfo::exists(folder + u"/zorv-devozid.update-unfinished"_qs));
        QVERIFY(QDir(folder).entryList({u"*.old-update"_qs}).isEmpty());
        QVERIFY(!QFileInfo::exists(folder + u"/started"_qs));
    }
};

QTEST_GUILESS_MAIN(ZorvSetupTest)
#include "tst_zorv_setup.moc"
