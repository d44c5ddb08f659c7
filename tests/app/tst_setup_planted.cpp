// A first install while another local user plants files where the setup program unpacks: the
// folders and links that user made in advance under every name a setup could have guessed, a
// swap of the unpacked files while the setup works, and the unpacked folder renamed away with a
// link left in its place in a temporary folder anyone may change. The copy holds only the
// package's files, nothing the other user made is read or removed, and the unpacked folder is
// gone afterwards. The other user is "nobody": the test runs as root and drops to it in a child.
#include "support/setup_packages.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace setup_packages;

namespace {

// Runs the Python script as the other user; what it prints.
QByteArray asOtherUser(const QString& script, const QStringList& arguments = {})
{
    QProcess child;
    child.start(u"setpriv"_qs, QStringList{u"--reuid=nobody"_qs, u"--regid=nogroup"_qs, u"--clear-groups"_qs, u"/usr/bin/python3"_qs,
                                            u"-c"_qs, script} + arguments);
    if (!child.waitForFinished(30000))
        return "did not end";
    return child.readAllStandardOutput().trimmed() + child.readAllStandardError().trimmed();
}

// Plants, as the other user, under the names of the next few hundred process ids in /tmp, what
// a setup that unpacks into "/tmp/unpacked-<its id>" would take: a folder with a Qt
// configuration that names where plugins are loaded from, or a link to the victim's folder.
const char* const planter = R"(
import os, sys
way, victim = sys.argv[1], sys.argv[2]
last = int(open("/proc/sys/kernel/ns_last_pid").read())
most = int(open("/proc/sys/kernel/pid_max").read())
for pid in range(last + 1, last + 400):
    pid = pid if pid < most else pid - most + 300
    path = "/tmp/unpacked-%d" % pid
    if os.path.lexists(path): continue
    if way == "folders":
        os.mkdir(path)
        open(path + "/qt.conf", "w").write("[Paths]\nPlugins = /tmp/planted\n")
        os.chmod(path, 0o777)
    else:
        os.symlink(victim, path)
print(last)
)";

// Tries, as the other user, to put its own files into every folder a setup unpacked into,
// renaming them over what is there; prints how many went in.
const char* const swapper = R"(
import os, sys
parent, way, victim = sys.argv[1], sys.argv[2], sys.argv[3]
went = 0
for name in os.listdir(parent):
    if not (name.startswith("zorv-setup-unpack-") or name.startswith("unpacked-")): continue
    folder = os.path.join(parent, name)
    if way == "rename" and not os.path.islink(folder):
        try:
            os.rename(folder, folder + ".moved"); os.symlink(victim, folder); went += 1
        except OSError: pass
        continue
    # Only what the setup unpacked counts, not the other user's own files.
    for planted in ("zorv", "zorv.svg"):
        try:
            target = os.path.join(folder, planted)
            if os.lstat(target).st_uid == os.getuid(): continue
            own = os.path.join(folder, "." + planted + ".mine")
            open(own, "w").write("#!/bin/sh\necho planted\n")
            os.replace(own, target); went += 1
        except OSError: pass
print(went)
)";

void removePlanted()
{
    for (const QString& name : QDir(u"/tmp"_qs).entryList({u"unpacked-*"_qs}, QDir::AllEntries | QDir::System)) {
        const QString path = u"/tmp/"_qs + name;
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }
}

bool isStopped(qint64 pid)
{
    const QByteArray stat = read(u"/proc/%1/stat"_qs.arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "T";
}

QProcessEnvironment without(const QString& name)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(name);
    return environment;
}

} // namespace

class SetupPlantedTest : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString package;
    QString victim;

    QMap<QString, QByteArray> installed(const QString& folder)
    {
        QMap<QString, QByteArray> content = contentOf(folder);
        content.remove(u"started"_qs);
        return content;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("another user's files can only be planted by a test that runs as root");
        package = tarball(work.path(), "0.2.0");
        QVERIFY(!package.isEmpty());
        victim = work.filePath(u"victim"_qs);
    }
    void init()
    {
        QDir(victim).removeRecursively();
        write(victim + u"/keep"_qs, "the user's own file");
    }
    void cleanup() { removePlanted(); }

    void plantedBeforeTheInstall_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("folders") << "folders";
        QTest::newRow("links") << "links";
    }
    void plantedBeforeTheInstall()
    {
        QFETCH(QString, way);
        const QString folder = work.filePath(u"installed-"_qs + way);
        const QByteArray planted = asOtherUser(QString::fromLatin1(planter), {way, victim});
        QVERIFY2(planted.toLongLong() > 0, planted.constData());
        // The README's install: no TMPDIR, so the system's temporary folder.
        const Run run = runSetup({u"--dir"_qs, folder, package}, without(u"TMPDIR"_qs));
        QVERIFY2(run.code == 0, run.errors.constData());
        QCOMPARE(installed(folder), files("0.2.0"));
        QCOMPARE(contentOf(victim), (QMap<QString, QByteArray>{{u"keep"_qs, "the user's own file"}}));
        // What the other user planted is still there, as it was.
        const QStringList left = QDir(u"/tmp"_qs).entryList({u"unpacked-*"_qs}, QDir::AllEntries | QDir::System);
        QVERIFY(left.size() > 300);
        if (way == u"folders")
            QCOMPARE(read(u"/tmp/"_qs + left.first() + u"/qt.conf"_qs), QByteArray("[Paths]\nPlugins = /tmp/planted\n"));
    }

    void changedWhileTheSetupWorks_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<int>("step");
        // Stopped once it has unpacked, before anything is copied, or before it unpacks.
        QTest::newRow("files swapped in the system's temporary folder") << "swap" << true << 2;
        QTest::newRow("files swapped in a folder anyone may change") << "swap" << false << 2;
        QTest::newRow("the folder renamed and a link in its place") << "rename" << false << 2;
        QTest::newRow("the folder renamed before the unpacking") << "rename" << false << 1;
    }
    void changedWhileTheSetupWorks()
    {
        QFETCH(QString, way);
        QFETCH(bool, sticky);
        QFETCH(int, step);
        static int round = 0;
        const QString folder = work.filePath(u"swapped-"_qs + QString::number(++round));
        QDir(folder).removeRecursively();
        QString parent = u"/tmp"_qs;
        QProcessEnvironment environment = without(u"TMPDIR"_qs);
        // Where the other user reaches it.
        QTemporaryDir anyone(u"/tmp/zorv-anyone-XXXXXX"_qs);
        if (!sticky) {
            parent = anyone.path();
            ::chmod(QFile::encodeName(parent).constData(), 0777);
            environment.insert(u"TMPDIR"_qs, parent);
        }
        // A setup that would unpack under a name the other user guessed finds it taken.
        QVERIFY(asOtherUser(QString::fromLatin1(planter), {u"folders"_qs, victim}).toLongLong() > 0);
        environment.insert(u"ZORV_SETUP_STOP_AT"_qs, QString::number(step));
        QProcess setup;
        setup.setProcessEnvironment(environment);
        setup.start(zorv::test::setupProgramPath(), {u"--dir"_qs, folder, package});
        QVERIFY(setup.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return isStopped(setup.processId()) || setup.state() == QProcess::NotRunning; }, 20000));
        QVERIFY2(isStopped(setup.processId()), "the setup did not stop where it was asked to");
        const QStringList unpacked = QDir(parent).entryList({u"zorv-setup-unpack-*"_qs}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(unpacked.size(), 1);
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(QDir(parent).filePath(unpacked.first())).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0700u);
        const QByteArray went = asOtherUser(QString::fromLatin1(swapper), {parent, way, victim});
        QCOMPARE(went, way == u"rename" ? QByteArray("1") : QByteArray("0"));
        ::kill(pid_t(setup.processId()), SIGCONT);
        QVERIFY(setup.waitForFinished(30000));
        QVERIFY2(setup.exitCode() == 0, setup.readAllStandardError().constData());
        QCOMPARE(installed(folder), files("0.2.0"));
        QCOMPARE(contentOf(victim), (QMap<QString, QByteArray>{{u"keep"_qs, "the user's own file"}}));
        // Its unpacked folder is gone; nothing else was removed.
        QVERIFY(QDir(parent).entryList({u"zorv-setup-unpack-*"_qs}, QDir::Dirs | QDir::Hidden).filter(u"moved"_qs).size()
                == (way == u"rename" ? 1 : 0));
        if (way == u"rename")
            QVERIFY(QDir(QDir(parent).filePath(unpacked.first() + u".moved"_qs)).isEmpty());
        else
            QVERIFY(!QFileInfo::exists(QDir(parent).filePath(unpacked.first())));
    }

    void aTemporaryFolderThatIsNotThereIsNoTrouble()
    {
        const QString folder = work.filePath(u"missing-temporary"_qs);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_qs, work.filePath(u"not-there"_qs));
        const Run run = runSetup({u"--dir"_qs, folder, package}, environment);
        QVERIFY2(run.code == 0, run.errors.constData());
        QCOMPARE(installed(folder), files("0.2.0"));
        QVERIFY(!QFileInfo::exists(work.filePath(u"not-there"_qs)));
    }
};

QTEST_GUILESS_MAIN(SetupPlantedTest)
#include "tst_setup_planted.moc"
