// The folders the setup program works in, for a user that is not root ("nobody": the test runs
// as root and drops to it in a child): an install folder, or a folder on the way to it, that
// another user owns or others may write to is refused with words before anything is changed; a
// sticky folder anyone may write to is no trouble on the way to a folder of the user's own; what
// another hand put in the folder (a qt.conf, a plugin folder) keeps a new install out and goes
// from a copy of ours at its update. Without a runtime folder of the user's own, the locks lie in
// the user's cache folder, in a folder only that user may enter.
#include "support/setup_packages.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace setup_packages;

namespace {

uid_t nobody() { return ::getpwnam("nobody")->pw_uid; }
gid_t nogroup() { return ::getpwnam("nobody")->pw_gid; }
// A third user, neither root nor the one the setup runs as.
constexpr uid_t another = 4242;

// Who owns a folder of a case: the system, the user the setup runs as, or another user.
uid_t ownerOf(int who) { return who == 0 ? 0 : who == 1 ? nobody() : another; }

// Makes the folder with that mode and owner.
void makeFolder(const QString& path, mode_t mode, uid_t owner)
{
    QDir().mkpath(path);
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chown(native.constData(), owner, owner == 0 ? 0 : owner == nobody() ? nogroup() : another), 0);
    QCOMPARE(::chmod(native.constData(), mode), 0);
}

} // namespace

class SetupFoldersTest : public QObject {
    Q_OBJECT

    // Where the other user reaches it: below the system's temporary folder, not the test's own.
    QTemporaryDir work{u"/tmp/tst_setup_folders-XXXXXX"_qs};
    QString package;
    QString home;

    // The setup program run as the other user, with its own home and the runtime folder given
    // (none: without XDG_RUNTIME_DIR); its log.
    QByteArray setupAsOther(const QStringList& arguments, int& code, const QString& runtime)
    {
        const QString log = home + u"/setup.log"_qs;
        QFile::remove(log);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home);
        environment.remove(u"XDG_CACHE_HOME"_qs);
        environment.remove(u"XDG_DATA_HOME"_qs);
        // A temporary folder of its own: the system's is another test's.
        environment.insert(u"TMPDIR"_qs, work.filePath(u"tmp"_qs));
        if (runtime.isEmpty())
            environment.remove(u"XDG_RUNTIME_DIR"_qs);
        else
            environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(home);
        child.start(u"setpriv"_qs, QStringList{u"--reuid=nobody"_qs, u"--regid=nogroup"_qs, u"--clear-groups"_qs,
                                                zorv::test::setupProgramPath(), u"--log"_qs, log}
                                        + arguments);
        code = child.waitForFinished(40000) ? child.exitCode() : -1;
        return read(log) + child.readAllStandardError();
    }
    QString runtime() const { return work.filePath(u"run"_qs); }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("the folders of another user can only be made by a test that runs as root");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
        package = tarball(work.path(), "0.2.0");
        QVERIFY(!package.isEmpty());
        home = work.filePath(u"home"_qs);
        makeFolder(home, 0700, nobody());
        makeFolder(runtime(), 0700, nobody());
        makeFolder(work.filePath(u"tmp"_qs), 0700, nobody());
    }

    void aFolderOthersMayChangeIsRefused_data()
    {
        // Owners: 0 the system, 1 the user the setup runs as, 2 another user. Modes 0: not made yet.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("parentMode");
        QTest::addColumn<int>("parentOwner");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("folderOwner");
        QTest::addColumn<QString>("said"); // empty: installed
        QTest::newRow("another user's folder open to all") << "d" << "p1" << 0755 << 0 << 0777 << 2
                                                           << "%1/p1/d is no folder for Zorv, as %1/p1/d belongs to another user";
        QTest::newRow("the system's folder open to all") << "d" << "p2" << 0755 << 0 << 0777 << 0
                                                         << "%1/p2/d is no folder for Zorv, as others may write to %1/p2/d";
        QTest::newRow("its own folder open to all") << "d" << "p3" << 0755 << 0 << 0777 << 1
                                                    << "%1/p3/d is no folder for Zorv, as others may write to %1/p3/d";
        QTest::newRow("its own folder in another user's") << "d" << "p4" << 0755 << 2 << 0755 << 1
                                                          << "%1/p4/d is no folder for Zorv, as %1/p4 belongs to another user";
        QTest::newRow("a new folder in a parent open to all") << "d" << "p5" << 0777 << 0 << 0 << 0
                                                              << "%1/p5/d is no folder for Zorv, as others may write to %1/p5";
        QTest::newRow("a new folder below a parent open to all") << "a/d" << "p6" << 0777 << 1 << 0 << 0
                                                                 << "%1/p6/a/d is no folder for Zorv, as others may write to %1/p6";
        QTest::newRow("another user's folder in a sticky parent") << "d" << "p7" << 01777 << 0 << 0755 << 2
                                                                  << "%1/p7/d is no folder for Zorv, as %1/p7/d belongs to another user";
        QTest::newRow("a new folder in a sticky parent") << "d" << "p8" << 01777 << 0 << 0 << 0 << "";
        QTest::newRow("its own folder in a sticky parent") << "d" << "p9" << 01777 << 0 << 0700 << 1 << "";
    }
    void aFolderOthersMayChangeIsRefused()
    {
        QFETCH(QString, folder);
        QFETCH(QString, parent);
        QFETCH(int, parentMode);
        QFETCH(int, parentOwner);
        QFETCH(int, folderMode);
        QFETCH(int, folderOwner);
        QFETCH(QString, said);
        const QString parentPath = work.filePath(parent);
        makeFolder(parentPath, mode_t(parentMode), ownerOf(parentOwner));
        const QString target = parentPath + u'/' + folder;
        if (folderMode != 0)
            makeFolder(target, mode_t(folderMode), ownerOf(folderOwner));
        int code = -1;
        const QByteArray log = setupAsOther({u"--dir"_qs, target, package}, code, runtime());
        if (said.isEmpty()) {
            QVERIFY2(code == 0, log.constData());
            QCOMPARE(contentOf(target), files("0.2.0"));
            return;
        }
        QCOMPARE(code, 7);
        QVERIFY2(log.contains((u"Zorv-RESULT: 7 nothing was changed: "_qs + said.arg(work.path())).toUtf8()), log.constData());
        QVERIFY(!QFileInfo::exists(target + u"/zorv"_qs));
    }

    void whatAnotherHandPutInTheFolderIsNotTaken()
    {
        const QString target = work.filePath(u"planted"_qs);
        makeFolder(target, 0755, nobody());
        const QMap<QString, QByteArray> planted{{u"qt.conf"_qs, "[Paths]\nPlugins = /tmp/planted\n"},
                                                {u"platforms/libqxcb.so"_qs, "not a plugin"}};
        for (auto file = planted.begin(); file != planted.end(); ++file)
            write(target + u'/' + file.key(), file.value());
        QProcess::execute(u"chown"_qs, {u"-R"_qs, u"nobody:nogroup"_qs, target});
        // A new install goes in beside nothing it did not bring.
        int code = -1;
        QByteArray log = setupAsOther({u"--dir"_qs, target, package}, code, runtime());
        QCOMPARE(code, 7);
        QVERIFY2(log.contains((u"nothing was changed: "_qs + target
                               + u" holds platforms/libqxcb.so, which is no file of Zorv: install into a folder of its own"_qs)
                                 .toUtf8()),
                 log.constData());
        QCOMPARE(contentOf(target), planted);

        // A copy of ours loses at its update what another hand put beside it since.
        for (auto file = planted.begin(); file != planted.end(); ++file)
            QFile::remove(target + u'/' + file.key());
        QDir(target).rmdir(u"platforms"_qs);
        QCOMPARE(setupAsOther({u"--dir"_qs, target, package}, code, runtime()).isEmpty(), false);
        QCOMPARE(code, 0);
        for (auto file = planted.begin(); file != planted.end(); ++file)
            write(target + u'/' + file.key(), file.value());
        QProcess::execute(u"chown"_qs, {u"-R"_qs, u"nobody:nogroup"_qs, target});
        log = setupAsOther({u"--silent"_qs, u"--update"_qs, u"--dir"_qs, target, tarball(work.path(), "0.2.1")}, code,
                           runtime());
        QVERIFY2(code == 0, log.constData());
        QVERIFY2(log.contains("removed from the folder what no package of Zorv holds: platforms/libqxcb.so, qt.conf"),
                 log.constData());
        QMap<QString, QByteArray> after = contentOf(target);
        after.remove(u"started"_qs);
        QCOMPARE(after, files("0.2.1"));
        QVERIFY(!QFileInfo::exists(target + u"/platforms"_qs));
    }

    // Without XDG_RUNTIME_DIR Qt would take /tmp/runtime-<user>, which another user may make
    // first; the setup's locks go to the user's cache folder instead, and an install goes on.
    void withoutARuntimeFolderTheCacheFolderServes_data()
    {
        QTest::addColumn<bool>("takenFirst");
        QTest::newRow("the cache's folder is free") << false;
        QTest::newRow("another user made the cache's folder first") << true;
    }
    void withoutARuntimeFolderTheCacheFolderServes()
    {
        QFETCH(bool, takenFirst);
        const QString qtsOwn = u"/tmp/runtime-nobody"_qs;
        const bool made = !QFileInfo::exists(qtsOwn);
        if (made)
            makeFolder(qtsOwn, 0700, 0);
        const QString folder = home + u"/.cache/zorv-devozid-runtime"_qs;
        QDir(folder).removeRecursively();
        makeFolder(home + u"/.cache"_qs, 0700, nobody());
        if (takenFirst)
            makeFolder(folder, 0777, 0);
        int code = -1;
        const QString target = home + (takenFirst ? u"/no-runtime-taken"_qs : u"/no-runtime"_qs);
        const QByteArray log = setupAsOther({u"--dir"_qs, target, package}, code, {});
        if (made)
            QDir().rmdir(qtsOwn);
        if (takenFirst) {
            QCOMPARE(code, 7);
            QVERIFY2(log.contains("nothing was changed: no folder of this user's own could be had for its locks"), log.constData());
            return;
        }
        QVERIFY2(code == 0, log.constData());
        QCOMPARE(contentOf(target), files("0.2.0"));
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(status.st_uid, nobody());
        QCOMPARE(status.st_mode & 07777, 0700u);
        QVERIFY(QFileInfo::exists(folder + u"/zorv-devozid-setup.lock"_qs));
    }
};

QTEST_GUILESS_MAIN(SetupFoldersTest)
#include "tst_setup_folders.moc"
