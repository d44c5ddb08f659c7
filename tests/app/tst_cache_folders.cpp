#include "app/cache_folders.h"
#include "app/crash_records.h"
#include "core/support/folder_acl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::ui;

namespace {

// The sentence a making threw, or empty when it made the folder.
QString refusalOf(const QString& path, const QString& root)
{
    try {
        ::close(openCacheFolder(path, root));
        return {};
    } catch (const std::runtime_error& refused) {
        return QString::fromUtf8(refused.what());
    }
}

// The child's side of a hold by another user: holds the area below the root, and keeps this run's
// crash record there (pruning the old ones through the folder held) until its clean end. Prints
// what came of it.
int holdAsChild(const char* area, const char* root)
{
    const HeldFolder held = holdCacheFolder(QFile::decodeName(area), QFile::decodeName(root));
    if (!held.isHeld()) {
        std::printf("refused: %s\n", qPrintable(held.why()));
        return 1;
    }
    CrashRecords records(held);
    const bool installed = records.installed() && QFileInfo::exists(records.path());
    restoreCrashHandlers(records);
    std::printf(installed ? "held\n" : "no crash record\n");
    return installed ? 0 : 1;
}

} // namespace

class CacheFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theAreasLieBelowTheRoot()
    {
        QCOMPARE(cachePathFor(QStringLiteral("/c"), CacheArea::Downloads), QStringLiteral("/c/zorv/Downloads"));
        QCOMPARE(cachePathFor(QStringLiteral("/c/"), CacheArea::Diagnostics), QStringLiteral("/c/zorv/Diagnostics"));
        QCOMPARE(cachePathFor(QStringLiteral("/c"), CacheArea::Helpers), QStringLiteral("/c/zorv/Helpers"));
        QCOMPARE(cachePathFor(QStringLiteral("/c"), CacheArea::Installer), QStringLiteral("/c/zorv/Installer"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cachePathFor(QStringLiteral("/c"), CacheArea(4)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cachePathFor(QStringLiteral("c"), CacheArea::Downloads));
    }

    void foldersOnTheWay_data()
    {
        QTest::addColumn<QString>("layout"); // what lies in the temporary folder before
        QTest::addColumn<QString>("root");   // relative to the temporary folder
        QTest::addColumn<QString>("below");  // the path asked for, relative to the root
        QTest::addColumn<QString>("refusal");
        const QString redirected = QStringLiteral("The application cache cannot use redirected folders.");
        QTest::newRow("made from nothing") << "" << "home/.cache" << "zorv/Diagnostics" << "";
        QTest::newRow("there already") << "dir:home/.cache/zorv/Diagnostics" << "home/.cache" << "zorv/Diagnostics" << "";
        // A home reached through a link is above the root: the start goes on.
        QTest::newRow("home through a link") << "dir:real-home;link:home=real-home" << "home/.cache" << "zorv/Downloads" << "";
        QTest::newRow("root is a link") << "dir:real-cache;dir:home;link:home/.cache=real-cache" << "home/.cache" << "zorv/Downloads" << "";
        QTest::newRow("link below the root") << "dir:elsewhere;dir:home/.cache;link:home/.cache/zorv=elsewhere"
                                             << "home/.cache" << "zorv/Downloads" << redirected;
        QTest::newRow("link at the area") << "dir:elsewhere;dir:home/.cache/zorv;link:home/.cache/zorv/Downloads=elsewhere"
                                          << "home/.cache" << "zorv/Downloads" << redirected;
        QTest::newRow("a file where a folder belongs") << "dir:home/.cache;file:home/.cache/zorv" << "home/.cache"
                                                       << "zorv/Downloads" << redirected;
        QTest::newRow("dot dot") << "" << "home/.cache" << "zorv/../x" << "The application cache path is invalid.";
        QTest::newRow("unmakeable") << "dir:home/.cache;readonly:home/.cache" << "home/.cache" << "zorv/Downloads"
                                    << "The application cache could not be created.";
        // What is made takes another user's default entry: judged as made, and nothing made in it.
        QTest::newRow("made below a default ACL for another user")
            << "dir:home/.cache;default-acl:home/.cache" << "home/.cache" << "zorv/Diagnostics"
            << "The application cache could not be created.";
        QTest::newRow("the root made below a default ACL for another user")
            << "dir:home;default-acl:home" << "home/.cache" << "zorv/Diagnostics"
            << "The application cache could not be created.";
    }

    void foldersOnTheWay()
    {
        QFETCH(QString, layout);
        QFETCH(QString, root);
        QFETCH(QString, below);
        QFETCH(QString, refusal);
        if (layout.contains(QStringLiteral("readonly")) && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        for (const QString& step : layout.split(u';', Qt::SkipEmptyParts)) {
            const QString what = step.section(u':', 0, 0);
            const QString where = step.section(u':', 1);
            if (what == QStringLiteral("dir"))
                QVERIFY(QDir(dir.path()).mkpath(where));
            else if (what == QStringLiteral("file"))
                QVERIFY(QFile(dir.filePath(where)).open(QIODevice::WriteOnly));
            else if (what == QStringLiteral("link"))
                QVERIFY(QFile::link(dir.filePath(where.section(u'=', 1)), dir.filePath(where.section(u'=', 0, 0))));
            else if (what == QStringLiteral("default-acl"))
                QVERIFY(setAcl(dir.filePath(where), "u::rwx,u:4242:rwx,g::---,m::rwx,o::---", true));
            else if (what == QStringLiteral("readonly"))
                QVERIFY(QFile::setPermissions(dir.filePath(where), QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString rootPath = dir.filePath(root);
        const QString path = rootPath + u'/' + below;
        QCOMPARE(refusalOf(path, rootPath), refusal);
        // Made for the user alone, whatever came of it.
        if (!layout.contains(u"/zorv"_qs) && QFileInfo::exists(rootPath + u"/zorv"_qs))
            QCOMPARE(QFileInfo(rootPath + u"/zorv"_qs).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
        if (layout.contains(u"default-acl"_qs))
            QVERIFY(!QFileInfo::exists(rootPath + u"/zorv/Diagnostics"_qs));
        if (refusal.isEmpty()) {
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(refusalOf(path, rootPath), QString()); // asked again, the same answer
        }
    }

    // Held only where no other user may change a folder on the way from the root (nothing is
    // made where one may), and then through a descriptor of the very folder made.
    void holdsOnlyWhatNoOtherMayChange_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why"); // %root: the root; %other: the other user's folder
        QTest::newRow("an ordinary cache") << "" << "";
        QTest::newRow("held there already") << "made" << "";
        QTest::newRow("an ACL entry on the root for another user") << "acl" << "others may write to %root";
        QTest::newRow("the area others may write to") << "open area" << "others may write to %root/zorv/Diagnostics";
        QTest::newRow("the root a link to another user's folder") << "link" << "%other belongs to another user";
        // The root made below a home whose default ACL gives another user an entry takes it as its
        // own default, and with it whatever is made there with a wide mode (GStreamer's folder):
        // refused as made, and again at every start after.
        QTest::newRow("the root made below a default ACL for another user")
            << "made below default acl" << "others may write to what is made in %root";
        QTest::newRow("the root with a default ACL for another user") << "default acl" << "others may write to what is made in %root";
        QTest::newRow("the root with a default ACL letting another user read") << "default acl to read" << "";
        // A link of the user's own to a folder of the user's own (the cache moved to another disk)
        // is taken as it was judged; another user's link is not.
        QTest::newRow("the user's own link below the root") << "own link:zorv" << "";
        QTest::newRow("the user's own link at the area") << "own link:zorv/Diagnostics" << "";
        QTest::newRow("another user's link below the root") << "other's link:zorv"
                                                            << "%root/zorv is a link that belongs to another user";
    }
    void holdsOnlyWhatNoOtherMayChange()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString root = dir.filePath(QStringLiteral("cache"));
        const QString other = dir.filePath(QStringLiteral("other"));
        const QString area = root + QStringLiteral("/zorv/Diagnostics");
        const QString linked = how.section(u':', 1); // where a link lies below the root
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        if ((how == QStringLiteral("link") || how.startsWith(QStringLiteral("other's"))) && ::geteuid() != 0)
            QSKIP("a folder or link of another user's can only be made by a test that runs as root");
        if (how == QStringLiteral("link")) {
            QVERIFY(QDir().mkpath(other) && ::chown(QFile::encodeName(other).constData(), 4242, 4242) == 0);
            QVERIFY(QFile::link(other, root));
        } else if (how == QStringLiteral("made below default acl")) {
            QVERIFY(setAcl(dir.path(), "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", true));
        } else {
            QVERIFY(QDir().mkpath(root) && ::chmod(QFile::encodeName(root).constData(), 0700) == 0);
        }
        if (how == QStringLiteral("acl"))
            QVERIFY(setAcl(root, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (how == QStringLiteral("default acl"))
            QVERIFY(setAcl(root, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---", true));
        if (how == QStringLiteral("default acl to read"))
            QVERIFY(setAcl(root, "u::rwx,u:4242:r-x,g::---,m::rwx,o::---", true));
        if (!linked.isEmpty()) {
            QVERIFY(QDir().mkpath(elsewhere) && ::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
            QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + linked).path()));
            QVERIFY(QFile::link(elsewhere, root + u'/' + linked));
            if (how.startsWith(QStringLiteral("other's")))
                QVERIFY(::lchown(QFile::encodeName(root + u'/' + linked).constData(), 4242, 4242) == 0);
        }
        if (how == QStringLiteral("made") || how == QStringLiteral("open area"))
            QVERIFY(QDir().mkpath(area));
        if (how == QStringLiteral("open area"))
            QVERIFY(::chmod(QFile::encodeName(area).constData(), 0777) == 0);
        const HeldFolder held = holdCacheFolder(area, root);
        QCOMPARE(held.path(), area);
        QCOMPARE(held.why(), QString(why).replace(QStringLiteral("%root"), root).replace(QStringLiteral("%other"), other));
        QCOMPARE(held.isHeld(), why.isEmpty());
        if (!why.isEmpty()) {
            QCOMPARE(held.descriptor(), -1);
            // Nothing made in a folder another may change.
            QCOMPARE(QFileInfo::exists(root + QStringLiteral("/zorv")),
                     how == QStringLiteral("open area") || !linked.isEmpty());
            QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/Diagnostics")));
            return;
        }
        struct stat seen {};
        struct stat opened {};
        QVERIFY(::stat(QFile::encodeName(area).constData(), &seen) == 0);
        QVERIFY(::fstat(held.descriptor(), &opened) == 0);
        QCOMPARE(opened.st_ino, seen.st_ino);
        if (how.isEmpty() || !linked.isEmpty())
            QCOMPARE(opened.st_mode & 0777, mode_t(0700)); // made for the user alone
        if (!linked.isEmpty()) // made where the link leads
            QVERIFY(QFileInfo(linked.endsWith(QStringLiteral("Diagnostics")) ? elsewhere : elsewhere + QStringLiteral("/Diagnostics")).isDir());
        QVERIFY(::fcntl(held.descriptor(), F_GETFD) & FD_CLOEXEC);
    }

    // An ordinary user below a folder of the system's that users may pass but not read (/home
    // 0711): the cache's folders are held all the same, and what is kept there is kept.
    void holdsBelowAFolderItMayPassButNotRead()
    {
        if (::geteuid() != 0)
            QSKIP("another user's hand can only be had by a test that runs as root");
        QTemporaryDir dir(QStringLiteral("/tmp/tst_cache_folders-XXXXXX"));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString gate = dir.filePath(QStringLiteral("home"));
        const QString home = gate + QStringLiteral("/user");
        const QString area = home + QStringLiteral("/.cache/zorv/Diagnostics");
        QVERIFY(QDir().mkpath(home) && ::chmod(QFile::encodeName(gate).constData(), 0711) == 0);
        // An old record that the hold prunes through the folder held.
        const QString old = home + QStringLiteral("/.cache/zorv/Diagnostics/{0A1B2C3D-0000-4000-8000-00000000ABCD}.crash.txt");
        QVERIFY(QDir().mkpath(area));
        QFile record(old);
        QVERIFY(record.open(QIODevice::WriteOnly) && record.write("outcome=unfinished_session\n") > 0);
        record.close();
        QCOMPARE(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-ec"),
                                                          QStringLiteral("touch -d '40 days ago' \"$2\"; chown -R 4242:4242 \"$1\"; "
                                                                         "chmod -R go-rwx \"$1\""),
                                                          QStringLiteral("sh"), home, old}),
                 0);
        QProcess child;
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=4242"), QStringLiteral("--regid=4242"), QStringLiteral("--clear-groups"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--hold"), area,
                     home + QStringLiteral("/.cache")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(), QStringLiteral("held"));
        QCOMPARE(child.exitCode(), 0);
        // The old record went, and this run's went with its clean end.
        QCOMPARE(QDir(area).entryList(QDir::Files), QStringList());
    }

    void aRelativePathIsRefused()
    {
        QCOMPARE(refusalOf(QStringLiteral("zorv/Downloads"), QStringLiteral("/tmp")),
                 QStringLiteral("The application cache must have an absolute path."));
        QCOMPARE(refusalOf(QStringLiteral("/tmp/x/.cache-other/zorv"), QStringLiteral("/tmp/x/.cache")),
                 QStringLiteral("The application cache location is invalid."));
    }
};

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdAsChild(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    CacheFoldersTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cache_folders.moc"
