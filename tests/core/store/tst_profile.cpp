#include "core/store/profile.h"
#include "support/read_only_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv::core;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setTime(const QString& path, qint64 msSinceEpoch)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC),
                             QFileDevice::FileModificationTime));
}

qint64 timeOf(const QString& path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

QByteArray settingsBy(const QString& writer)
{
    QJsonObject object{{"server", "example"}};
    if (!writer.isEmpty())
        object.insert("written_by", writer);
    return QJsonDocument(object).toJson();
}

QByteArray versionFile(const QString& version, const QString& previous, qint64 time)
{
    return QJsonDocument(QJsonObject{{"version", version}, {"previous", previous}, {"settings_time", time}})
        .toJson();
}

// A JSON text with white space after it, to the given size.
QByteArray padded(const QByteArray& text, int size) { return text + QByteArray(size - text.size(), ' '); }

QStringList copiesIn(const QString& folder)
{
    return QDir(folder).entryList({"*.bak"}, QDir::Files, QDir::Name);
}

} // namespace

class ProfileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString folder;
    QString settings;

private Q_SLOTS:
    void init()
    {
        folder = QDir::cleanPath(dir.path() + "/" + QTest::currentTestFunction() + "/"
                                 + QTest::currentDataTag() + "/profile");
        settings = folder + "/settings.json";
        QDir().mkpath(folder);
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("plain") << "0.2.0" << true;
        QTest::newRow("pre-release and build") << "1.0.0-beta+7" << true;
        QTest::newRow("32 characters") << QString(32, 'a') << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("three dots") << "..." << false;
        QTest::newRow("33 characters") << QString(33, '1') << false;
        QTest::newRow("space") << "0.2 beta" << false;
        QTest::newRow("not ASCII") << QString::fromUtf8("0.2.\u00e9") << false;
        QTest::newRow("line end") << "0.2.0\n" << false;
    }
    void versionText()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QCOMPARE(isVersionText(text), passes);
    }

    void siblingsAreNamedFromTheSettingsPath()
    {
        QCOMPARE(signInsPathOf("/p/settings.json"), "/p/settings.json.sign-ins");
        QCOMPARE(versionPathOf("/p/settings.json"), "/p/settings.json.version");
        QCOMPARE(alertPicturesOf("/p/settings.json"), "/p/alert-pictures");
    }

    void firstStartEverRecordsTheVersion()
    {
        const QString fresh = dir.path() + "/fresh/never/made/settings.json";
        const ProfileStart start = startProfile(fresh, "0.2.0");
        QVERIFY(start.message.isEmpty());
        QVERIFY(start.copyOwed.isEmpty());
        const auto record = readVersionRecord(fresh);
        QVERIFY(record);
        QCOMPARE(*record, (VersionRecord{"0.2.0", "", 0}));
        QVERIFY(copiesIn(QFileInfo(fresh).absolutePath()).isEmpty());
    }

    void restartOfTheSameVersionWritesNothing()
    {
        writeFile(settings, settingsBy("0.2.0"));
        QVERIFY(startProfile(settings, "0.2.0").message.isEmpty());
        const QString version = versionPathOf(settings);
        setTime(version, 1000);
        startProfile(settings, "0.2.0");
        QCOMPARE(timeOf(version), 1000);
        QVERIFY(copiesIn(folder).isEmpty());
    }

    void restartAfterASaveRerecordsTheTime()
    {
        writeFile(settings, settingsBy("0.2.0"));
        setTime(settings, 5000);
        writeFile(versionPathOf(settings), versionFile("0.2.0", "0.1.0", 5000));
        setTime(settings, 9000); // the run of 0.2.0 saved since
        startProfile(settings, "0.2.0");
        QCOMPARE(*readVersionRecord(settings), (VersionRecord{"0.2.0", "0.1.0", 9000}));
        QVERIFY(copiesIn(folder).isEmpty());
    }

    // What the check keeps and records, from the settings file, the record and the copies
    // already there; the running version is 0.2.0 throughout.
    void startKeepsACopyForAnotherVersion_data()
    {
        QTest::addColumn<QByteArray>("settingsText"); // empty: no settings file
        QTest::addColumn<QByteArray>("recordText");   // empty: no record
        QTest::addColumn<QStringList>("present");     // copies already there
        QTest::addColumn<QString>("copy");            // the new copy's name, or empty
        QTest::addColumn<QString>("previous");

        QTest::newRow("written by 0.1.9, no record")
            << settingsBy("0.1.9") << QByteArray() << QStringList() << "settings.json.0.1.9.bak" << "";
        QTest::newRow("writer unknown")
            << settingsBy("") << QByteArray() << QStringList() << "settings.json.before-0.2.0.bak" << "";
        QTest::newRow("label taken")
            << settingsBy("0.1.9") << QByteArray() << QStringList{"settings.json.0.1.9.bak"}
            << "settings.json.0.1.9-2.bak" << "";
        QTest::newRow("record of 0.1.9 still matching the file")
            << settingsBy("") << versionFile("0.1.9", "0.1.8", 7000) << QStringList()
            << "settings.json.0.1.9.bak" << "0.1.9";
        QTest::newRow("record stale, file's own writer counts")
            << settingsBy("0.2.0") << versionFile("0.1.9", "", 1) << QStringList() << "" << "0.1.9";
        QTest::newRow("newer profile, older program")
            << settingsBy("0.3.0") << QByteArray() << QStringList() << "settings.json.0.3.0.bak" << "";
        QTest::newRow("no settings, record of another version")
            << QByteArray() << versionFile("0.1.9", "", 0) << QStringList() << "" << "0.1.9";
        // The settings store puts a damaged file aside whole: no second copy of it here.
        QTest::newRow("not JSON") << QByteArray("{\"server\": ") << QByteArray() << QStringList() << "" << "";
        QTest::newRow("of the wrong shapes, written by 0.1.9")
            << QByteArray(R"({"kvms": {}, "server": [], "theme": 3, "written_by": "0.1.9"})") << QByteArray()
            << QStringList() << "" << "";
    }
    void startKeepsACopyForAnotherVersion()
    {
        QFETCH(QByteArray, settingsText);
        QFETCH(QByteArray, recordText);
        QFETCH(QStringList, present);
        QFETCH(QString, copy);
        QFETCH(QString, previous);
        if (!settingsText.isEmpty()) {
            writeFile(settings, settingsText);
            setTime(settings, 7000);
        }
        if (!recordText.isEmpty())
            writeFile(versionPathOf(settings), recordText);
        for (const QString& name : present)
            writeFile(folder + "/" + name, "older");

        const ProfileStart start = startProfile(settings, "0.2.0");
        QVERIFY(start.message.isEmpty());
        QVERIFY(start.copyOwed.isEmpty());
        QStringList expected = present;
        if (!copy.isEmpty()) {
            expected.append(copy);
            QCOMPARE(readFile(folder + "/" + copy), settingsText);
        }
        expected.sort();
        QCOMPARE(copiesIn(folder), expected);
        const auto record = readVersionRecord(settings);
        QVERIFY(record);
        QCOMPARE(record->version, "0.2.0");
        QCOMPARE(record->previous, previous);
        QCOMPARE(record->settingsTime, settingsText.isEmpty() ? 0 : 7000);
    }

    void aCopyThatCannotBeWrittenIsOwed()
    {
        writeFile(settings, settingsBy("0.1.9"));
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.held())
            QSKIP("this file system cannot make a folder refuse new files");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Zorv: the settings were not kept before this "
                                                "version's first start: The copy of the settings "
                                                "could not be written: .+"));
        const ProfileStart start = startProfile(settings, "0.2.0");
        readOnly.release();
        QCOMPARE(start.copyOwed, "0.1.9");
        QVERIFY(start.message.startsWith(
            "Zorv could not keep a copy of its settings before its first start as 0.2.0 (The copy "
            "of the settings could not be written: "));
        QVERIFY(start.message.endsWith("It writes nothing of them until it has kept one: it tries "
                                       "again before it writes anything, and at its next start."));
        QVERIFY(!readVersionRecord(settings));
        QVERIFY(copiesIn(folder).isEmpty());
        QCOMPARE(readFile(settings), settingsBy("0.1.9"));
    }

    void aBadRunningVersionIsOnlyLogged()
    {
        writeFile(settings, settingsBy("0.1.9"));
        QTest::ignoreMessage(QtWarningMsg, "Zorv: the settings were not kept before this version's "
                                           "first start: The program's version is not one a profile "
                                           "records.");
        const ProfileStart start = startProfile(settings, "dev build");
        QVERIFY(start.message.isEmpty());
        QVERIFY(start.copyOwed.isEmpty());
        QVERIFY(copiesIn(folder).isEmpty());
        QVERIFY(!QFileInfo::exists(versionPathOf(settings)));
    }

    void versionRecordReading_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("time"); // -1: no time

        QTest::newRow("whole") << versionFile("0.2.0", "0.1.0", 12) << true << qint64(12);
        QTest::newRow("4096 bytes") << padded(versionFile("0.2.0", "", 12), 4096) << true << qint64(12);
        QTest::newRow("4097 bytes") << padded(versionFile("0.2.0", "", 12), 4097) << false << qint64(-1);
        QTest::newRow("version with a space") << versionFile("0.2 0", "", 12) << false << qint64(-1);
        QTest::newRow("previous a number")
            << QByteArray(R"({"version":"0.2.0","previous":5,"settings_time":1})") << false << qint64(-1);
        QTest::newRow("previous missing")
            << QByteArray(R"({"version":"0.2.0","settings_time":1})") << false << qint64(-1);
        QTest::newRow("negative time") << versionFile("0.2.0", "", -1) << true << qint64(-1);
        QTest::newRow("fractional time")
            << QByteArray(R"({"version":"0.2.0","previous":"","settings_time":1.5})") << true << qint64(-1);
        QTest::newRow("time a string")
            << QByteArray(R"({"version":"0.2.0","previous":"","settings_time":"1"})") << true << qint64(-1);
        QTest::newRow("an array") << QByteArray("[]") << false << qint64(-1);
    }
    void versionRecordReading()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QFETCH(qint64, time);
        writeFile(versionPathOf(settings), text);
        const auto record = readVersionRecord(settings);
        QCOMPARE(bool(record), read);
        if (record)
            QCOMPARE(record->settingsTime, time < 0 ? std::nullopt : std::optional<qint64>(time));
    }

    void aRecordWithoutTimeTakesTheWriterFromTheFile()
    {
        writeFile(settings, settingsBy("0.1.9"));
        writeFile(versionPathOf(settings), versionFile("0.2.0", "", -1));
        startProfile(settings, "0.2.0");
        QCOMPARE(copiesIn(folder), QStringList{"settings.json.0.1.9.bak"});
    }

    void writtenBy_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("writer");
        QTest::newRow("version text") << settingsBy("1.2.3+build.4-rc") << "1.2.3+build.4-rc";
        QTest::newRow("space") << settingsBy("1.2 3") << "";
        QTest::newRow("33 characters") << settingsBy(QString(33, '1')) << "";
        QTest::newRow("a number") << QByteArray(R"({"written_by":1})") << "";
        QTest::newRow("not JSON") << QByteArray("{") << "";
    }
    void writtenBy()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, writer);
        writeFile(settings, text);
        QCOMPARE(writtenByOf(settings), writer);
    }

    void pruningKeepsThreeOfTheKindOnly()
    {
        writeFile(settings, settingsBy("0.1.9"));
        const QStringList versions{"settings.json.0.1.6.bak", "settings.json.0.1.7.bak",
                                   "settings.json.0.1.8.bak"};
        const QStringList resets{"settings.json.reset-0.1.0.bak", "settings.json.reset-0.1.1.bak",
                                 "settings.json.reset-0.1.2.bak"};
        qint64 time = 100000;
        for (const QString& name : versions + resets) {
            writeFile(folder + "/" + name, "old");
            setTime(folder + "/" + name, time += 1000);
        }
        writeFile(folder + "/settings.json.odd tag.bak", "not a copy");

        const auto copy = keepCopy(settings, CopyKind::Version, "0.1.9", QString());
        QVERIFY(copy.ok());
        QCOMPARE(*copy, folder + "/settings.json.0.1.9.bak");
        QStringList left = copiesIn(folder);
        QVERIFY(!left.contains("settings.json.0.1.6.bak"));
        QCOMPARE(left.size(), 7);

        QVERIFY(keepCopy(settings, CopyKind::Reset, "0.2.0", QString()).ok());
        left = copiesIn(folder);
        QVERIFY(!left.contains("settings.json.reset-0.1.0.bak"));
        QVERIFY(left.contains("settings.json.0.1.7.bak"));
        QVERIFY(left.contains("settings.json.reset-0.2.0.bak"));
        QVERIFY(left.contains("settings.json.odd tag.bak"));
        QCOMPARE(left.size(), 7);
    }

    void aWantedNameIsUsedOnlyWhenItFits_data()
    {
        QTest::addColumn<QString>("wanted"); // relative to the profile folder; "<other>" elsewhere
        QTest::addColumn<QString>("made");
        QTest::newRow("exact") << "settings.json.reset-0.2.0.bak" << "settings.json.reset-0.2.0.bak";
        QTest::newRow("numbered") << "settings.json.reset-0.2.0-7.bak" << "settings.json.reset-0.2.0-7.bak";
        QTest::newRow("another tag") << "settings.json.reset-0.2.1.bak" << "settings.json.reset-0.2.0.bak";
        QTest::newRow("longer label") << "settings.json.reset-0.2.0x.bak" << "settings.json.reset-0.2.0.bak";
        QTest::newRow("another folder") << "<other>" << "settings.json.reset-0.2.0.bak";
        QTest::newRow("empty") << "" << "settings.json.reset-0.2.0.bak";
    }
    void aWantedNameIsUsedOnlyWhenItFits()
    {
        QFETCH(QString, wanted);
        QFETCH(QString, made);
        writeFile(settings, "{}");
        QString path;
        if (wanted == "<other>")
            path = dir.path() + "/settings.json.reset-0.2.0.bak";
        else if (!wanted.isEmpty())
            path = folder + "/" + wanted;
        const auto copy = keepCopy(settings, CopyKind::Reset, "0.2.0", path);
        QVERIFY(copy.ok());
        QCOMPARE(*copy, folder + "/" + made);
    }

    void copyNamesRunOutIntoTheTime()
    {
        writeFile(settings, "{}");
        writeFile(settings + ".0.1.bak", "");
        for (int number = 2; number <= 999; ++number)
            writeFile(settings + ".0.1-" + QString::number(number) + ".bak", "");
        const QString name = backupName(settings, CopyKind::Version, "0.1");
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(settings)
                                    + "\\.0\\.1-\\d{17}-1\\.bak$")
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        QVERIFY(backupName(settings, CopyKind::Version, "bad label").isEmpty());
    }

    void copyRefusals()
    {
        const auto badLabel = keepCopy(settings, CopyKind::Version, "no good", QString());
        QVERIFY(!badLabel.ok());
        QCOMPARE(badLabel.error().message, "A copy of the settings is not named so.");
        const auto nothing = keepCopy(settings, CopyKind::Version, "0.1", QString());
        QVERIFY(nothing.ok());
        QVERIFY(nothing->isEmpty());
    }
};

QTEST_GUILESS_MAIN(ProfileTest)
#include "tst_profile.moc"
