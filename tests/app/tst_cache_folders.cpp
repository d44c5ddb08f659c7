#include "app/cache_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <unistd.h>

using namespace zorv::ui;

namespace {

// The sentence a making threw, or empty when it made the folder.
QString refusalOf(const QString& path, const QString& root)
{
    try {
        makeCacheFolder(path, root);
        return {};
    } catch (const std::runtime_error& refused) {
        return QString::fromUtf8(refused.what());
    }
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
    }

    void foldersOnTheWay()
    {
        QFETCH(QString, layout);
        QFETCH(QString, root);
        QFETCH(QString, below);
        QFETCH(QString, refusal);
        if (refusal.contains(QStringLiteral("created")) && ::geteuid() == 0)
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
            else if (what == QStringLiteral("readonly"))
                QVERIFY(QFile::setPermissions(dir.filePath(where), QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString rootPath = dir.filePath(root);
        const QString path = rootPath + u'/' + below;
        QCOMPARE(refusalOf(path, rootPath), refusal);
        if (refusal.isEmpty()) {
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(refusalOf(path, rootPath), QString()); // asked again, the same answer
        }
    }

    void aRelativePathIsRefused()
    {
        QCOMPARE(refusalOf(QStringLiteral("zorv/Downloads"), QStringLiteral("/tmp")),
                 QStringLiteral("The application cache must have an absolute path."));
        QCOMPARE(refusalOf(QStringLiteral("/tmp/x/.cache-other/zorv"), QStringLiteral("/tmp/x/.cache")),
                 QStringLiteral("The application cache location is invalid."));
    }
};

QTEST_GUILESS_MAIN(CacheFoldersTest)
#include "tst_cache_folders.moc"
