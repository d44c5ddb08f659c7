// Where the program and its setup program keep their locks and the quit socket: XDG_RUNTIME_DIR
// when it is the user's own, else a folder of the user's cache that only the user may enter;
// nothing when another user made that one first, or when the cache folder is open to others (the
// user's own private group is no other; another user named in its ACL is).
#include "core/updates/folder_writers.h"
#include "core/updates/setup_marks.h"
#include "support/folder_acl.h"
#include "support/homes_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <acl/libacl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another user than the one the test runs as.
constexpr uid_t another = 4242;

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

class RuntimeFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theUsersOwnFolderServes_data()
    {
        QTest::addColumn<QString>("runtime"); // "": no XDG_RUNTIME_DIR; "own", "open", "other's", "acl"
        QTest::addColumn<bool>("cacheTaken");  // another user made the cache's folder first
        QTest::addColumn<QString>("chosen");   // "runtime", "cache", "" (none)
        // Who else may write into the cache folder: "" nobody, "own" the user's private group,
        // "shared" a group others share, "acl" another user named in its ACL.
        QTest::addColumn<QString>("cacheOpen");
        QTest::newRow("its own runtime folder") << "own" << false << "runtime" << "";
        QTest::newRow("its own runtime folder, open to others") << "open" << false << "runtime" << "";
        QTest::newRow("its own runtime folder, open to another by its ACL") << "acl" << false << "runtime" << "";
        QTest::newRow("no runtime folder") << "" << false << "cache" << "";
        QTest::newRow("another user's runtime folder") << "other's" << false << "cache" << "";
        QTest::newRow("no runtime folder, the cache's taken first") << "" << true << "" << "";
        // Under umask 002 the cache folder is open to the user's group.
        QTest::newRow("no runtime folder, the cache open to its private group") << "" << false << "cache" << "own";
        QTest::newRow("no runtime folder, the cache open to a shared group") << "" << false << "" << "shared";
        QTest::newRow("no runtime folder, the cache open to another by its ACL") << "" << false << "" << "acl";
    }
    void theUsersOwnFolderServes()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, cacheTaken);
        QFETCH(QString, chosen);
        QFETCH(QString, cacheOpen);
        if ((runtime == u"other's" || cacheTaken || cacheOpen == u"shared") && ::geteuid() != 0)
            QSKIP("another user's folder can only be made by a test that runs as root");
        if (cacheOpen == u"own" && !zorv::core::isPrivateGroup(::getegid(), ::geteuid()))
            QSKIP("the user this test runs as has no group of its own");
        QTemporaryDir base;
        const QString run = base.filePath(u"run"_qs);
        const QString cache = base.filePath(u"cache"_qs);
        const QString inCache = cache + u"/zorv-devozid-runtime"_qs;
        QVERIFY(QDir().mkpath(run));
        QVERIFY(::chmod(QFile::encodeName(run).constData(), runtime == u"open" ? 0755 : 0700) == 0);
        if (runtime == u"acl")
            QVERIFY(setAcl(run, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (runtime == u"other's")
            QVERIFY(::chown(QFile::encodeName(run).constData(), another, another) == 0);
        QVERIFY(QDir().mkpath(cache));
        if (cacheOpen == u"own" || cacheOpen == u"shared")
            QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0775) == 0);
        // Its mode reads "drwxrwxr-x" over a group that may not write.
        if (cacheOpen == u"acl")
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x"));
        // "nogroup": the group of every user that has none of its own.
        if (cacheOpen == u"shared")
            QVERIFY(::chown(QFile::encodeName(cache).constData(), ::geteuid(), 65534) == 0);
        if (cacheTaken) {
            QVERIFY(QDir().mkpath(inCache));
            QVERIFY(::chown(QFile::encodeName(inCache).constData(), another, another) == 0);
        }
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QString found = zorv::core::runtimeFolder();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("XDG_CACHE_HOME", savedCache);
        QCOMPARE(found, chosen == u"runtime" ? run : chosen == u"cache" ? inCache : QString());
        if (!found.isEmpty())
            QCOMPARE(modeOf(found), mode_t(0700));
    }

    // Without a runtime folder, and with no cache folder yet, as an ordinary user in a home below
    // the system's folder of homes (0711): the cache and the folder in it are made for the user
    // alone. Where the home's default ACL gives another user write, what is made takes that entry,
    // and the mode leaves it nothing: the folder serves, as only this program and its setup make
    // anything in it, each lock and socket for the user alone.
    void theCacheItMakesIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("aclHome");
        QTest::newRow("a plain home") << false;
        QTest::newRow("a home whose default ACL lets another user write") << true;
    }
    void theCacheItMakesIsTheUsersAlone()
    {
        QFETCH(bool, aclHome);
        if (!zorv::test::HomesFolder::inTheUsersRun())
            return zorv::test::HomesFolder::runTheRowThere();
        const QString home = QDir::homePath();
        const QString cache = home + u"/.cache"_qs;
        if (aclHome)
            QVERIFY(setAcl(home, "u::rwx,u:4243:rwx,g::---,m::rwx,o::---", true));
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_CACHE_HOME");
        const QString found = zorv::core::runtimeFolder();
        QCOMPARE(found, cache + u"/zorv-devozid-runtime"_qs);
        for (const QString& made : {cache, found}) {
            // Mode 0700 is a mask of nothing for the other user's entry.
            QCOMPARE(modeOf(made), mode_t(0700));
            QCOMPARE(::acl_extended_file(QFile::encodeName(made).constData()), aclHome ? 1 : 0);
        }
    }

};

QTEST_GUILESS_MAIN(RuntimeFolderTest)
#include "tst_runtime_folder.moc"
