#include "core/updates/leftovers.h"

#include "support/entries_below.h"
#include "support/folder_acl.h"
#include "support/homes_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv::core;
using zorv::test::HomesFolder;

namespace {

// Entries to make, in order: "name/" a folder, "name" a file, "name>target" a link to target;
// each with its age in days after a colon (0 when left out).
using Layout = QStringList;

const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime).toUTC();

void setAge(const QString& path, int days)
{
    // Noon of the day that many days back, so that only whole days count.
    const QDateTime when = QDateTime(now.toLocalTime().date().addDays(-days), QTime(12, 0), Qt::LocalTime);
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

void make(const QDir& root, const Layout& layout)
{
    // Ages are set last, deepest first, since making an entry touches its folder.
    QList<QPair<QString, int>> ages;
    for (const QString& line : layout) {
        const QString entry = line.section(u':', 0, 0);
        const int age = line.section(u':', 1, 1).toInt();
        QString path = root.filePath(entry.section(u'>', 0, 0));
        if (entry.contains(u'>')) {
            QVERIFY(QFile::link(root.filePath(entry.section(u'>', 1)), path));
        } else if (entry.endsWith(u'/')) {
            path.chop(1);
            QVERIFY(root.mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes");
        }
        ages.prepend({path, age});
    }
    for (const auto& [path, age] : std::as_const(ages))
        setAge(path, age);
}

constexpr uid_t another = 4242;

} // namespace

class UpdateLeftoversTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyOldFoldersAsTheProgramMadeThemGo_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("file");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QStringList>("gone");

        const QString update = QStringLiteral("update-");
        const QString temp = QStringLiteral("setup-temp-");
        const QString setup = QStringLiteral("zorv-setup.tar.gz");
        QTest::newRow("a download six days old") << update << setup
            << Layout{"update-Ab3xY9/:6", "update-Ab3xY9/zorv-setup.tar.gz:6"} << QStringList{};
        QTest::newRow("a download seven days old") << update << setup
            << Layout{"update-Ab3xY9/:7", "update-Ab3xY9/zorv-setup.tar.gz:7"} << QStringList{"update-Ab3xY9"};
        QTest::newRow("each package of its own") << update << "zorv.tar.gz"
            << Layout{"update-aaaaaa/:9", "update-aaaaaa/zorv.tar.gz:9", "update-bbbbbb/:9", "update-bbbbbb/zorv-setup.tar.gz:9"}
            << QStringList{"update-aaaaaa"};
        // No copy downloads a Debian package.
        QTest::newRow("a Debian package") << update << "zorv.deb"
            << Layout{"update-aaaaaa/:9", "update-aaaaaa/zorv.deb:9"} << QStringList{};
        QTest::newRow("a second file beside it") << update << setup
            << Layout{"update-Ab3xY9/:9", "update-Ab3xY9/zorv-setup.tar.gz:9", "update-Ab3xY9/.more:9"} << QStringList{};
        QTest::newRow("a file of another name") << update << setup
            << Layout{"update-Ab3xY9/:9", "update-Ab3xY9/zorv.tar.gz:9"} << QStringList{};
        QTest::newRow("a file of another case") << update << setup
            << Layout{"update-Ab3xY9/:9", "update-Ab3xY9/ZORV-setup.tar.gz:9"} << QStringList{};
        QTest::newRow("names of five, seven and odd characters") << update << setup
            << Layout{"update-Ab3xY/:9", "update-Ab3xY/zorv-setup.tar.gz:9", "update-Ab3xY9z/:9",
                      "update-Ab3xY9z/zorv-setup.tar.gz:9", "update-Ab3_Y9/:9", "update-Ab3_Y9/zorv-setup.tar.gz:9"}
            << QStringList{};
        QTest::newRow("a link named as a download") << update << setup
            << Layout{"kept/:9", "kept/zorv-setup.tar.gz:9", "update-Ab3xY9>kept:9"} << QStringList{};
        QTest::newRow("a download that is a link") << update << setup
            << Layout{"update-Ab3xY9/:9", "target:9", "update-Ab3xY9/zorv-setup.tar.gz>target:9"} << QStringList{};
        QTest::newRow("another prefix") << "zorv-" << setup
            << Layout{"zorv-Ab3xY9/:9", "zorv-Ab3xY9/zorv-setup.tar.gz:9"} << QStringList{};
        QTest::newRow("the setup program's copy") << "zorv-setup-" << "zorv-setup"
            << Layout{"zorv-setup-Ab3xY9/:9", "zorv-setup-Ab3xY9/zorv-setup:9"} << QStringList{"zorv-setup-Ab3xY9"};
        QTest::newRow("a temporary folder of any content") << temp << ""
            << Layout{"setup-temp-Ab3xY9/:8", "setup-temp-Ab3xY9/a/:8", "setup-temp-Ab3xY9/a/b/:8",
                      "setup-temp-Ab3xY9/a/b/c:30", "setup-temp-Ab3xY9/.hidden:8", "setup-temp-Zz0000/:7"}
            << QStringList{"setup-temp-Ab3xY9", "setup-temp-Zz0000"};
        QTest::newRow("a temporary folder with one young file") << temp << ""
            << Layout{"setup-temp-Ab3xY9/:8", "setup-temp-Ab3xY9/a/:8", "setup-temp-Ab3xY9/a/old:30",
                      "setup-temp-Ab3xY9/a/new:1"} << QStringList{};
        QTest::newRow("a temporary folder holding a link") << temp << ""
            << Layout{"kept/:9", "kept/precious:9", "setup-temp-Ab3xY9/:8", "setup-temp-Ab3xY9/in>kept:9"}
            << QStringList{};
        QTest::newRow("a temporary folder with a file name") << temp << "zorv-setup"
            << Layout{"setup-temp-Ab3xY9/:9", "setup-temp-Ab3xY9/zorv-setup:9"} << QStringList{};
    }
    void onlyOldFoldersAsTheProgramMadeThemGo()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, file);
        QFETCH(Layout, layout);
        QFETCH(QStringList, gone);
        QTemporaryDir folder;
        const QDir root(folder.path());
        make(root, layout);
        const QStringList before = root.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

        QCOMPARE(removeLeftovers(folder.path(), prefix, file, now), gone.size());

        QStringList left = before;
        for (const QString& name : gone)
            left.removeOne(name);
        QCOMPARE(root.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot), left);
        // What stays, stays whole: every entry of the layout outside the folders that went.
        for (const QString& line : std::as_const(layout)) {
            QString entry = line.section(u':', 0, 0).section(u'>', 0, 0);
            if (entry.endsWith(u'/'))
                entry.chop(1);
            if (!gone.contains(entry.section(u'/', 0, 0)))
                QVERIFY2(QFileInfo(root.filePath(entry)).isSymLink() || QFileInfo::exists(root.filePath(entry)),
                         qPrintable(entry));
        }
    }

    void noTimeOrNoFolderRemovesNothing()
    {
        QTemporaryDir folder;
        make(QDir(folder.path()), {"update-Ab3xY9/:9", "update-Ab3xY9/zorv-setup.tar.gz:9"});
        QCOMPARE(removeLeftovers(folder.path(), u"update-"_qs, u"zorv-setup.tar.gz"_qs, QDateTime()), 0);
        QCOMPARE(removeLeftovers(folder.filePath(u"missing"_qs), u"update-"_qs, u"zorv-setup.tar.gz"_qs, now), 0);
        QVERIFY(QFile::link(folder.path(), folder.filePath(u"through"_qs)));
        QCOMPARE(removeLeftovers(folder.filePath(u"through"_qs), u"update-"_qs, u"zorv-setup.tar.gz"_qs, now), 0);
        QVERIFY(QFileInfo::exists(folder.filePath(u"update-Ab3xY9/zorv-setup.tar.gz"_qs)));
    }

    // What the walk found goes through the folders it held open: a folder another hand swaps for
    // a link once it was walked (as the removal begins) leads nowhere else, and a leftover
    // swapped whole is not removed at all. The user's own files of the same names, where the
    // links lead, stay.
    void aFolderSwappedOnceWalkedRemovesNothingOutside_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("file");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QString>("swapped"); // below the folder, moved aside and a link to "own" at its name

        const Layout own{"own/:9", "own/settings.json:9", "own/a:9", "own/b:9", "own/d/:9", "own/d/c:9"};
        QTest::newRow("a folder inside a temporary folder") << u"setup-temp-"_qs << QString()
            << own + Layout{"setup-temp-AAAAAA/:9", "setup-temp-AAAAAA/d/:9", "setup-temp-AAAAAA/d/settings.json:9",
                            "setup-temp-AAAAAA/d/a:9", "setup-temp-AAAAAA/d/b:9", "setup-temp-AAAAAA/d/d/:9",
                            "setup-temp-AAAAAA/d/d/c:9"}
            << u"setup-temp-AAAAAA/d"_qs;
        QTest::newRow("a folder deeper inside") << u"setup-temp-"_qs << QString()
            << own + Layout{"setup-temp-AAAAAA/:9", "setup-temp-AAAAAA/x/:9", "setup-temp-AAAAAA/x/d/:9",
                            "setup-temp-AAAAAA/x/d/c:9"}
            << u"setup-temp-AAAAAA/x/d"_qs;
        QTest::newRow("the temporary folder itself") << u"setup-temp-"_qs << QString()
            << own + Layout{"setup-temp-AAAAAA/:9", "setup-temp-AAAAAA/settings.json:9", "setup-temp-AAAAAA/a:9"}
            << u"setup-temp-AAAAAA"_qs;
        QTest::newRow("a download's folder") << u"update-"_qs << u"zorv-setup.tar.gz"_qs
            << Layout{"own/:9", "own/zorv-setup.tar.gz:9", "update-AAAAAA/:9", "update-AAAAAA/zorv-setup.tar.gz:9"}
            << u"update-AAAAAA"_qs;
    }
    void aFolderSwappedOnceWalkedRemovesNothingOutside()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, file);
        QFETCH(Layout, layout);
        QFETCH(QString, swapped);
        QTemporaryDir place;
        const QDir root(place.path());
        QVERIFY(QDir().mkdir(root.filePath(u"Downloads"_qs)));
        const QString downloads = root.filePath(u"Downloads"_qs);
        make(QDir(downloads), layout);
        // The user's own folder lies outside the cache, as the profile does.
        QVERIFY(QDir().rename(downloads + u"/own"_qs, root.filePath(u"own"_qs)));
        const QStringList own = entriesBelow(root.filePath(u"own"_qs));
        const QString aside = root.filePath(u"aside"_qs);
        QStringList called;
        const auto swap = [&](const QString& leftover) {
            called.append(QFileInfo(leftover).fileName());
            QVERIFY(QDir().rename(downloads + u'/' + swapped, aside));
            QVERIFY(QFile::link(root.filePath(u"own"_qs), downloads + u'/' + swapped));
        };

        QCOMPARE(removeLeftovers(downloads, prefix, file, now, 7, swap), 0);
        QCOMPARE(called, QStringList{swapped.section(u'/', 0, 0)});
        QCOMPARE(entriesBelow(root.filePath(u"own"_qs)), own);
        // The link laid stays, and so does the folder of it.
        QVERIFY(QFileInfo(downloads + u'/' + swapped).isSymLink());
        QVERIFY(QFileInfo::exists(downloads + u'/' + swapped.section(u'/', 0, 0)));
    }

    // Only what is the user's own, and as the program makes its folders (nobody else may write to
    // them), goes: a leftover holding another user's entry, or open to others, stays whole.
    void whatIsNotTheUsersOwnStays_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("file");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QString>("spoil");  // "another's", "open" or "acl"
        QTest::addColumn<QString>("entry");  // what is spoilt

        const Layout temporary{"setup-temp-AAAAAA/:9", "setup-temp-AAAAAA/d/:9", "setup-temp-AAAAAA/d/f:9"};
        const Layout download{"update-AAAAAA/:9", "update-AAAAAA/zorv-setup.tar.gz:9"};
        const QString update = u"update-"_qs;
        const QString setup = u"zorv-setup.tar.gz"_qs;
        QTest::newRow("another user's file in a temporary folder") << u"setup-temp-"_qs << QString() << temporary
            << "another's" << "setup-temp-AAAAAA/d/f";
        QTest::newRow("another user's folder in a temporary folder") << u"setup-temp-"_qs << QString() << temporary
            << "another's" << "setup-temp-AAAAAA/d";
        QTest::newRow("a temporary folder of another user's") << u"setup-temp-"_qs << QString() << temporary
            << "another's" << "setup-temp-AAAAAA";
        QTest::newRow("another user's download") << update << setup << download << "another's"
            << "update-AAAAAA/zorv-setup.tar.gz";
        QTest::newRow("a download's folder of another user's") << update << setup << download << "another's"
            << "update-AAAAAA";
        QTest::newRow("a folder in a temporary folder open to all") << u"setup-temp-"_qs << QString() << temporary
            << "open" << "setup-temp-AAAAAA/d";
        QTest::newRow("a download open to all") << update << setup << download << "open"
            << "update-AAAAAA/zorv-setup.tar.gz";
        QTest::newRow("a file in a temporary folder open to all") << u"setup-temp-"_qs << QString() << temporary
            << "open" << "setup-temp-AAAAAA/d/f";
        QTest::newRow("a file in a temporary folder another user may write to by its ACL") << u"setup-temp-"_qs
            << QString() << temporary << "acl" << "setup-temp-AAAAAA/d/f";
        QTest::newRow("a temporary folder another user may write to by its ACL") << u"setup-temp-"_qs << QString()
            << temporary << "acl" << "setup-temp-AAAAAA";
        QTest::newRow("a download's folder another user may write to by its ACL") << update << setup << download
            << "acl" << "update-AAAAAA";
    }
    void whatIsNotTheUsersOwnStays()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, file);
        QFETCH(Layout, layout);
        QFETCH(QString, spoil);
        QFETCH(QString, entry);
        if (spoil == u"another's" && ::geteuid() != 0)
            QSKIP("another user's entries can only be laid by a test that runs as root");
        QTemporaryDir folder;
        const QDir root(folder.path());
        make(root, layout);
        const QByteArray path = QFile::encodeName(root.filePath(entry));
        struct stat before {};
        QVERIFY(::lstat(path.constData(), &before) == 0);
        if (spoil == u"another's")
            QVERIFY(::lchown(path.constData(), another, another) == 0);
        if (spoil == u"open")
            QVERIFY(::chmod(path.constData(), 0777) == 0);
        if (spoil == u"acl")
            QVERIFY(setAcl(root.filePath(entry), "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x"));
        // Changing an entry touches it: its age is set again.
        const timespec times[2] = {before.st_mtim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        const QStringList all = entriesBelow(folder.path());

        QCOMPARE(removeLeftovers(folder.path(), prefix, file, now), 0);
        QCOMPARE(entriesBelow(folder.path()), all);
    }

    // Where another user may change the folder or a folder on its way, by its mode, an ACL entry
    // or a link of theirs, nothing goes from it: its names may lead anywhere by then.
    void aFolderOthersMayChangeRemovesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("an ACL entry on the folder") << "acl";
        QTest::newRow("an ACL entry on a folder on the way") << "acl above";
        QTest::newRow("the folder open to all") << "open";
        QTest::newRow("a folder on the way open to all") << "open above";
        QTest::newRow("a folder on the way another user's link") << "another's link";
        QTest::newRow("a folder on the way another user's") << "another's above";
    }
    void aFolderOthersMayChangeRemovesNothing()
    {
        QFETCH(QString, how);
        if (how.startsWith(u"another's") && ::geteuid() != 0)
            QSKIP("another user's folders can only be laid by a test that runs as root");
        QTemporaryDir folder;
        const QDir root(folder.path());
        QVERIFY(root.mkpath(u"cache/zorv/Downloads"_qs));
        QString downloads = root.filePath(u"cache/zorv/Downloads"_qs);
        make(QDir(downloads), {"update-AAAAAA/:9", "update-AAAAAA/zorv-setup.tar.gz:9", "setup-temp-AAAAAA/:9",
                               "setup-temp-AAAAAA/f:9"});
        const QString cache = root.filePath(u"cache"_qs);
        if (how == u"acl")
            QVERIFY(setAcl(downloads, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (how == u"acl above")
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        if (how == u"open")
            QVERIFY(::chmod(QFile::encodeName(downloads).constData(), 0777) == 0);
        if (how == u"open above")
            QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
        if (how == u"another's link") {
            QVERIFY(QFile::link(cache, root.filePath(u"through"_qs)));
            QVERIFY(::lchown(QFile::encodeName(root.filePath(u"through"_qs)).constData(), another, another) == 0);
            downloads = root.filePath(u"through/zorv/Downloads"_qs);
        }
        if (how == u"another's above")
            QVERIFY(::chown(QFile::encodeName(cache + u"/zorv"_qs).constData(), another, another) == 0);
        const QStringList all = entriesBelow(folder.path());

        QCOMPARE(removeLeftovers(downloads, u"update-"_qs, u"zorv-setup.tar.gz"_qs, now), 0);
        QCOMPARE(removeLeftovers(downloads, u"setup-temp-"_qs, QString(), now), 0);
        QCOMPARE(entriesBelow(folder.path()), all);
    }

    // A download or a setup's temporary folder of this run goes whole, as a leftover goes: not
    // where another user may change its folder, and not when it holds a link.
    void aFolderOfThisRunGoesAsALeftoverGoes_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<bool>("gone");
        const Layout download{"update-AAAAAA/:0", "update-AAAAAA/zorv-setup.tar.gz:0", "update-AAAAAA/part/:0",
                              "update-AAAAAA/part/b:0"};
        QTest::newRow("the user's own") << download << "" << true;
        QTest::newRow("holding a link") << download + Layout{"kept/:0", "update-AAAAAA/in>kept:0"} << "" << false;
        QTest::newRow("its folder another user may change by its ACL") << download << "acl" << false;
    }
    void aFolderOfThisRunGoesAsALeftoverGoes()
    {
        QFETCH(Layout, layout);
        QFETCH(QString, spoil);
        QFETCH(bool, gone);
        QTemporaryDir folder;
        make(QDir(folder.path()), layout);
        if (spoil == u"acl")
            QVERIFY(setAcl(folder.path(), "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        const QStringList all = entriesBelow(folder.path());
        QCOMPARE(removeOwnFolder(folder.filePath(u"update-AAAAAA"_qs)), gone);
        if (gone)
            QCOMPARE(entriesBelow(folder.path()), QStringList());
        else
            QCOMPARE(entriesBelow(folder.path()), all);
    }

    // On a machine of many users the folder of the homes may be entered but not listed (0711):
    // the leftovers in the user's cache go all the same, as only the folders whose names are
    // listed are read, and no folder on the way to them.
    void leftoversGoBelowAFolderOfHomesThatCannotBeListed_data()
    {
        QTest::addColumn<QString>("prefix"); // none: the folder of this run, removed as a leftover is
        QTest::addColumn<QString>("file");
        QTest::addColumn<Layout>("layout");
        QTest::newRow("an old download") << u"update-"_qs << u"zorv-setup.tar.gz"_qs
                                         << Layout{"update-Ab3xY9/:9", "update-Ab3xY9/zorv-setup.tar.gz:9"};
        QTest::newRow("an old temporary folder of the setup")
            << u"setup-temp-"_qs << QString()
            << Layout{"setup-temp-Ab3xY9/:9", "setup-temp-Ab3xY9/a/:9", "setup-temp-Ab3xY9/a/b:9"};
        QTest::newRow("a download of this run") << QString() << QString()
                                                << Layout{"update-Ab3xY9/:0", "update-Ab3xY9/zorv-setup.tar.gz:0"};
    }
    void leftoversGoBelowAFolderOfHomesThatCannotBeListed()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, file);
        QFETCH(Layout, layout);
        if (!HomesFolder::inTheUsersRun())
            return HomesFolder::runTheRowThere();
        // Here as that user, in that home, whose folder cannot be listed.
        QVERIFY(::access(QFile::encodeName(QFileInfo(QDir::homePath()).absolutePath()).constData(), R_OK) != 0);
        QTemporaryDir folder;
        make(QDir(folder.path()), layout);
        const QString leftover = QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        if (prefix.isEmpty())
            QVERIFY(removeOwnFolder(folder.filePath(leftover)));
        else
            QCOMPARE(removeLeftovers(folder.path(), prefix, file, now), 1);
        QCOMPARE(entriesBelow(folder.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(UpdateLeftoversTest)
#include "tst_update_leftovers.moc"
