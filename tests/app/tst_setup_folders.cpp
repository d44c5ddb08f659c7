// The folders the setup program works in, for a user that is not root ("nobody": the test runs
// as root and drops to it in a child): an install folder, or a folder on the way to it, that
// another user owns or others may write to is refused with words before anything is changed; a
// sticky folder anyone may write to is no trouble on the way to a folder of the user's own; what
// another hand put in the folder (a qt.conf, a plugin folder) keeps a new install out and goes
// from a copy of ours at its update. A link on the way is judged as a step of its own (another
// user's, or one in a folder others may write to, refuses the folder) and the launcher and the
// desktop entry lead past it to the folder judged. Group write is no one else's where the group
// is the user's own private group (Debian's setup under umask 002), and still refuses a group
// that others share. Without a runtime folder of the user's own, the locks lie in the user's
// cache folder, in a folder only that user may enter.
#include "core/updates/folder_writers.h"
#include "support/setup_packages.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <grp.h>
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

    // Who the setup runs as, with that user's home, runtime folder and temporary folder.
    struct User {
        QString name;
        QString group;
        QString home;
        QString runtime;
        QString temporary;
    };
    User nobodyUser() const
    {
        return {u"nobody"_qs, u"nogroup"_qs, home, runtime(), work.filePath(u"tmp"_qs)};
    }

    // The setup program run as that user, with the runtime folder given (none: without
    // XDG_RUNTIME_DIR) and the file mode creation mask; its log.
    QByteArray setupAs(const User& user, const QStringList& arguments, int& code, const QString& runtime,
                       mode_t mask = 022)
    {
        const QString log = user.home + u"/setup.log"_qs;
        QFile::remove(log);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, user.home);
        environment.remove(u"XDG_CACHE_HOME"_qs);
        environment.remove(u"XDG_DATA_HOME"_qs);
        // A temporary folder of its own: the system's is another test's.
        environment.insert(u"TMPDIR"_qs, user.temporary);
        if (runtime.isEmpty())
            environment.remove(u"XDG_RUNTIME_DIR"_qs);
        else
            environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(user.home);
        child.setChildProcessModifier([mask] { ::umask(mask); });
        child.start(u"setpriv"_qs, QStringList{u"--reuid="_qs + user.name, u"--regid="_qs + user.group,
                                                u"--clear-groups"_qs, zorv::test::setupProgramPath(), u"--log"_qs, log}
                                        + arguments);
        code = child.waitForFinished(40000) ? child.exitCode() : -1;
        return read(log) + child.readAllStandardError();
    }
    QByteArray setupAsOther(const QStringList& arguments, int& code, const QString& runtime)
    {
        return setupAs(nobodyUser(), arguments, code, runtime);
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

    // A link on the way is a step of its own: one another user owns, or one in a folder others
    // may write to (a sticky one too: its owner may put another there), refuses the folder, where
    // it leads to a folder of the user's. A link of the user's in a folder of the user's is
    // followed, and the launcher and the desktop entry lead to the folder it led to, never
    // through the link.
    void aLinkOnTheWayIsJudgedAsGiven_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("parentMode");
        QTest::addColumn<int>("linkOwner"); // 1 the user the setup runs as, 2 another user
        QTest::addColumn<bool>("onTheWay"); // the link leads to a folder on the way, not to the folder
        QTest::addColumn<QString>("said"); // empty: installed
        QTest::newRow("another user's link in a sticky folder") << "l1" << 01777 << 2 << false
                                                                << "%1/l1/zorv is a link that belongs to another user";
        QTest::newRow("another user's link on the way") << "l2" << 01777 << 2 << true
                                                        << "%1/l2/zorv is a link that belongs to another user";
        QTest::newRow("its own link in a sticky folder") << "l3" << 01777 << 1 << false
                                                         << "%1/l3/zorv is a link in a folder others may write to";
        QTest::newRow("its own link in its own folder") << "l4" << 0755 << 1 << false << "";
        QTest::newRow("its own link on the way in its own folder") << "l5" << 0755 << 1 << true << "";
    }
    void aLinkOnTheWayIsJudgedAsGiven()
    {
        QFETCH(QString, parent);
        QFETCH(int, parentMode);
        QFETCH(int, linkOwner);
        QFETCH(bool, onTheWay);
        QFETCH(QString, said);
        const QString parentPath = work.filePath(parent);
        makeFolder(parentPath, mode_t(parentMode), parentMode & S_ISVTX ? 0 : nobody());
        // Where the link leads: a folder of the user's in its home.
        const QString led = home + u"/led-"_qs + parent;
        makeFolder(onTheWay ? led : led + u"/zorv"_qs, 0755, nobody());
        const QString link = parentPath + u"/zorv"_qs;
        QVERIFY(QFile::link(onTheWay ? led : led + u"/zorv"_qs, link));
        const uid_t owner = linkOwner == 1 ? nobody() : another;
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), owner, linkOwner == 1 ? nogroup() : another), 0);
        const QString given = onTheWay ? link + u"/zorv"_qs : link;
        int code = -1;
        const QByteArray log = setupAsOther({u"--dir"_qs, given, package}, code, runtime());
        if (!said.isEmpty()) {
            QCOMPARE(code, 7);
            QVERIFY2(log.contains((u"Zorv-RESULT: 7 nothing was changed: "_qs + given + u" is no folder for Zorv, as "_qs
                                   + said.arg(work.path()))
                                      .toUtf8()),
                     log.constData());
            QVERIFY(!QFileInfo::exists(led + u"/zorv/zorv"_qs));
            // An update asked by that way is refused alike, and starts nothing by it: another
            // hand may lay the link to a program of its own.
            QVERIFY2(setupAsOther({u"--dir"_qs, led + u"/zorv"_qs, package}, code, runtime()).contains("Zorv-RESULT: 0"),
                     "the copy to update could not be installed");
            const QByteArray updated = setupAsOther({u"--silent"_qs, u"--update"_qs, u"--dir"_qs, given, package}, code, runtime());
            QCOMPARE(code, 7);
            QVERIFY2(updated.contains((u"Zorv was not started again: "_qs + given + u" leads through a link"_qs).toUtf8()),
                     updated.constData());
            return;
        }
        QVERIFY2(code == 0, log.constData());
        const QString judged = led + u"/zorv"_qs;
        QCOMPARE(contentOf(judged), files("0.2.0"));
        QCOMPARE(QFileInfo(home + u"/.local/bin/zorv"_qs).symLinkTarget(), judged + u"/zorv"_qs);
        const QByteArray entry = read(home + u"/.local/share/applications/zorv.desktop"_qs);
        QVERIFY2(entry.contains((u"Exec=\""_qs + judged + u"/zorv\""_qs).toUtf8()), entry.constData());
        QVERIFY2(!entry.contains(link.toUtf8()), entry.constData());
    }

    // Under umask 002 a user whose group is its own (named as the user, its primary group, with no
    // other member) installs as the README says, into the folders the install makes group
    // writable, and updates it later; the same install by a user whose group others share is
    // refused once the folder is made open to that group. Run as a user of this system whose
    // group is its own (the system's lists are read as they are).
    void aPrivateGroupIsTheUsersOwn()
    {
        std::optional<User> own;
        ::setpwent();
        while (const passwd* entry = ::getpwent()) {
            if (entry->pw_uid != 0 && entry->pw_uid != nobody() && zorv::core::isPrivateGroup(entry->pw_gid, entry->pw_uid)) {
                const group* named = ::getgrgid(entry->pw_gid);
                own = User{QString::fromLocal8Bit(entry->pw_name), QString::fromLocal8Bit(named->gr_name), {}, {}, {}};
                break;
            }
        }
        ::endpwent();
        if (!own)
            QSKIP("this system has no user whose group is its own and nobody else's");
        const uid_t uid = ::getpwnam(qPrintable(own->name))->pw_uid;
        const gid_t gid = ::getpwnam(qPrintable(own->name))->pw_gid;
        const QString base = work.filePath(u"private"_qs);
        makeFolder(base, 0755, 0);
        own->home = base + u"/home"_qs;
        own->runtime = base + u"/run"_qs;
        own->temporary = base + u"/tmp"_qs;
        for (const QString& folder : {own->home, own->runtime, own->temporary}) {
            QDir().mkpath(folder);
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        }
        // The README's plain install.
        int code = -1;
        QByteArray log = setupAs(*own, {package}, code, own->runtime, 002);
        QVERIFY2(code == 0, log.constData());
        const QString folder = own->home + u"/.local/share/zorv"_qs;
        QCOMPARE(contentOf(folder), files("0.2.0"));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(own->home + u"/.local/share"_qs).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, 0775u);
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, 0775u);
        // A later update, ~/.local/share still at 0775.
        log = setupAs(*own, {u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, tarball(work.path(), "0.2.1")}, code,
                      own->runtime, 002);
        QVERIFY2(code == 0, log.constData());
        QVERIFY(read(folder + u"/zorv"_qs).contains("# 0.2.1"));

        // A group others share ("nogroup") still counts as others.
        const QString shared = home + u"/.local/share/zorv"_qs;
        log = setupAs(nobodyUser(), {package}, code, runtime(), 002);
        QCOMPARE(code, 7);
        QVERIFY2(log.contains((u"nothing was changed: "_qs + shared + u" is no folder for Zorv, as others may write to "_qs
                               + shared)
                                  .toUtf8()),
                 log.constData());
        QVERIFY(!QFileInfo::exists(shared + u"/zorv"_qs));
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
