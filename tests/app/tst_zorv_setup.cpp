// The setup program, run as the updater runs it: a new install with its launcher, an update that
// asks the running copy to close (it agrees, it refuses, none runs), waits for its end, swaps the
// files and starts the new program with "--after-update"; a copy that holds the program's mark
// but does not listen (still starting, or ending) is waited for, never installed under; a
// damaged or crafted package, a full disk or a full temporary folder changes nothing, says why in
// the log's result line and starts the closed copy again. A first install leaves a launcher that
// is not ours as it is, and two setups side by side keep each other's unpacked files.
#include "core/updates/setup_marks.h"
#include "platform/file_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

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

// Writes a package of 0.3.0 with a member that leads out of its folder ("climbs"), or with a
// link to a folder outside and a file written through it ("links").
const char* const crafter = R"(
import io, sys, tarfile
way, path, outside = sys.argv[1:4]
with tarfile.open(path, "w:gz") as out:
    def add(name, data):
        member = tarfile.TarInfo(name); member.size = len(data); member.mode = 0o755
        out.addfile(member, io.BytesIO(data))
    add("./zorv", b"#!/bin/sh\n# 0.3.0\n")
    add("./zorv-devozid.installed", b"setup\n")
    if way == "climbs":
        add("./share/../../outside", b"planted")
    else:
        link = tarfile.TarInfo("./share"); link.type = tarfile.SYMTYPE; link.linkname = outside
        out.addfile(link)
        add("./share/outside", b"planted")
)";

// Whether the process is stopped.
bool stopped_(qint64 pid)
{
    const QByteArray stat = read(u"/proc/%1/stat"_qs.arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "T";
}

// A small disk of its own on the folder (a tmpfs of 1 MiB).
bool mount(const QString& folder)
{
    return QProcess::execute(u"mount"_qs, {u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, u"size=1m"_qs, u"tmpfs"_qs, folder}) == 0;
}

// Fills the disk of the folder but for the spare bytes.
void fill(const QString& folder, int spare)
{
    write(folder + u"/spare"_qs, QByteArray(spare, 's'));
    QFile filler(folder + u"/filler"_qs);
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray piece(4096, 'f');
    while (filler.write(piece) == piece.size() && filler.flush()) {
    }
    filler.close();
    QVERIFY(QFile::remove(folder + u"/spare"_qs));
}

// The environment of a setup run for a user whose home is that folder.
QProcessEnvironment homedIn(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_qs, home);
    environment.insert(u"XDG_DATA_HOME"_qs, home + u"/.local/share"_qs);
    return environment;
}

// Lays another file over the path as soon as something first opens the file there: a package
// whose bytes are others from its second opening on, as another hand may make one.
class SwapOnOpen {
public:
    SwapOnOpen(const QString& path, const QString& other)
        : watch(::inotify_init1(IN_CLOEXEC)), stop(::eventfd(0, EFD_CLOEXEC))
    {
        const bool watched = ::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
        thread = std::thread([this, watched, from = QFile::encodeName(other), to = QFile::encodeName(path)] {
            pollfd ends[2] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}};
            if (watched && ::poll(ends, 2, 30000) > 0 && (ends[0].revents & POLLIN))
                swapped = ::rename(from.constData(), to.constData()) == 0;
        });
    }
    ~SwapOnOpen()
    {
        done();
        ::close(watch);
        ::close(stop);
    }
    SwapOnOpen(const SwapOnOpen&) = delete;
    SwapOnOpen& operator=(const SwapOnOpen&) = delete;
    // Stops watching; whether the other file was laid there.
    bool done()
    {
        const quint64 one = 1;
        (void)!::write(stop, &one, sizeof one);
        if (thread.joinable())
            thread.join();
        return swapped;
    }

private:
    int watch;
    int stop;
    bool swapped = false;
    std::thread thread;
};

} // namespace

class ZorvSetupTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString runtime;

    // What each run of the setup program in the current test said and how it ended, told when the
    // test fails: an exit code alone cannot tell the setup's refusal (7) from its end by a signal (7,
    // SIGBUS), nor a refusal from a run the fixture gave no package.
    QStringList runs;

    // The file the tool made (tar, or python writing a crafted tarball), or empty: then the test
    // fails here with the tool's words rather than later, at a setup run that was given no package.
    QString made(QProcess& tool, const QString& file)
    {
        const bool finished = tool.waitForFinished(20000);
        if (finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return file;
        const QString how = tool.error() == QProcess::FailedToStart ? tool.errorString()
            : !finished                                              ? u"it did not end within 20 s"_qs
            : tool.exitStatus() == QProcess::CrashExit               ? u"ended by signal %1"_qs.arg(tool.exitCode())
                                                                     : u"exit %1"_qs.arg(tool.exitCode());
        QTest::qFail(qPrintable(u"%1 could not make %2 (%3): %4"_qs.arg(tool.program(), file, how,
                                                                       QString::fromLocal8Bit(tool.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }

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
        return repack(version);
    }

    // The tarball of the folder the last package() of that version wrote.
    QString repack(const QByteArray& version)
    {
        const QString tarball = work.filePath(u"zorv-"_qs + QString::fromLatin1(version) + u"-setup.tar.gz"_qs);
        QFile::remove(tarball);
        QProcess tar;
        tar.start(u"tar"_qs, {u"-czf"_qs, tarball, u"-C"_qs, work.filePath(u"content-"_qs + QString::fromLatin1(version)), u"."_qs});
        return made(tar, tarball);
    }

    // A package of 0.3.0 with a member that leads out of its folder ("climbs"), or with a link to
    // a folder outside and a file written through it ("links").
    QString crafted(const QString& way)
    {
        const QString tarball = work.filePath(u"crafted-"_qs + way + u".tar.gz"_qs);
        QProcess python;
        python.start(u"python3"_qs, {u"-c"_qs, QString::fromLatin1(crafter), way, tarball, work.path()});
        return made(python, tarball);
    }

    // How a finished run of the setup program ended: its exit code, or 128 and the signal that
    // ended it (never one of its results). What it said, on its error output or in its log, is
    // kept for the failure's message.
    int ended(QProcess& run, const QStringList& arguments)
    {
        const bool killed = run.exitStatus() == QProcess::CrashExit;
        const qsizetype log = arguments.indexOf(u"--log"_qs) + 1;
        runs.append(u"zorv-setup %1: %2\n%3%4"_qs.arg(arguments.join(u' '),
                                                      killed ? u"ended by signal %1"_qs.arg(run.exitCode())
                                                             : u"exit %1"_qs.arg(run.exitCode()),
                                                      QString::fromLocal8Bit(run.readAllStandardError()),
                                                      log > 0 && log < arguments.size() ? QString::fromUtf8(read(arguments.at(log)))
                                                                                        : QString()));
        return killed ? 128 + run.exitCode() : run.exitCode();
    }

    int setup(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral(ZORV_SETUP_PROGRAM), arguments);
        if (!run.waitForFinished(40000)) {
            runs.append(u"zorv-setup %1: still running after 40 s"_qs.arg(arguments.join(u' ')));
            return -1;
        }
        return ended(run, arguments);
    }

private Q_SLOTS:
    void initTestCase() { runtime = zorv::core::runtimeFolder(); }
    void init() { runs.clear(); }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            for (const QString& run : std::as_const(runs))
                qInfo().noquote() << run;
    }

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
        // A reason of the form's 400 characters is told whole, in whatever script.
        QTest::newRow("a long reason") << "1 " + QString(400, QChar(0x754C)) << 105
                                       << "Zorv-RESULT: 105 Zorv could not close: " + QString(400, QChar(0x754C));
        // Neither is an agreement, nor a reason to tell.
        QTest::newRow("a number and a space") << "1 " << 105 << "Zorv-RESULT: 105 Zorv's answer was not understood";
        QTest::newRow("a line longer than is read") << "1 " + QString(3000, u'x') << 105
                                                    << "Zorv-RESULT: 105 Zorv's answer was not understood";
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
        QTest::addColumn<QString>("wait");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("said");
        QTest::newRow("starting, then it agrees") << "starting" << true << "30000" << 0 << "Zorv agreed to close";
        QTest::newRow("ending without listening") << "ending" << true << "30000" << 0 << "Zorv-RESULT: 0 installed";
        QTest::newRow("ending, it hangs up unanswered") << "hangs up" << true << "30000" << 0 << "Zorv-RESULT: 0 installed";
        // A copy that never listens is given up on after a second, not a minute; a wait that is
        // over before the first ask has been answered (as on a busy machine) still says it waited.
        const QString never = u"Zorv-RESULT: 105 Zorv runs but never answered the request to close: it was still starting or ending"_qs;
        QTest::newRow("it never listens") << "starting" << false << "1000" << 105 << never;
        QTest::newRow("it never listens, the wait over at once") << "starting" << false << "0" << 105 << never;
    }
    void aCopyStartingOrEndingIsWaitedFor()
    {
        QFETCH(QString, way);
        QFETCH(bool, told);
        QFETCH(QString, wait);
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
        environment.insert(u"ZORV_SETUP_START_WAIT_MS"_qs, wait);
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
        // A setup that gave up may have ended while the test waited for its log: then there is
        // nothing left to wait for.
        QVERIFY(run.state() == QProcess::NotRunning || run.waitForFinished(40000));
        QCOMPARE(ended(run, run.arguments()), result);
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
        QTest::addColumn<bool>("startsAgain");
        // The setup is told the digest the program verified: other bytes are no update of Zorv.
        QTest::newRow("bytes that have not the digest verified") << "another digest"
            << "Zorv-RESULT: 7 nothing was changed: the package read is not the update Zorv verified: its SHA-256 digest "
               "is another"
            << true;
        QTest::newRow("a damaged package") << "damaged"
            << "Zorv-RESULT: 7 nothing was changed: the package could not be unpacked: it is no tarball that tar reads (gzip: "
            << true;
        QTest::newRow("a member that leads out") << "climbs"
            << "Zorv-RESULT: 7 nothing was changed: the package could not be unpacked: its member share/../../outside leads "
               "out of its folder" << true;
        QTest::newRow("a link out of the package") << "links"
            << "Zorv-RESULT: 7 nothing was changed: the package could not be unpacked: its member share is a link, which a "
               "package may not hold" << true;
        QTest::newRow("a full disk") << "full" << "Zorv-RESULT: 7 nothing was changed: no space left on the disk of " << true;
        QTest::newRow("a full temporary folder") << "full temporary"
            << "Zorv-RESULT: 7 nothing was changed: the package could not be unpacked: no space left on the temporary folder "
            << true;
        // tar says a write it could not finish by the bytes it wrote, not by a full disk.
        QTest::newRow("a temporary folder that fills in the last member") << "full temporary, in the last member"
            << "Zorv-RESULT: 7 nothing was changed: the package could not be unpacked: no space left on the temporary folder "
            << true;
        // Refused before the copy is asked to close: the copy that closed comes back all the same.
        QTest::newRow("a folder Zorv Setup did not install") << "unmarked"
            << "Zorv-RESULT: 7 nothing was changed: " << true;
        QTest::newRow("a folder others may write to") << "open to others"
            << "Zorv-RESULT: 7 nothing was changed: %1 is no folder for Zorv, as others may write to %1" << true;
        QTest::newRow("another Zorv Setup at work") << "another at work"
            << "Zorv-RESULT: 7 nothing was changed: another Zorv Setup is at work" << true;
    }
    void aFailedUpdateChangesNothing()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, said);
        QFETCH(bool, startsAgain);
        const QString folder = work.filePath(u"kept-"_qs + spoil);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The disk of the install folder, or of the temporary folder, is a small one of its own
        // that is full but for a few pages.
        QTemporaryDir small(work.filePath(u"small-XXXXXX"_qs));
        const bool onSmall = spoil.startsWith(u"full");
        if (onSmall && !mount(small.path()))
            QSKIP("a small disk of its own needs mounting, which this system did not allow");
        const auto unmount = qScopeGuard([&] {
            if (onSmall)
                QProcess::execute(u"umount"_qs, {u"-l"_qs, small.path()});
        });
        const QString installed = spoil == u"full" ? small.filePath(u"copy"_qs) : folder;
        QCOMPARE(setup({u"--dir"_qs, installed, package("0.2.0")}), 0);
        QString tarball = package("0.3.0", u"share/more"_qs);
        if (spoil == u"damaged")
            write(tarball, "not a tarball");
        if (spoil == u"climbs" || spoil == u"links")
            tarball = crafted(spoil);
        if (spoil == u"full")
            // The new file is bigger than what is left.
            write(work.filePath(u"content-0.3.0/share/more"_qs), QByteArray(262144, 'x')), tarball = repack("0.3.0");
        if (spoil == u"full temporary, in the last member") {
            // As the program is in a real package, the big file comes last: tar's last words are
            // that it wrote only part of it.
            write(work.filePath(u"content-0.3.0/share/more"_qs), QByteArray(262144, 'x'));
            QFile::remove(tarball);
            QProcess tar;
            tar.start(u"tar"_qs, {u"-czf"_qs, tarball, u"-C"_qs, work.filePath(u"content-0.3.0"_qs), u"./zorv"_qs,
                                  u"./zorv-devozid.installed"_qs, u"./zorv.svg"_qs, u"./share/more"_qs});
            tarball = made(tar, tarball);
        }
        if (spoil.startsWith(u"full temporary"))
            environment.insert(u"TMPDIR"_qs, small.path());
        // What the setup's own last words need stays free beside the copy, not in the temporary folder.
        if (onSmall)
            fill(small.path(), spoil == u"full" ? 16384 : spoil == u"full temporary, in the last member" ? 16384 : 0);
        if (spoil == u"unmarked")
            QFile::remove(installed + u"/zorv-devozid.installed"_qs);
        if (spoil == u"open to others")
            QFile::setPermissions(installed, QFile::Permissions(0x7777));
        // Another setup holds the lock of every setup of this user, as one at work does.
        std::optional<zorv::platform::FileLock> otherSetup;
        if (spoil == u"another at work")
            otherSetup.emplace(zorv::core::setupLockPath(runtime));
        const QString log = work.filePath(u"failed.log"_qs);
        QFile::remove(log);
        QStringList update{u"--silent"_qs, u"--update"_qs, u"--dir"_qs, installed, u"--log"_qs, log};
        if (spoil == u"another digest") {
            // The digest of the earlier package: bytes of Zorv, but not those verified.
            const QByteArray verified = QCryptographicHash::hash(read(package("0.2.0")), QCryptographicHash::Sha256);
            update << u"--sha256"_qs << QString::fromLatin1(verified.toHex());
        }
        QCOMPARE(setup(update + QStringList{tarball}, environment), 7);
        QVERIFY2(read(log).contains((said.contains(u"%1") ? said.arg(installed) : said).toUtf8()), read(log).constData());
        QVERIFY(read(installed + u"/zorv"_qs).contains("# 0.2.0"));
        QVERIFY(!QFileInfo::exists(installed + u"/zorv-devozid.update-unfinished"_qs));
        QVERIFY(QDir(installed).entryList({u"*.old-update"_qs}).isEmpty());
        QVERIFY(!QFileInfo::exists(work.filePath(u"outside"_qs)));
        // The copy that closed for the update is started again, and tells what came of it.
        if (startsAgain)
            QTRY_COMPARE_WITH_TIMEOUT(read(installed + u"/started"_qs), QByteArray("--after-update\n"), 10000);
        else
            QVERIFY(!QFileInfo::exists(installed + u"/started"_qs));
    }

    // A first install leads ~/.local/bin/zorv to the new copy only where nothing is, or where
    // it is a link to an earlier copy that Zorv Setup installed; a user's own file or link there
    // stays, and the log says where the program is.
    void theLauncherReplacesOnlyOurOwn_data()
    {
        QTest::addColumn<QString>("there");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("a link to an earlier copy") << "earlier" << true;
        QTest::newRow("a link to a copy removed since") << "removed" << true;
        QTest::newRow("the user's own script") << "script" << false;
        QTest::newRow("a link to another program") << "other" << false;
    }
    void theLauncherReplacesOnlyOurOwn()
    {
        QFETCH(QString, there);
        QFETCH(bool, replaced);
        static int round = 0;
        const QString home = work.filePath(u"home-"_qs + QString::number(++round));
        const QString launcher = home + u"/.local/bin/zorv"_qs;
        QDir().mkpath(home + u"/.local/bin"_qs);
        const QProcessEnvironment environment = homedIn(home);
        const QString earlier = work.filePath(u"earlier-"_qs + QString::number(round));
        if (there == u"earlier") {
            QCOMPARE(setup({u"--dir"_qs, earlier, package("0.1.0")}), 0);
            QVERIFY(QFile::link(earlier + u"/zorv"_qs, launcher));
        }
        if (there == u"removed")
            QVERIFY(QFile::link(earlier + u"/zorv"_qs, launcher));
        if (there == u"script")
            write(launcher, "#!/bin/sh\nexec my-own-zorv\n", true);
        if (there == u"other")
            QVERIFY(QFile::link(u"/usr/bin/true"_qs, launcher));
        const QByteArray before = read(launcher);
        const QString folder = work.filePath(u"launched-"_qs + QString::number(round));
        const QString log = work.filePath(u"launcher.log"_qs);
        QFile::remove(log);
        QCOMPARE(setup({u"--dir"_qs, folder, u"--log"_qs, log, package("0.2.0")}, environment), 0);
        if (replaced) {
            QCOMPARE(QFileInfo(launcher).symLinkTarget(), folder + u"/zorv"_qs);
        } else {
            QCOMPARE(read(launcher), before);
            QVERIFY2(read(log).contains((launcher + u" is not a launcher of an earlier Zorv and was left as it is: Zorv is "_qs
                                         + folder + u"/zorv"_qs).toUtf8()),
                     read(log).constData());
        }
    }

    // The desktop entry of a first install is written where none is, or over the entry of an
    // earlier copy Zorv Setup installed; a user's own entry stays, with a word in the log.
    void theDesktopEntryReplacesOnlyOurOwn_data()
    {
        QTest::addColumn<QString>("there");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("the entry of an earlier copy") << "earlier" << true;
        QTest::newRow("the user's own entry") << "own" << false;
    }
    void theDesktopEntryReplacesOnlyOurOwn()
    {
        QFETCH(QString, there);
        QFETCH(bool, replaced);
        static int round = 0;
        const QString home = work.filePath(u"entry-home-"_qs + QString::number(++round));
        const QString entry = home + u"/.local/share/applications/zorv.desktop"_qs;
        const QProcessEnvironment environment = homedIn(home);
        if (there == u"earlier") {
            QCOMPARE(setup({u"--dir"_qs, work.filePath(u"entry-earlier"_qs), package("0.1.0")}, environment), 0);
            QVERIFY(read(entry).contains("entry-earlier/zorv\""));
        }
        if (there == u"own")
            write(entry, "[Desktop Entry]\nType=Application\nName=Zorv\nExec=/opt/my-zorv --profile work\n");
        const QByteArray before = read(entry);
        const QString folder = work.filePath(u"entry-"_qs + QString::number(round));
        const QString log = work.filePath(u"entry.log"_qs);
        QFile::remove(log);
        QCOMPARE(setup({u"--dir"_qs, folder, u"--log"_qs, log, package("0.2.0")}, environment), 0);
        if (replaced) {
            QVERIFY2(read(entry).contains((u"Exec=\""_qs + folder + u"/zorv\""_qs).toUtf8()), read(entry).constData());
        } else {
            QCOMPARE(read(entry), before);
            QVERIFY2(read(log).contains((entry + u" is not a desktop entry of an earlier Zorv and was left as it is: Zorv is "_qs
                                         + folder + u"/zorv"_qs).toUtf8()),
                     read(log).constData());
        }
    }

    // A record of an unfinished update that cannot be read: with nothing of an update beside it
    // it is moved aside with a word and the setup goes on; beside files of an update it is
    // left, and the result says what to put back and what to remove.
    void anUnreadableRecordIsJudgedByWhatLiesBesideIt_data()
    {
        QTest::addColumn<QString>("beside");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("said");
        QTest::newRow("nothing of an update") << "" << 0 << "nothing of an update lies beside it: it was set aside as ";
        QTest::newRow("a file set aside") << "zorv.old-update" << 7
            << "cannot be read: %1/zorv-devozid.update-unfinished. Files of that update are still there (zorv.old-update): "
               "rename each file that ends in .old-update back over its name to keep the earlier version, or remove "
               "them to keep the new one, then remove the record";
        // Only a new file written beside its place: nothing was set aside, and the folder's files are whole.
        QTest::newRow("a new file beside its place") << ".zorv.zorv-new" << 7
            << "Files of that update are still there (.zorv.zorv-new): remove each file that ends in .zorv-new: it was "
               "written beside its place, and the file in that place is whole, then remove the record";
    }
    void anUnreadableRecordIsJudgedByWhatLiesBesideIt()
    {
        QFETCH(QString, beside);
        QFETCH(int, result);
        QFETCH(QString, said);
        static int round = 0;
        const QString folder = work.filePath(u"unreadable-"_qs + QString::number(++round));
        QCOMPARE(setup({u"--dir"_qs, folder, package("0.2.0")}), 0);
        const QString record = folder + u"/zorv-devozid.update-unfinished"_qs;
        write(record, "not a record");
        if (!beside.isEmpty())
            write(folder + u'/' + beside, "the earlier program");
        const QString log = work.filePath(u"unreadable.log"_qs);
        QFile::remove(log);
        QCOMPARE(setup({u"--dir"_qs, folder, u"--log"_qs, log}), result);
        QVERIFY2(read(log).contains(said.arg(folder).toUtf8()), read(log).constData());
        QCOMPARE(QFileInfo::exists(record), result != 0);
        QCOMPARE(read(record + u".unreadable"_qs), result == 0 ? QByteArray("not a record") : QByteArray());
    }

    // A package is read once: what was listed and judged is what is unpacked, even where the
    // file at its path is another from its second opening on (a name another hand may lay a file
    // of its own at), for a package named by hand as for one an update hands on with its digest.
    void aPackageIsReadOnce_data()
    {
        QTest::addColumn<bool>("withDigest");
        QTest::newRow("named by hand") << false;
        QTest::newRow("handed on with its digest") << true;
    }
    void aPackageIsReadOnce()
    {
        QFETCH(bool, withDigest);
        const QString installed = work.filePath(withDigest ? u"read-once-digest"_qs : u"read-once"_qs);
        QCOMPARE(setup({u"--dir"_qs, installed, package("0.2.0")}), 0);
        // Another's package of the same members: its program is another.
        write(work.filePath(u"content-0.3.0/zorv"_qs), "#!/bin/sh\n# another's\n", true);
        const QString others = work.filePath(u"others.tar.gz"_qs);
        QVERIFY(QFile::rename(repack("0.3.0"), others));
        const QString tarball = package("0.3.0");
        QStringList update{u"--silent"_qs, u"--update"_qs, u"--dir"_qs, installed};
        if (withDigest)
            update << u"--sha256"_qs
                   << QString::fromLatin1(QCryptographicHash::hash(read(tarball), QCryptographicHash::Sha256).toHex());
        int code = -1;
        bool swapped = false;
        {
            SwapOnOpen swap(tarball, others);
            code = setup(update + QStringList{tarball});
            swapped = swap.done();
        }
        QVERIFY(swapped);
        QCOMPARE(code, 0);
        QVERIFY(read(installed + u"/zorv"_qs).contains("# 0.3.0"));
        QTRY_COMPARE_WITH_TIMEOUT(read(installed + u"/started"_qs), QByteArray("--after-update\n"), 10000);
    }

    // Two setups of one user that do not share a runtime folder unpack side by side: the
    // second one removes no folder the first still works in.
    void twoSetupsSideBySideKeepTheirUnpacking()
    {
        const QString temporary = work.filePath(u"shared-temporary"_qs);
        QDir().mkpath(temporary);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_qs, temporary);
        QProcess first;
        QProcessEnvironment stopped = environment;
        // Stopped once it has unpacked, before anything is copied.
        stopped.insert(u"ZORV_SETUP_STOP_AT"_qs, u"2"_qs);
        first.setProcessEnvironment(stopped);
        const QString one = work.filePath(u"side-one"_qs);
        first.start(QStringLiteral(ZORV_SETUP_PROGRAM), {u"--dir"_qs, one, package("0.2.0")});
        QVERIFY(first.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return stopped_(first.processId()) || first.state() == QProcess::NotRunning; }, 20000));
        QVERIFY(stopped_(first.processId()));
        const QString elsewhere = work.filePath(u"other-runtime"_qs);
        QDir().mkpath(elsewhere);
        QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"XDG_RUNTIME_DIR"_qs, elsewhere);
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ZORV_SETUP_PROGRAM), {u"--dir"_qs, work.filePath(u"side-two"_qs), package("0.2.1")});
        QVERIFY(second.waitForFinished(40000));
        QCOMPARE(ended(second, second.arguments()), 0);
        ::kill(pid_t(first.processId()), SIGCONT);
        QVERIFY(first.waitForFinished(40000));
        QCOMPARE(ended(first, first.arguments()), 0);
        QVERIFY(read(one + u"/zorv"_qs).contains("# 0.2.0"));
        QVERIFY(QDir(temporary).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ZorvSetupTest)
#include "tst_zorv_setup.moc"
