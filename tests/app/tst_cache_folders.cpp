#include "app/cache_folders.h"
#include "core/support/folder_acl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
        if (how == QStringLiteral("link")) {
            if (::geteuid() != 0)
                QSKIP("a folder of another user's can only be made by a test that runs as root");
            QVERIFY(QDir().mkpath(other) && ::chown(QFile::encodeName(other).constData(), 4242, 4242) == 0);
            QVERIFY(QFile::link(other, root));
        } else {
            QVERIFY(QDir().mkpath(root) && ::chmod(QFile::encodeName(root).constData(), 0700) == 0);
        }
        if (how == QStringLiteral("acl"))
            QVERIFY(setAcl(root, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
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
            QCOMPARE(QFileInfo::exists(root + QStringLiteral("/zorv")), how == QStringLiteral("open area"));
            return;
        }
        struct stat seen {};
        struct stat opened {};
        QVERIFY(::stat(QFile::encodeName(area).constData(), &seen) == 0);
        QVERIFY(::fstat(held.descriptor(), &opened) == 0);
        QCOMPARE(opened.st_ino, seen.st_ino);
        if (how.isEmpty())
            QCOMPARE(opened.st_mode & 0777, mode_t(0700)); // made for the user alone
        QVERIFY(::fcntl(held.descriptor(), F_GETFD) & FD_CLOEXEC);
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
