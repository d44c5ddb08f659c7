// test-needs: user
#include "core/store/data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using zorv::core::checkDataFolder;

namespace {

QString unreadable(const QString& path, const char* systemText)
{
    return QStringLiteral("Zorv cannot read its data in %1 (the system says: %2). Nothing was changed. Make it "
                          "readable for you again, then start Zorv.")
        .arg(path, QString::fromUtf8(systemText));
}

bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("{}") == 2;
}

} // namespace

class DataFolderTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir place;

    // Permission bits do not hold back the superuser.
    static bool permissionsBite() { return ::geteuid() != 0; }

private Q_SLOTS:
    void aFirstStartMayGoOn()
    {
        const QString profile = place.filePath("first");
        QCOMPARE(checkDataFolder(profile + "/deeper/settings.json"), QString());
        QCOMPARE(checkDataFolder(profile + "/settings.json"), QString());
        QVERIFY(QDir().mkpath(profile));
        QCOMPARE(checkDataFolder(profile + "/settings.json"), QString());
        QVERIFY(makeFile(profile + "/settings.json"));
        QCOMPARE(checkDataFolder(profile + "/settings.json"), QString());
        QVERIFY(!QFile::exists(profile + "/deeper"));
    }

    void aFolderThatCannotBeReadStopsTheStart()
    {
        // A file where the folder should be fails for every user.
        const QString notAFolder = place.filePath("taken");
        QVERIFY(makeFile(notAFolder));
        QCOMPARE(checkDataFolder(notAFolder + "/settings.json"), unreadable(notAFolder, "Not a directory"));
        QCOMPARE(checkDataFolder(notAFolder + "/deeper/settings.json"),
                 unreadable(notAFolder + "/deeper", "Not a directory"));

        // A folder that points at itself.
        const QString loop = place.filePath("loop");
        QVERIFY(QFile::link(loop, loop));
        QCOMPARE(checkDataFolder(loop + "/settings.json"), unreadable(loop, "Too many levels of symbolic links"));
    }

    void aFolderWhoseAccessWasLostStopsTheStart()
    {
        if (!permissionsBite())
            QSKIP("runs as the superuser, whom permission bits do not stop");
        const QString profile = place.filePath("locked");
        QVERIFY(QDir().mkpath(profile));
        QVERIFY(makeFile(profile + "/settings.json"));
        QVERIFY(::chmod(QFile::encodeName(profile).constData(), 0) == 0);
        const QString message = checkDataFolder(profile + "/settings.json");
        ::chmod(QFile::encodeName(profile).constData(), 0700);
        QCOMPARE(message, unreadable(profile, "Permission denied"));
    }

    void aSettingsFileThatCannotBeReadStopsTheStart()
    {
        const QString profile = place.filePath("profile");
        QVERIFY(QDir().mkpath(profile));
        const QString settings = profile + "/settings.json";
        QVERIFY(QFile::link(settings, settings));
        QCOMPARE(checkDataFolder(settings), unreadable(settings, "Too many levels of symbolic links"));
        QVERIFY(QFile::remove(settings));

        QVERIFY(QDir().mkpath(settings));
        QCOMPARE(checkDataFolder(settings), unreadable(settings, "Is a directory"));
    }

    void aSettingsFileWhoseAccessWasLostStopsTheStart()
    {
        if (!permissionsBite())
            QSKIP("runs as the superuser, whom permission bits do not stop");
        const QString profile = place.filePath("shut");
        QVERIFY(QDir().mkpath(profile));
        const QString settings = profile + "/settings.json";
        QVERIFY(makeFile(settings));
        QVERIFY(QFile::setPermissions(settings, {}));
        QCOMPARE(checkDataFolder(settings), unreadable(settings, "Permission denied"));
    }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "tst_data_folder.moc"
