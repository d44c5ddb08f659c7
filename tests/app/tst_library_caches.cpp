// Where the libraries keep their caches of code when the user's cache folder is another user's
// to change, as the start held it (or made it and held it then).
#include "app/library_caches.h"
#include "core/support/folder_acl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const variables[] = {"QT_DISABLE_SHADER_DISK_CACHE", "QML_DISABLE_DISK_CACHE", "MESA_SHADER_CACHE_DISABLE",
                                 "MESA_SHADER_CACHE_DIR", "GST_REGISTRY", "GST_REGISTRY_1_0"};

mode_t modeOf(const QString& path)
{
    struct stat seen {};
    return ::lstat(QFile::encodeName(path).constData(), &seen) == 0 ? seen.st_mode & 07777 : mode_t(-1);
}

} // namespace

class LibraryCachesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        for (const char* name : variables)
            qunsetenv(name);
    }

    void theLibrariesKeepTheirCachesFromOthers_data()
    {
        QTest::addColumn<QString>("cache");  // how the user's cache folder is laid
        QTest::addColumn<bool>("runtime");    // a runtime folder to keep them in
        QTest::addColumn<bool>("kept");       // whether they are kept away from it
        QTest::newRow("the user's own") << "own" << true << false;
        QTest::newRow("not made yet, in the user's own folder") << "missing" << true << false;
        QTest::newRow("others may write to it") << "open" << true << true;
        QTest::newRow("another user's") << "another's" << true << true;
        QTest::newRow("the user's link to another user's folder") << "link" << true << true;
        QTest::newRow("another user's, and no runtime folder") << "another's" << false << true;
        // Made by the start below a home whose default ACL gives another user an entry: the cache
        // takes it, and so would what GStreamer makes there.
        QTest::newRow("made below a default ACL that lets another user write") << "made by an ACL" << true << true;
    }
    void theLibrariesKeepTheirCachesFromOthers()
    {
        QFETCH(QString, cache);
        QFETCH(bool, runtime);
        QFETCH(bool, kept);
        if (kept && ::geteuid() != 0 && cache != u"open" && cache != u"made by an ACL")
            QSKIP("another user's folder can only be laid by a test that runs as root");
        QTemporaryDir place;
        QVERIFY(QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ExeGroup | QFile::ExeOther));
        const QString root = place.path() + QStringLiteral("/cache");
        if (cache == u"own" || cache == u"open" || cache == u"another's")
            QVERIFY(QDir().mkdir(root));
        if (cache == u"open")
            QVERIFY(::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        if (cache == u"another's")
            QVERIFY(::chown(QFile::encodeName(root).constData(), 4242, 4242) == 0);
        if (cache == u"link") {
            const QString other = place.path() + QStringLiteral("/other");
            QVERIFY(QDir().mkdir(other) && ::chown(QFile::encodeName(other).constData(), 4242, 4242) == 0);
            QVERIFY(QFile::link(other, root));
        }
        if (cache == u"made by an ACL")
            QVERIFY(setAcl(place.path(), "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", true));
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        if (cache == u"made by an ACL")
            QVERIFY(::acl_delete_def_file(QFile::encodeName(folder).constData()) == 0); // a runtime folder of its own

        const zorv::ui::HeldFolder held = zorv::ui::holdCacheRoot(root);
        const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(held, runtime ? folder : QString());
        QCOMPARE(!caches.why.isEmpty(), kept);
        QCOMPARE(caches.why, held.why());
        if (!kept) {
            for (const char* name : variables)
                QVERIFY2(!qEnvironmentVariableIsSet(name), name);
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/library-cache")));
            QVERIFY(caches.said.isEmpty());
            // Made, where it was missing, for the user alone.
            if (cache == u"missing")
                QCOMPARE(modeOf(root), mode_t(0700));
            return;
        }
        if (cache == u"made by an ACL")
            QCOMPARE(caches.why, QStringLiteral("others may write to what is made in %1").arg(root));
        QCOMPARE(qgetenv("QT_DISABLE_SHADER_DISK_CACHE"), QByteArray("1"));
        QCOMPARE(qgetenv("QML_DISABLE_DISK_CACHE"), QByteArray("1"));
        if (!runtime) {
            // GStreamer is pointed where no registry lies and none can be made.
            QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
            const QString registry = qEnvironmentVariable("GST_REGISTRY_1_0");
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), registry);
            QVERIFY(registry.startsWith(QStringLiteral("/proc/")));
            QVERIFY(!QDir().mkpath(QFileInfo(registry).path()));
            QVERIFY(caches.said.contains(QStringLiteral("GStreamer keeps no registry on disk, as ") + caches.why));
            return;
        }
        // Neither Mesa's cache nor GStreamer's registry lies anywhere below the refused folder.
        const QString own = folder + QStringLiteral("/library-cache");
        QCOMPARE(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), own);
        QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), own + QStringLiteral("/gstreamer-registry.bin"));
        QCOMPARE(qEnvironmentVariable("GST_REGISTRY_1_0"), own + QStringLiteral("/gstreamer-registry.bin"));
        QVERIFY(!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"));
        QCOMPARE(modeOf(own), mode_t(0700));
        QCOMPARE(caches.said, QStringLiteral("the libraries keep their caches in %1, as %2").arg(own, caches.why));
    }

    // The runtime folder's "library-cache" a link: the user's own, left from before, to the
    // refused cache, or another user's, laid while the runtime folder was open to all. GStreamer
    // still keeps its registry nowhere below the refused folder: in a folder of this run's own,
    // gone with what it wrote there once the run ends.
    void aLinkAtThePrivateFolderIsNotTaken_data()
    {
        QTest::addColumn<bool>("another"); // the link is another user's
        QTest::newRow("the user's own link to the refused cache") << false;
        QTest::newRow("another user's link to the refused cache") << true;
    }
    void aLinkAtThePrivateFolderIsNotTaken()
    {
        QFETCH(bool, another);
        if (another && ::geteuid() != 0)
            QSKIP("another user's link can only be laid by a test that runs as root");
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        QVERIFY(QDir().mkdir(root) && ::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        const QString folder = place.path() + QStringLiteral("/run");
        const QString link = folder + QStringLiteral("/library-cache");
        QVERIFY(QDir().mkdir(folder) && QFile::link(root, link));
        if (another)
            QVERIFY(::lchown(QFile::encodeName(link).constData(), 4242, 4242) == 0);
        QString fresh;
        {
            const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), folder);
            QCOMPARE(caches.why, QStringLiteral("others may write to %1").arg(root));
            // No folder of its own for Mesa: it keeps no cache, and nothing points below the link.
            QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
            QVERIFY(!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"));
            fresh = caches.fresh();
            QVERIFY(fresh.startsWith(folder + QStringLiteral("/zorv-library-cache-")));
            const QString registry = fresh + QStringLiteral("/gstreamer-registry.bin");
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY_1_0"), registry);
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), registry);
            QCOMPARE(modeOf(fresh), mode_t(0700));
            QFileInfo made(fresh);
            QVERIFY(made.isDir() && !made.isSymLink());
            QCOMPARE(caches.said, QStringLiteral("Mesa and Qt keep no shader caches and GStreamer keeps its registry in "
                                                 "%1 for this run alone, as %2")
                                      .arg(fresh, caches.why));
            // GStreamer writes its registry through a temporary file it renames.
            QFile written(registry);
            QVERIFY(written.open(QIODevice::WriteOnly) && written.write("registry") == 8);
            written.close();
            QFile half(registry + QStringLiteral(".tmpAB12CD"));
            QVERIFY(half.open(QIODevice::WriteOnly));
        }
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(LibraryCachesTest)
#include "tst_library_caches.moc"
