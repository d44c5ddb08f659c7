// Where the libraries keep their caches of code when the user's cache folder is another user's
// to change.
#include "app/library_caches.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const variables[] = {"QT_DISABLE_SHADER_DISK_CACHE", "MESA_SHADER_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR",
                                 "GST_REGISTRY"};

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
    }
    void theLibrariesKeepTheirCachesFromOthers()
    {
        QFETCH(QString, cache);
        QFETCH(bool, runtime);
        QFETCH(bool, kept);
        if (kept && ::geteuid() != 0 && cache != u"open")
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
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder));

        const QString why = zorv::ui::keepLibraryCachesFromOthers(root, runtime ? folder : QString());
        QCOMPARE(!why.isEmpty(), kept);
        if (!kept) {
            for (const char* name : variables)
                QVERIFY2(!qEnvironmentVariableIsSet(name), name);
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/library-cache")));
            return;
        }
        QCOMPARE(qgetenv("QT_DISABLE_SHADER_DISK_CACHE"), QByteArray("1"));
        if (!runtime) {
            QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
            QVERIFY(!qEnvironmentVariableIsSet("GST_REGISTRY"));
            return;
        }
        // Neither Mesa's cache nor GStreamer's registry lies anywhere below the refused folder.
        const QString own = folder + QStringLiteral("/library-cache");
        QCOMPARE(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), own);
        QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), own + QStringLiteral("/gstreamer-registry.bin"));
        QVERIFY(!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"));
        QCOMPARE(modeOf(own), mode_t(0700));
    }

    void aLinkAtThePrivateFolderIsNotTaken()
    {
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        QVERIFY(QDir().mkdir(root) && ::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder) && QFile::link(root, folder + QStringLiteral("/library-cache")));
        QVERIFY(!zorv::ui::keepLibraryCachesFromOthers(root, folder).isEmpty());
        // No folder of its own: Mesa keeps no cache, and nothing points below the link.
        QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
        QVERIFY(!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"));
        QVERIFY(!qEnvironmentVariableIsSet("GST_REGISTRY"));
    }
};

QTEST_GUILESS_MAIN(LibraryCachesTest)
#include "tst_library_caches.moc"
