#include "core/updates/leftovers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zorv::core;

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
};

QTEST_GUILESS_MAIN(UpdateLeftoversTest)
#include "tst_update_leftovers.moc"
