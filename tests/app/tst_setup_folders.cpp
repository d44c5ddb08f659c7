// The folders the setup program works in, for a user that is not root ("nobody": the test runs
// as root and drops to it in a child): an install folder, or a folder on the way to it, that
// another user owns or others may write to is refused with words before anything is changed; a
// sticky folder anyone may write to is no trouble on the way to a folder of the user's own; what
// another hand put in the folder (a qt.conf, a plugin folder) keeps a new install out and goes
// from a copy of ours at its update. A link on the way is judged as a step of its own (another
// user's, or one in a folder others may write to, refuses the folder) and the launcher and the
// desktop entry lead past it to the folder judged. Group write is no one else's where the group
// is the user's own private group (Debian's setup under umask 002), and still refuses a group
// that others share; under an access ACL another user or group named with write refuses the
// folder however its mode reads. The folders the setup makes are the user's alone (0700) whatever
// the umask or a default ACL above them, and a refused first install takes them back.
// Without a runtime folder of the user's own, the locks lie in the user's cache folder, in a
// folder only that user may enter. An update asked through another user's link starts nothing,
// whatever refuses it. A first install says how Zorv is started.
#include "core/support/folder_acl.h"
#include "core/updates/folder_writers.h"
#include "core/updates/setup_marks.h"
#include "platform/file_lock.h"
#include "support/setup_packages.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <acl/libacl.h>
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

// The current row's name as a file name of letters, digits and "-".
QString slug()
{
    return QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(u"[^A-Za-z0-9]+"_qs), u"-"_qs);
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Whether the other user can make a file in the folder or write into the file there: run as
// that user.
bool anotherMayWrite(const QString& file)
{
    return QProcess::execute(u"setpriv"_qs, {u"--reuid=4242"_qs, u"--regid=4242"_qs, u"--clear-groups"_qs, u"sh"_qs,
                                             u"-c"_qs, u"echo planted >> \"$0\""_qs, file})
        == 0;
}

} // namespace

class SetupFoldersTest : public QObject {
    Q_OBJECT

    // Where the other user reaches it: below the system's temporary folder, not the test's own.
    QTemporaryDir work{u"/tmp/tst_setup_folders-XXXXXX"_qs};
    QString package;
    QString home;

    // Who the setup runs as, with that user's home, runtime folder and temporary folder, and a
    // folder put first on its command path (none: the path as it is).
    struct User {
        QString name;
        QString group;
        QString home;
        QString runtime;
        QString temporary;
        QString onPath;
    };
    // The process of the last setup run.
    qint64 lastSetup = 0;
    User nobodyUser() const
    {
        return {u"nobody"_qs, u"nogroup"_qs, home, runtime(), work.filePath(u"tmp"_qs), {}};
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
        if (!user.onPath.isEmpty())
            environment.insert(u"PATH"_qs, user.onPath + u':' + environment.value(u"PATH"_qs));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(user.home);
        child.setChildProcessModifier([mask] { ::umask(mask); });
        child.start(u"setpriv"_qs, QStringList{u"--reuid="_qs + user.name, u"--regid="_qs + user.group,
                                                u"--clear-groups"_qs, zorv::test::setupProgramPath(), u"--log"_qs, log}
                                        + arguments);
        // setpriv becomes the setup program: one process.
        lastSetup = child.processId();
        code = child.waitForFinished(40000) ? child.exitCode() : -1;
        return read(log) + child.readAllStandardError();
    }
    QByteArray setupAsOther(const QStringList& arguments, int& code, const QString& runtime)
    {
        return setupAs(nobodyUser(), arguments, code, runtime);
    }
    QString runtime() const { return work.filePath(u"run"_qs); }

    // A user of this system whose group is its own (the system's lists are read as they are),
    // with a home, a runtime and a temporary folder of its own below the folder of that name.
    std::optional<User> userWithItsOwnGroup(const QString& under)
    {
        std::optional<User> own;
        ::setpwent();
        while (const passwd* entry = ::getpwent()) {
            if (entry->pw_uid != 0 && entry->pw_uid != nobody() && zorv::core::isPrivateGroup(entry->pw_gid, entry->pw_uid)) {
                const group* named = ::getgrgid(entry->pw_gid);
                own = User{QString::fromLocal8Bit(entry->pw_name), QString::fromLocal8Bit(named->gr_name), {}, {}, {}, {}};
                break;
            }
        }
        ::endpwent();
        if (!own)
            return own;
        const passwd* entry = ::getpwnam(qPrintable(own->name));
        const QString base = work.filePath(under);
        makeFolder(base, 0755, 0);
        own->home = base + u"/home"_qs;
        own->runtime = base + u"/run"_qs;
        own->temporary = base + u"/tmp"_qs;
        for (const QString& folder : {own->home, own->runtime, own->temporary}) {
            QDir().mkpath(folder);
            if (::chown(QFile::encodeName(folder).constData(), entry->pw_uid, entry->pw_gid) != 0
                || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
                return std::nullopt;
        }
        return own;
    }
    uid_t uidOf(const User& user) const { return ::getpwnam(qPrintable(user.name))->pw_uid; }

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
        const std::optional<User> own = userWithItsOwnGroup(u"private"_qs);
        if (!own)
            QSKIP("this system has no user whose group is its own and nobody else's");
        // The README's plain install.
        int code = -1;
        QByteArray log = setupAs(*own, {package}, code, own->runtime, 002);
        QVERIFY2(code == 0, log.constData());
        const QString folder = own->home + u"/.local/share/zorv"_qs;
        QCOMPARE(contentOf(folder), files("0.2.0"));
        // A later update, with ~/.local/share and the folder at 0775 as other programs under that
        // umask make them.
        for (const QString& open : QStringList{own->home + u"/.local/share"_qs, folder})
            QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0775), 0);
        log = setupAs(*own, {u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, tarball(work.path(), "0.2.1")}, code,
                      own->runtime, 002);
        QVERIFY2(code == 0, log.constData());
        QVERIFY(read(folder + u"/zorv"_qs).contains("# 0.2.1"));
    }

    // Under umask 002 a user whose group others share ("nogroup") installs as the README says:
    // the folders the setup makes are the user's alone (0700) and its desktop entry gives its
    // group no write, while a folder open to that group still refuses an update. A first install
    // refused after its folders were made (a package tar cannot read) leaves none of them behind.
    void aSharedGroupInstallsUnderUmask002()
    {
        User user = nobodyUser();
        user.home = work.filePath(u"shared-home"_qs);
        makeFolder(user.home, 0700, nobody());
        const QString broken = work.filePath(u"broken-setup.tar.gz"_qs);
        write(broken, "no tarball");
        int code = -1;
        QByteArray log = setupAs(user, {broken}, code, runtime(), 002);
        QCOMPARE(code, 7);
        QVERIFY2(log.contains("nothing was changed: the package could not be unpacked"), log.constData());
        QVERIFY2(!QFileInfo::exists(user.home + u"/.local"_qs), log.constData());

        log = setupAs(user, {package}, code, runtime(), 002);
        QVERIFY2(code == 0, log.constData());
        const QString folder = user.home + u"/.local/share/zorv"_qs;
        QCOMPARE(contentOf(folder), files("0.2.0"));
        for (const QString& made : QStringList{user.home + u"/.local"_qs, user.home + u"/.local/share"_qs, folder,
                                    user.home + u"/.local/bin"_qs, user.home + u"/.local/share/applications"_qs})
            QCOMPARE(modeOf(made), mode_t(0700));
        QCOMPARE(modeOf(user.home + u"/.local/share/applications/zorv.desktop"_qs), mode_t(0644));

        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
        log = setupAs(user, {u"--silent"_qs, u"--update"_qs, u"--dir"_qs, folder, tarball(work.path(), "0.2.1")}, code,
                      runtime(), 002);
        QCOMPARE(code, 7);
        QVERIFY2(log.contains((u"nothing was changed: "_qs + folder + u" is no folder for Zorv, as others may write to "_qs
                               + folder)
                                  .toUtf8()),
                 log.constData());
        QVERIFY(read(folder + u"/zorv"_qs).contains("# 0.2.0"));
    }

    // Under an access ACL the mode's group bits are its mask: a folder of the user's own reading
    // "drwxrwxr-x" over its private group still refuses when the ACL lets another user or group
    // write, and so does such a parent; an ACL that names only the user is no trouble. A folder
    // made below a default ACL that gives another user write is made without it. Run as a user
    // whose group is its own, where the mode alone lets only the user write.
    void anAclThatLetsAnotherWriteRefusesTheFolder_data()
    {
        QTest::addColumn<QByteArray>("acl"); // "%own": the user's id
        QTest::addColumn<bool>("onParent");  // the ACL is the parent's, the folder not made yet
        QTest::addColumn<bool>("asDefault");
        QTest::addColumn<QString>("said");   // why it was refused ("%1" the parent); empty: installed
        QTest::newRow("another user named") << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x") << false << false
                                            << "others may write to %1/d";
        QTest::newRow("another group named") << QByteArray("u::rwx,g::r-x,g:4242:rwx,m::rwx,o::r-x") << false << false
                                             << "others may write to %1/d";
        QTest::newRow("another user named on the parent") << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x") << true
                                                          << false << "others may write to %1";
        QTest::newRow("the user named") << QByteArray("u::rwx,u:%own:rwx,g::r-x,m::rwx,o::r-x") << false << false << "";
        QTest::newRow("another user in the parent's default ACL")
            << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x") << true << true << "";
    }
    void anAclThatLetsAnotherWriteRefusesTheFolder()
    {
        QFETCH(QByteArray, acl);
        QFETCH(bool, onParent);
        QFETCH(bool, asDefault);
        QFETCH(QString, said);
        const std::optional<User> own = userWithItsOwnGroup(u"acl-user"_qs);
        if (!own)
            QSKIP("this system has no user whose group is its own and nobody else's");
        acl.replace("%own", QByteArray::number(uidOf(*own)));
        // Outside the user's home, where the other user reaches it.
        makeFolder(work.filePath(u"acl"_qs), 0755, 0);
        const QString parent = work.filePath(u"acl/"_qs + slug());
        const QString target = parent + u"/d"_qs;
        for (const QString& folder : onParent ? QStringList{parent} : QStringList{parent, target}) {
            QDir().mkpath(folder);
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), uidOf(*own), ::getpwnam(qPrintable(own->name))->pw_gid),
                     0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        QVERIFY2(setAcl(onParent ? parent : target, acl.constData(), asDefault), acl.constData());
        int code = -1;
        const QByteArray log = setupAs(*own, {u"--dir"_qs, target, package}, code, own->runtime);
        if (!said.isEmpty()) {
            QCOMPARE(code, 7);
            QVERIFY2(log.contains((u"Zorv-RESULT: 7 nothing was changed: "_qs + target + u" is no folder for Zorv, as "_qs
                                   + said.arg(parent))
                                      .toUtf8()),
                     log.constData());
            QVERIFY(!QFileInfo::exists(target + u"/zorv"_qs));
            // What the ACL says holds: the other user can write there.
            QVERIFY(anotherMayWrite((onParent ? parent : target) + u"/planted"_qs));
            return;
        }
        QVERIFY2(code == 0, log.constData());
        QCOMPARE(contentOf(target), files("0.2.0"));
        if (asDefault)
            QCOMPARE(::acl_extended_file(QFile::encodeName(target).constData()), 1);
        QVERIFY(!anotherMayWrite(target + u"/planted"_qs));
        QVERIFY(!anotherMayWrite(target + u"/zorv"_qs));
        QVERIFY(read(target + u"/zorv"_qs).startsWith("#!/bin/sh"));
    }

    // An update asked by a way through another user's link (one in a sticky folder, which its
    // owner may lay anew at any time) starts nothing by that way, also where the refusal comes
    // before the folder could be judged: another setup at work, or no runtime folder to be had.
    // The same update asked at the folder itself starts the copy there again.
    void anUpdateThroughAnotherUsersLinkStartsNothing_data()
    {
        QTest::addColumn<bool>("locked"); // the setup lock held; else no runtime folder to be had
        QTest::newRow("the setup lock held") << true;
        QTest::newRow("no runtime folder to be had") << false;
    }
    void anUpdateThroughAnotherUsersLinkStartsNothing()
    {
        QFETCH(bool, locked);
        const QString name = locked ? u"locked"_qs : u"no-runtime"_qs;
        const QString sticky = work.filePath(u"sticky-"_qs + name);
        makeFolder(sticky, 01777, 0);
        const QString copy = home + u"/linked-"_qs + name + u"/zorv"_qs;
        makeFolder(copy, 0755, nobody());
        int code = -1;
        QVERIFY2(setupAsOther({u"--dir"_qs, copy, package}, code, runtime()).contains("Zorv-RESULT: 0"),
                 "the copy to update could not be installed");
        // The copy writes down which setup started it.
        write(copy + u"/zorv"_qs, "#!/bin/sh\necho \"$ZORV_SETUP_PROCESS\" >> \"$(dirname \"$0\")/started\"\n", true);
        QCOMPARE(::chown(QFile::encodeName(copy + u"/zorv"_qs).constData(), nobody(), nogroup()), 0);
        const QString link = sticky + u"/zorv"_qs;
        QVERIFY(QFile::link(copy, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), another, another), 0);

        std::optional<zorv::platform::FileLock> lock;
        QString runtimeGiven = runtime();
        const QString cacheFolder = home + u"/.cache/zorv-devozid-runtime"_qs;
        if (locked) {
            const QString path = zorv::core::setupLockPath(runtime());
            write(path, {});
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody(), nogroup()), 0);
            lock.emplace(path);
            QVERIFY(lock->outcome() == zorv::platform::FileLock::Outcome::Held);
        } else {
            runtimeGiven.clear();
            makeFolder(home + u"/.cache"_qs, 0700, nobody());
            QDir(cacheFolder).removeRecursively();
            makeFolder(cacheFolder, 0777, 0);
        }
        const QStringList update{u"--silent"_qs, u"--update"_qs, u"--dir"_qs};
        int linkCode = -1;
        const QByteArray linkLog = setupAsOther(update + QStringList{link, package}, linkCode, runtimeGiven);
        const qint64 throughLink = lastSetup;
        const QByteArray log = setupAsOther(update + QStringList{copy, package}, code, runtimeGiven);
        const qint64 atTheFolder = lastSetup;
        if (!locked)
            QDir(cacheFolder).removeRecursively();
        const auto starters = [&] { return read(copy + u"/started"_qs).split('\n'); };
        QTRY_VERIFY2_WITH_TIMEOUT(starters().contains(QByteArray::number(atTheFolder)), log.constData(), 20000);
        QVERIFY2(!starters().contains(QByteArray::number(throughLink)), linkLog.constData());
        QCOMPARE(linkCode, 7);
        QVERIFY2(linkLog.contains((u"Zorv was not started again: "_qs + link + u" leads through a link"_qs).toUtf8()),
                 linkLog.constData());
        QCOMPARE(code, 7);
        QVERIFY2(log.contains(locked ? "another Zorv Setup is at work" : "no folder of this user's own could be had"),
                 log.constData());
    }

    // After a first install the setup says how Zorv is started: from the desktop's menu where
    // its entry was written, and by the launcher's name where its folder is on the command path,
    // else by the launcher's whole path (Debian puts ~/.local/bin on the path at the sign-in
    // only where it was there then), else by the program's own.
    void aFirstInstallSaysHowToStartZorv_data()
    {
        QTest::addColumn<QString>("before"); // "": nothing; "bin": ~/.local/bin there; "launcher", "entry": the user's own
        QTest::addColumn<bool>("binOnPath");
        QTest::addColumn<QString>("said"); // "%home", "%folder": the home, the install folder
        const QString menu = u"to start Zorv, choose Zorv among the applications of the desktop's menu, or type "_qs;
        QTest::newRow("a new launcher folder")
            << "" << false
            << menu + u"%home/.local/bin/zorv (or zorv from the next sign-in on, when the system puts %home/.local/bin on the command path)"_qs;
        QTest::newRow("the launcher folder on the path") << "bin" << true << menu + u"zorv"_qs;
        QTest::newRow("the launcher folder not on the path") << "bin" << false << menu + u"%home/.local/bin/zorv"_qs;
        QTest::newRow("a launcher of the user's own") << "launcher" << true << menu + u"%folder/zorv"_qs;
        QTest::newRow("a desktop entry of the user's own") << "entry" << true << u"to start Zorv, type zorv"_qs;
    }
    void aFirstInstallSaysHowToStartZorv()
    {
        QFETCH(QString, before);
        QFETCH(bool, binOnPath);
        QFETCH(QString, said);
        User user = nobodyUser();
        user.home = work.filePath(u"words-"_qs + slug());
        makeFolder(user.home, 0700, nobody());
        const QString bin = user.home + u"/.local/bin"_qs;
        if (!before.isEmpty())
            QVERIFY(QDir().mkpath(bin));
        if (before == u"launcher")
            write(bin + u"/zorv"_qs, "#!/bin/sh\nexec my-own-zorv\n", true);
        if (before == u"entry")
            write(user.home + u"/.local/share/applications/zorv.desktop"_qs, "[Desktop Entry]\nExec=my-own-zorv\n");
        if (!before.isEmpty())
            QCOMPARE(QProcess::execute(u"chown"_qs, {u"-R"_qs, u"nobody:nogroup"_qs, user.home + u"/.local"_qs}), 0);
        if (binOnPath)
            user.onPath = bin;
        int code = -1;
        const QByteArray log = setupAs(user, {package}, code, runtime());
        QVERIFY2(code == 0, log.constData());
        const QString folder = user.home + u"/.local/share/zorv"_qs;
        QVERIFY2(log.contains(said.replace(u"%home"_qs, user.home).replace(u"%folder"_qs, folder).toUtf8()), log.constData());
    }

    // The launcher's folder and the desktop's menu folder are judged as the install folder is:
    // where another user may write into one (by its mode or an ACL entry), or owns it, nothing
    // of Zorv's goes in it and the words say so, with the program's own path to type; the other
    // folder still takes its part.
    void theLauncherAndMenuFoldersAreJudged_data()
    {
        QTest::addColumn<QString>("folder"); // below the home
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner"); // 1 the user the setup runs as, 2 another user
        QTest::addColumn<QByteArray>("acl");
        QTest::addColumn<QString>("why"); // %1: the folder
        QTest::newRow("a launcher folder open to all") << ".local/bin" << 0777 << 1 << QByteArray()
                                                       << "others may write to %1";
        QTest::newRow("a launcher folder another user may write to by its ACL")
            << ".local/bin" << 0755 << 1 << QByteArray("u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x")
            << "others may write to %1";
        QTest::newRow("a menu folder open to all") << ".local/share/applications" << 0777 << 1 << QByteArray()
                                                   << "others may write to %1";
        QTest::newRow("a menu folder another user may write to by its ACL")
            << ".local/share/applications" << 0755 << 1 << QByteArray("u::rwx,g::r-x,g:4242:rwx,m::rwx,o::r-x")
            << "others may write to %1";
        QTest::newRow("another user's menu folder") << ".local/share/applications" << 0755 << 2 << QByteArray()
                                                    << "%1 belongs to another user";
        QTest::newRow("a launcher folder on a way open to all") << ".local" << 0777 << 1 << QByteArray()
                                                                << "others may write to %1";
    }
    void theLauncherAndMenuFoldersAreJudged()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(int, owner);
        QFETCH(QByteArray, acl);
        QFETCH(QString, why);
        User user = nobodyUser();
        user.home = work.filePath(u"launch-"_qs + slug());
        // A home others may enter, as many are.
        makeFolder(user.home, 0755, nobody());
        for (const QString& way : {u".local"_qs, u".local/share"_qs})
            makeFolder(user.home + u'/' + way, 0755, nobody());
        const QString judged = user.home + u'/' + folder;
        makeFolder(judged, mode_t(mode), owner == 1 ? nobody() : another);
        if (!acl.isEmpty())
            QVERIFY2(setAcl(judged, acl.constData(), false), acl.constData());
        // The other user may put a launcher or an entry of its own there.
        if (owner == 1)
            QVERIFY(anotherMayWrite(judged + u"/planted"_qs));
        QFile::remove(judged + u"/planted"_qs);
        // Installed beside them, so that a way open to all refuses no more than them.
        const QString installed = user.home + u"/programs/zorv"_qs;
        int code = -1;
        const QByteArray log = setupAs(user, {u"--dir"_qs, installed, package}, code, runtime());
        QVERIFY2(code == 0, log.constData());
        QCOMPARE(contentOf(installed), files("0.2.0"));
        const QString bin = user.home + u"/.local/bin"_qs;
        const QString applications = user.home + u"/.local/share/applications"_qs;
        const bool binRefused = bin.startsWith(judged);
        const bool menuRefused = applications.startsWith(judged);
        QCOMPARE(QFileInfo(bin + u"/zorv"_qs).isSymLink(), !binRefused);
        QCOMPARE(QFileInfo::exists(applications + u"/zorv.desktop"_qs), !menuRefused);
        if (binRefused)
            QVERIFY2(log.contains((u"no launcher was made in "_qs + bin + u", as "_qs + why.arg(judged) + u": Zorv is "_qs
                                   + installed + u"/zorv"_qs)
                                      .toUtf8()),
                     log.constData());
        if (menuRefused)
            QVERIFY2(log.contains((u"no desktop entry was written in "_qs + applications + u", as "_qs + why.arg(judged))
                                      .toUtf8()),
                     log.constData());
        const QString start = menuRefused ? u"to start Zorv, type "_qs
                                          : u"to start Zorv, choose Zorv among the applications of the desktop's menu, or type "_qs;
        QVERIFY2(log.contains((start + (binRefused ? installed + u"/zorv"_qs : bin + u"/zorv"_qs)).toUtf8()), log.constData());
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

    // The README's install line in a home below the system's folder of homes (0711) that another
    // user may enter and whose default ACL gives that user every right: every folder the setup
    // makes on its way, the cache and the folder its locks go in without a runtime folder
    // included, is the user's alone (0700), and the other user can make nothing in any of them.
    void aHomeWhoseDefaultAclLetsAnotherWriteGetsNoFolderOpenToIt_data()
    {
        QTest::addColumn<bool>("withRuntime");
        QTest::newRow("with a runtime folder") << true;
        QTest::newRow("without a runtime folder") << false;
    }
    void aHomeWhoseDefaultAclLetsAnotherWriteGetsNoFolderOpenToIt()
    {
        QFETCH(bool, withRuntime);
        const QString homes = work.filePath(u"acl-homes-"_qs + slug());
        makeFolder(homes, 0711, 0);
        User user = nobodyUser();
        user.home = homes + u"/user"_qs;
        makeFolder(user.home, 0700, nobody());
        user.temporary = user.home + u"/tmp"_qs;
        user.runtime = user.home + u"/run"_qs;
        makeFolder(user.temporary, 0700, nobody());
        makeFolder(user.runtime, 0700, nobody());
        // The other user may enter the home, and write to whatever is made in it as it allows.
        QVERIFY(setAcl(user.home, "u::rwx,u:4242:--x,g::---,m::--x,o::---"));
        QVERIFY(setAcl(user.home, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---", true));
        int code = -1;
        const QByteArray log = setupAs(user, {package}, code, withRuntime ? user.runtime : QString());
        const QString cache = user.home + u"/.cache"_qs;
        QStringList made{user.home + u"/.local"_qs, user.home + u"/.local/share"_qs, user.home + u"/.local/share/zorv"_qs,
                         user.home + u"/.local/bin"_qs, user.home + u"/.local/share/applications"_qs};
        if (!withRuntime)
            made += {cache, cache + u"/zorv-devozid-runtime"_qs};
        QVERIFY2(code == 0, log.constData());
        QCOMPARE(contentOf(user.home + u"/.local/share/zorv"_qs), files("0.2.0"));
        QCOMPARE(QFileInfo::exists(cache), !withRuntime);
        for (const QString& folder : made) {
            QCOMPARE(modeOf(folder), mode_t(0700));
            QVERIFY2(!anotherMayWrite(folder + u"/planted"_qs), qPrintable(folder));
        }
        QVERIFY(!anotherMayWrite(user.home + u"/.local/bin/zorv"_qs));
    }

};

QTEST_GUILESS_MAIN(SetupFoldersTest)
#include "tst_setup_folders.moc"
