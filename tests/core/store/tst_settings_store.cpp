#include "core/store/file_aside.h"
#include "core/store/profile.h"
#include "core/store/save_leftovers.h"
#include "core/store/settings.h"
#include "core/store/settings_file.h"
#include "core/store/window_slot.h"
#include "support/homes_folder.h"
#include "support/modes_below.h"
#include "support/read_only_folder.h"
#include "support/settings_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

using namespace zorv::core;

namespace {

const char* const saveLoopArgument = "--save-loop";

// The two records the killed child saves in turn: of different sizes, so that a file cut
// short or mixed from both could not pass for either.
SettingsValues loopRecord(bool second)
{
    SettingsValues values = fixture::fullValues();
    values.kvms += fixture::manyKvms(second ? 1500 : 1000, 0x1000);
    values.theme = second ? "dark" : "light";
    return values;
}

// The child: saves the two records in turn until it is killed, saying "saved" after each.
int saveLoop(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion("0.2.0");
    Settings settings(QString::fromLocal8Bit(argv[2]));
    const SettingsValues records[2] = {loopRecord(false), loopRecord(true)};
    for (unsigned turn = 0;; ++turn) {
        if (!settings.save(records[turn % 2]))
            return 1;
        std::fputs("saved\n", stdout);
        std::fflush(stdout);
    }
}

void setOld(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), QFileDevice::FileModificationTime);
}

bool untouched(const QString& path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch() == 1000; }

SettingsValues reread(const QString& path)
{
    bool whole = false;
    const auto read = readSettingsFile(path, 1, 0, whole);
    return read ? *read : SettingsValues();
}

// Members of which the record leaves something out, each beside one KVM that reads.
struct BesideAKvm {
    const char* tag;
    const char* members;
};
const BesideAKvm besideAKvm[] = {
    {"server an array", R"("server": ["x"])"},
    {"theme a number", R"("theme": 3)"},
    {"a switch as text", R"("tell_news": "no")"},
    {"a word of another case", R"("release_key": "Right-Ctrl")"},
    {"a pace out of range", R"("picture_every_ms": 99)"},
    {"a time that does not read", R"("last_update_check": "yesterday")"},
    {"a server not read", R"("servers": ["ftp://x"])"},
    {"an action not read", R"("actions": [5])"},
    {"a favorite not read", R"("favorites": [{"scope": "x"}])"},
    {"certificates a list", R"("certificates": [])"},
    {"a KVM entry not read", R"("kvms": [7])"},
    {"a KVM id twice", R"("kvms": [{"id": "0000000a", "kind": "kvmd", "name": "B", "address": "https://10.0.0.6"}])"},
};

// A settings text of these members and one KVM that reads (first, when "kvms" is given too).
QByteArray withOneKvm(const char* members)
{
    const QByteArray kvm = R"({"id": "0000000a", "kind": "kvmd", "name": "A", "address": "https://10.0.0.5"})";
    QJsonObject object = QJsonDocument::fromJson("{" + QByteArray(members) + "}").object();
    QJsonArray kvms = object.value("kvms").toArray();
    kvms.prepend(QJsonDocument::fromJson(kvm).object());
    object.insert("kvms", kvms);
    return QJsonDocument(object).toJson();
}

} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString folder;
    QString path;

    QString aside(const QString& name) const { return folder + "/" + name; }

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationVersion("0.2.0"); }

    void init()
    {
        folder = QDir::cleanPath(dir.path() + "/" + QTest::currentTestFunction() + "/"
                                 + QTest::currentDataTag());
        path = folder + "/settings.json";
    }

    void defaultPathIsInTheLocalDataFolder()
    {
        QCOMPARE(Settings::defaultPath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.json");
    }

    void aFirstSaveMakesTheFolder()
    {
        Settings settings(path);
        QVERIFY(!settings.unreadable());
        QVERIFY(settings.kvmsWhole());
        QCOMPARE(settings.values(), SettingsValues());
        QVERIFY(settings.saveIfChanged().ok());
        QVERIFY(!QFileInfo::exists(path)); // nothing changed, nothing written

        const SettingsValues values = fixture::fullValues();
        QVERIFY(settings.save(values).ok());
        QCOMPARE(reread(path), values);
        QCOMPARE(Settings(path).values(), values);
    }

    void everySaveWritesAndSaveIfChangedOnlyAfterAChange()
    {
        QDir().mkpath(folder);
        Settings settings(path);
        QVERIFY(settings.save(settings.values()).ok());
        setOld(path);
        QVERIFY(settings.saveIfChanged().ok());
        QVERIFY(untouched(path));
        QVERIFY(settings.save(settings.values()).ok()); // equal, written all the same
        QVERIFY(!untouched(path));

        SettingsValues changed = settings.values();
        changed.theme = "dark";
        settings.change(changed);
        QCOMPARE(settings.values().theme, "dark");
        QCOMPARE(reread(path).theme, "");
        QVERIFY(settings.saveIfChanged().ok());
        QCOMPARE(reread(path).theme, "dark");
        setOld(path);
        QVERIFY(settings.saveIfChanged().ok());
        QVERIFY(untouched(path));
    }

    // An unreadable file goes to the first free set-aside name before anything is written.
    void anUnreadableFileIsSetAside_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("goesTo");
        QTest::newRow("first name") << QStringList() << "settings.unreadable.json";
        QTest::newRow("two taken") << QStringList{"settings.unreadable.json", "settings.unreadable-2.json"}
                                   << "settings.unreadable-3.json";
        QTest::newRow("a gap") << QStringList{"settings.unreadable.json", "settings.unreadable-3.json"}
                               << "settings.unreadable-2.json";
        QStringList nineteen{"settings.unreadable.json"};
        for (int number = 2; number <= 19; ++number)
            nineteen.append(QStringLiteral("settings.unreadable-%1.json").arg(number));
        QTest::newRow("the last name") << nineteen << "settings.unreadable-20.json";
    }
    void anUnreadableFileIsSetAside()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, goesTo);
        QDir().mkpath(folder);
        fixture::writeFile(path, "not JSON");
        for (const QString& name : taken)
            fixture::writeFile(aside(name), "older");
        QVERIFY(!Settings::wasSetAside(path) || !taken.isEmpty());

        Settings settings(path);
        QVERIFY(settings.unreadable());
        QVERIFY(!settings.kvmsWhole());
        QCOMPARE(settings.values(), SettingsValues());
        SettingsValues values;
        values.server = "fresh";
        QVERIFY(settings.save(values).ok());
        QCOMPARE(settings.setAsideAs(), aside(goesTo));
        QCOMPARE(fixture::readFile(aside(goesTo)), "not JSON");
        QCOMPARE(reread(path).server, "fresh");
        QVERIFY(Settings::wasSetAside(path));
        for (const QString& name : taken)
            QCOMPARE(fixture::readFile(aside(name)), "older");
        QVERIFY(settings.save(values).ok()); // moved once only
        QCOMPARE(fixture::readFile(aside(goesTo)), "not JSON");
    }

    void theStartNoticeSetsAsideBeforeTheFirstSave()
    {
        QDir().mkpath(folder);
        fixture::writeFile(path, "[1, 2]");
        Settings settings(path);
        QVERIFY(settings.setAsideUnreadable().ok());
        QCOMPARE(settings.setAsideAs(), aside("settings.unreadable.json"));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(settings.setAsideUnreadable().ok());
        QVERIFY(settings.save(settings.values()).ok());
        QCOMPARE(fixture::readFile(aside("settings.unreadable.json")), "[1, 2]");
    }

    void allTwentyNamesTakenWritesNothing()
    {
        QDir().mkpath(folder);
        fixture::writeFile(path, "{ damaged");
        fixture::writeFile(aside("settings.unreadable.json"), "older");
        for (int number = 2; number <= 20; ++number)
            fixture::writeFile(aside(QStringLiteral("settings.unreadable-%1.json").arg(number)), "older");
        Settings settings(path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto saved = settings.save(fixture::fullValues());
            QVERIFY(!saved.ok());
            QCOMPARE(saved.error().code, "settings");
            QCOMPARE(saved.error().message,
                     "The program's settings could not be read when it started, and could not be "
                     "put aside. Nothing is written over them.");
        }
        QCOMPARE(fixture::readFile(path), "{ damaged");
        QVERIFY(settings.setAsideAs().isEmpty());
        QCOMPARE(settings.values(), fixture::fullValues()); // in force all the same
    }

    void aMoveThatFailsWritesNothingUntilItWorks()
    {
        QDir().mkpath(folder);
        fixture::writeFile(path, "{ damaged");
        Settings settings(path);
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.held())
            QSKIP("this file system cannot make a folder refuse new files");
        QVERIFY(!settings.save(fixture::fullValues()).ok());
        QVERIFY(!settings.saveIfChanged().ok());
        readOnly.release();
        QCOMPARE(fixture::readFile(path), "{ damaged");
        QVERIFY(!Settings::wasSetAside(path));
        // Each save tries the move again; once it can be made, the file is written.
        QVERIFY(settings.saveIfChanged().ok());
        QCOMPARE(fixture::readFile(aside("settings.unreadable.json")), "{ damaged");
        QCOMPARE(reread(path), fixture::fullValues());
    }

    void anUnreadableFileRemovedByTheUserIsNotLookedFor()
    {
        QDir().mkpath(folder);
        fixture::writeFile(path, "{ damaged");
        Settings settings(path);
        QFile::remove(path);
        QVERIFY(settings.save(fixture::fullValues()).ok());
        QVERIFY(settings.setAsideAs().isEmpty());
        QVERIFY(!Settings::wasSetAside(path));
        QCOMPARE(reread(path), fixture::fullValues());
    }

    void anOwedCopyIsKeptBeforeTheFirstWrite()
    {
        QDir().mkpath(folder);
        const QByteArray old = R"({"server": "old", "written_by": "0.1.9"})";
        fixture::writeFile(path, old);
        Settings settings(path);
        settings.oweCopy("0.1.9");

        ReadOnlyFolder readOnly(folder);
        if (!readOnly.held())
            QSKIP("this file system cannot make a folder refuse new files");
        const auto refused = settings.save(fixture::fullValues());
        readOnly.release();
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().code, "settings");
        QVERIFY(refused.error().message.starts_with(
            "The settings are not written until a copy of them is kept, and it could not be: "
            "The copy of the settings could not be written: "));
        QCOMPARE(fixture::readFile(path), old);
        QVERIFY(!QFileInfo::exists(versionPathOf(path)));

        QVERIFY(settings.saveIfChanged().ok());
        QCOMPARE(fixture::readFile(path + ".0.1.9.bak"), old);
        QCOMPARE(readVersionRecord(path)->version, "0.2.0");
        QCOMPARE(reread(path), fixture::fullValues());
        QVERIFY(settings.save(settings.values()).ok()); // owed once only
        QCOMPARE(QDir(folder).entryList({"*.bak"}), QStringList{"settings.json.0.1.9.bak"});
    }

    // A KVM the user adds is never left out of the file without a word: a record with more
    // KVMs than the file has room for beside the entries another version wrote is refused,
    // whether it is saved at once or changed and saved later; memory and file keep the last
    // good record, and the next unrelated save goes through.
    void aKvmWithoutRoomIsRefusedNotDropped_data()
    {
        QTest::addColumn<bool>("later");
        QTest::newRow("save") << false;
        QTest::newRow("change, then saveIfChanged") << true;
    }

    void aKvmWithoutRoomIsRefusedNotDropped()
    {
        QFETCH(bool, later);
        QDir().mkpath(folder);
        SettingsValues values;
        for (int i = 0; i < 1999; ++i)
            values.kept_kvms.append(fixture::futureKvm(QStringLiteral("%1").arg(0x10000 + i, 8, 16, QChar('0'))));
        values.kvms = fixture::manyKvms(1);
        fixture::writeFile(path, QJsonDocument(settingsObject(values)).toJson());
        Settings settings(path);
        QCOMPARE(settings.values().kvms.size(), 1);
        QCOMPARE(settings.values().kept_kvms.size(), 1999);
        const SettingsValues before = settings.values();
        const QByteArray file = fixture::readFile(path);

        SettingsValues added = before;
        added.kvms += fixture::manyKvms(1, 5);
        if (later)
            settings.change(added);
        const auto refused = later ? settings.saveIfChanged() : settings.save(added);
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().code, "settings");
        QCOMPARE(refused.error().message,
                 "The program's settings were not written: they would hold more than 2000 KVMs, "
                 "so 1 of them would be left out. Remove a KVM, then try again.");
        QCOMPARE(settings.values(), before);
        QCOMPARE(fixture::readFile(path), file);
        QVERIFY(settings.saveIfChanged().ok());
        QCOMPARE(fixture::readFile(path), file);

        SettingsValues themed = settings.values();
        themed.theme = "dark";
        if (later)
            settings.change(themed);
        QVERIFY(later ? settings.saveIfChanged().ok() : settings.save(themed).ok());
        const SettingsValues read = reread(path);
        QCOMPARE(read.theme, "dark");
        QCOMPARE(read.kept_kvms, before.kept_kvms);
        QCOMPARE(read.kvms, before.kvms);
    }

    void windowSlots()
    {
        QDir().mkpath(folder);
        Settings settings(path);
        SettingsValues values;
        values.windows = {WallWindow(), WallWindow()};
        values.windows[1].columns = 2;
        QVERIFY(settings.save(values).ok());
        setOld(path);

        WallWindow moved;
        moved.source = "pc";
        moved.columns = 4;
        QVERIFY(WindowSlot(settings, 8).keep(moved).ok());
        QVERIFY(untouched(path));
        QCOMPARE(WindowSlot(settings, 8).saved(), WallWindow());
        QVERIFY(WindowSlot(settings, 1).keep(values.windows[1]).ok());
        QVERIFY(untouched(path));

        QVERIFY(WindowSlot(settings, 5).keep(moved).ok());
        const QList<WallWindow> windows = reread(path).windows;
        QCOMPARE(windows.size(), 6);
        QCOMPARE(windows[1].columns, 2);
        for (int slot = 2; slot <= 4; ++slot)
            QCOMPARE(windows[slot], WallWindow());
        QCOMPARE(windows[5], moved);
        QCOMPARE(WindowSlot(settings, 5).saved(), moved);
        QCOMPARE(WindowSlot(settings, 7).saved(), WallWindow());
    }

    void aFailedSaveKeepsTheRecordForTheNextTry()
    {
        QDir().mkpath(folder);
        Settings settings(path);
        QVERIFY(settings.save(SettingsValues()).ok());
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.held())
            QSKIP("this file system cannot make a folder refuse new files");
        const auto failed = WindowSlot(settings, 0).keep(fixture::fullValues().windows[0]);
        readOnly.release();
        QVERIFY(!failed.ok());
        QVERIFY(failed.error().message.starts_with("The program's settings could not be written: "));
        QCOMPARE(reread(path).windows.size(), 0);
        QCOMPARE(settings.values().windows.size(), 1);
        QVERIFY(settings.saveIfChanged().ok());
        QCOMPARE(reread(path).windows.size(), 1);
    }

    void aFileIsMovedAsideAcrossFileSystems()
    {
        QDir().mkpath(folder);
        QTemporaryDir memory("/dev/shm/zorv-test-XXXXXX");
        struct stat here {}, there {};
        if (!memory.isValid() || ::stat(QFile::encodeName(folder), &here) != 0
            || ::stat(QFile::encodeName(memory.path()), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no second file system to move across");
        const QString unreadable = memory.filePath("settings.json");
        fixture::writeFile(unreadable, "{ damaged");
        fixture::writeFile(aside("taken"), "older");
        const auto moved = moveAside(unreadable, {aside("taken"), aside("free")});
        QVERIFY(moved.ok());
        QCOMPARE(*moved, aside("free"));
        QCOMPARE(fixture::readFile(aside("free")), "{ damaged");
        QCOMPARE(fixture::readFile(aside("taken")), "older");
        QVERIFY(!QFileInfo::exists(unreadable));
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"free", "taken"}));

        fixture::writeFile(unreadable, "{ damaged");
        const auto failed = moveAside(unreadable, {folder + "/no such folder/x"});
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error().code, "move_file");
        QCOMPARE(fixture::readFile(unreadable), "{ damaged");
        const auto full = moveAside(unreadable, {aside("taken"), aside("free")});
        QCOMPARE(full.error().code, "aside_full");
    }

    // Every file the program keeps beside its settings: the cleaning of cut-short saves at a
    // start takes what saves left, of this form and the one before it, and none of these.
    void keptFilesSurviveTheCleaning_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QString settings = "settings.json";
        const auto nameOf = [](const QString& path) { return QFileInfo(path).fileName(); };
        QTest::newRow("settings") << settings << QByteArray("{}");
        for (const char* word : {"locked", "setup", "reset", "screen"})
            QTest::newRow(qPrintable(QStringLiteral("marker %1").arg(word)))
                << nameOf(lockedPathOf(settings)) << QByteArray(word) + '\n';
        QTest::newRow("version record") << nameOf(versionPathOf(settings)) << QByteArray("{\"version\": \"0.2.0\"}");
        QTest::newRow("profile lock") << nameOf(runningPathOf(settings)) << QByteArray();
        QTest::newRow("sign-in pacing") << nameOf(signInsPathOf(settings)) << QByteArray("{\"sealed\": \"\"}");
        QTest::newRow("setup overrides") << nameOf(setupOverridesPathOf(settings)) << QByteArray("[]");
        QTest::newRow("incidents") << nameOf(incidentsPathOf(settings)) << QByteArray("{\"version\": 1}");
        QTest::newRow("version copy") << settings + "." + copyTag(CopyKind::Version, "0.1.9") + ".bak" << QByteArray("{}");
        QTest::newRow("numbered copy") << "settings.json.0.1.9-2.bak" << QByteArray("{}");
        QTest::newRow("copy of no writer") << "settings.json.before-0.2.0.bak" << QByteArray("{}");
        QTest::newRow("copy with a time") << "settings.json.0.1.9-20261218052338123-1.bak" << QByteArray("{}");
        QTest::newRow("reset copy") << settings + "." + copyTag(CopyKind::Reset, "0.2.0") + ".bak" << QByteArray("{}");
        QTest::newRow("unreadable file") << "settings.unreadable.json" << QByteArray("not json");
        QTest::newRow("last unreadable file") << "settings.unreadable-20.json" << QByteArray("not json");
    }

    void keptFilesSurviveTheCleaning()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QDir().mkpath(folder);
        QVERIFY(fixture::writeFile(path, "{\"theme\": \"dark\"}"));
        QVERIFY(fixture::writeFile(folder + "/" + name, bytes));
        // What saves cut short left: of the settings, of this file when it is saved (a file
        // put aside is moved, never saved), and one of the old form.
        QStringList leftovers{".settings.json.saving-Ab12cD", "settings.json.Q1w2E3"};
        if (name.startsWith("settings.json"))
            leftovers.append("." + name + ".saving-x0x0x0");
        for (const QString& leftover : leftovers)
            QVERIFY(fixture::writeFile(folder + "/" + leftover, "cut short"));

        QCOMPARE(removeSaveLeftovers(path), int(QSet<QString>(leftovers.begin(), leftovers.end()).size()));
        QStringList after = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        after.sort();
        QStringList expected{"settings.json", name};
        expected.removeDuplicates();
        expected.sort();
        QCOMPARE(after, expected);
        QCOMPARE(fixture::readFile(folder + "/" + name), bytes);
    }

    // A save goes through a name of its own and leaves nothing else behind; a file an earlier
    // version let the group read is the user's alone after it.
    void aSaveLeavesOnlyItsFile()
    {
        Settings settings(path);
        QVERIFY(settings.save(fixture::fullValues()));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(settings.save(SettingsValues()));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
        const QFile::Permissions forThisUser = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        QCOMPARE(QFile::permissions(path) & ~forThisUser, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(reread(path), SettingsValues());
    }

    // Everything the store keeps of the user's (the settings, the version record, kept copies,
    // a file put aside) is the user's alone, in folders it makes the user's alone: whatever the
    // umask, below a folder whose default ACL names another user, and also where an earlier
    // version wrote the files for every reader. Run as an ordinary user in a home of its own.
    void whatIsKeptIsTheUsersAlone_data()
    {
        addUmaskRows();
    }

    void whatIsKeptIsTheUsersAlone()
    {
        if (!zorv::test::HomesFolder::inTheUsersRun())
            return zorv::test::HomesFolder::runTheRowThere();
        QFETCH(int, mask);
        QFETCH(bool, defaultAcl);
        const QString place = placeWithUmask(mask, defaultAcl);
        QVERIFY(!place.isEmpty());
        const QString made = place + "/local/share/ZORV Devozid";
        const QString kept = made + "/settings.json";
        Settings settings(kept);
        QVERIFY(settings.save(fixture::fullValues()));
        QVERIFY(recordVersion(kept, "0.1.9").ok());
        // As an earlier version left them: readable by every user.
        for (const QString& name : QDir(made).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::setPermissions(made + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                              | QFile::ReadOther));
        QVERIFY(settings.save(SettingsValues()));
        QVERIFY(recordVersion(kept, "0.2.0").ok());
        const auto copy = keepCopy(kept, CopyKind::Reset, "r", QString());
        QVERIFY(copy.ok());
        QVERIFY(fixture::writeFile(made + "/settings.json.sign-ins", "not read"));
        QVERIFY(QFile::setPermissions(made + "/settings.json.sign-ins", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(moveAside(made + "/settings.json.sign-ins", {made + "/settings.json.sign-ins.unreadable"}).ok());
        QStringList expected{"local 700", "local/share 700", "local/share/ZORV Devozid 700"};
        for (const QString& file : QStringList{kept, versionPathOf(kept), copy.value(), made + "/settings.json.sign-ins.unreadable"})
            expected.append(QDir(place).relativeFilePath(file) + " 600");
        expected.sort();
        QCOMPARE(modesBelow(place), expected);
    }

    // Settings reached through a link are written where the link leads; the link stays.
    void aSaveThroughALinkWritesItsFile()
    {
        QDir().mkpath(folder + "/elsewhere");
        QVERIFY(fixture::writeFile(folder + "/elsewhere/settings.json", "{}"));
        QVERIFY(QFile::link(folder + "/elsewhere/settings.json", path));
        Settings settings(path);
        QVERIFY(settings.save(fixture::fullValues()));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(reread(folder + "/elsewhere/settings.json"), fixture::fullValues());
        QCOMPARE(QDir(folder + "/elsewhere").entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
    }

    // A file that reads, but of which the record leaves something out, goes aside byte for
    // byte before the first write, as a file that does not read at all does; what the record
    // kept of it stays in force and is written again.
    void aFileReadInPartGoesAsideWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("partly");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("kvms");
        QTest::newRow("every shape wrong") << QByteArray(R"({"kvms": {"a": 1}, "server": ["x"], "theme": 3})")
                                           << false << "" << 0;
        QTest::newRow("kvms an object") << QByteArray(R"({"kvms": {"0": 1}, "server": "s.example"})") << true
                                        << "s.example" << 0;
        for (const BesideAKvm& row : besideAKvm)
            QTest::newRow(row.tag) << withOneKvm(row.members) << true << "" << 1;
    }

    void aFileReadInPartGoesAsideWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, partly);
        QFETCH(QString, server);
        QFETCH(int, kvms);
        QDir().mkpath(folder);
        QVERIFY(fixture::writeFile(path, text));
        Settings settings(path);
        QVERIFY(settings.unreadable());
        QCOMPARE(settings.partlyRead(), partly);
        QVERIFY(!settings.kvmsWhole());
        QCOMPARE(settings.values().server, server);
        QCOMPARE(settings.values().kvms.size(), kvms);

        // Put aside at start: what was read is written in its place at once.
        QVERIFY(settings.setAsideUnreadable());
        QCOMPARE(settings.setAsideAs(), aside("settings.unreadable.json"));
        QCOMPARE(fixture::readFile(aside("settings.unreadable.json")), text);
        QVERIFY(Settings::wasSetAside(path));
        QCOMPARE(QFileInfo::exists(path), partly);
        if (partly)
            QCOMPARE(reread(path), settings.values());

        SettingsValues values = settings.values();
        values.stay_in_tray = true;
        QVERIFY(settings.save(values));
        QCOMPARE(QDir(folder).entryList({"settings.unreadable*"}, QDir::Files), QStringList{"settings.unreadable.json"});
        // The file written in its place holds what was read, and reads whole.
        Settings again(path);
        QVERIFY(!again.unreadable());
        QCOMPARE(again.values(), values);
    }

    // The first save puts a file read in part aside as well, before it writes.
    void aFirstSavePutsAFileReadInPartAside()
    {
        QDir().mkpath(folder);
        const QByteArray text = withOneKvm(R"("theme": 3)");
        QVERIFY(fixture::writeFile(path, text));
        Settings settings(path);
        QVERIFY(settings.save(settings.values()));
        QCOMPARE(fixture::readFile(aside("settings.unreadable.json")), text);
        QCOMPARE(reread(path).kvms.size(), 1);
    }

    // A damaged file of another version is kept once, where it is put aside, not copied too.
    void aDamagedFileOfAnotherVersionIsKeptOnce()
    {
        QDir().mkpath(folder);
        const QByteArray text = R"({"kvms": {"0": 1}, "written_by": "0.1.9"})";
        QVERIFY(fixture::writeFile(path, text));
        const ProfileStart start = startProfile(path, "0.2.0");
        QVERIFY(start.copyOwed.isEmpty());
        Settings settings(path);
        QVERIFY(settings.save(settings.values()));
        QCOMPARE(QDir(folder).entryList({"*.bak", "*.unreadable*"}, QDir::Files), QStringList{"settings.unreadable.json"});
        QCOMPARE(fixture::readFile(aside("settings.unreadable.json")), text);
    }

    // An owed copy of a file that goes aside is the file put aside.
    void anOwedCopyOfADamagedFileIsTheFileAside()
    {
        QDir().mkpath(folder);
        QVERIFY(fixture::writeFile(path, "not json"));
        Settings settings(path);
        settings.oweCopy("0.1.9");
        QVERIFY(settings.save(SettingsValues()));
        QCOMPARE(QDir(folder).entryList({"*.bak", "*.unreadable*"}, QDir::Files), QStringList{"settings.unreadable.json"});
        QCOMPARE(readVersionRecord(path)->version, "0.2.0");
    }

    // Files whose every member the record holds: nothing goes aside.
    void aFileReadWholeStays_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("defaults as written") << QJsonDocument(settingsObject(SettingsValues())).toJson();
        QTest::newRow("every field") << QJsonDocument(settingsObject(fixture::fullValues())).toJson();
        QTest::newRow("nulls and unknown members")
            << QByteArray(R"({"server": null, "kvms": null, "theme": null, "from_tomorrow": [1, 2]})");
        QTest::newRow("defaults in their written form")
            << QByteArray(R"({"picture_every_ms": 0, "settings_section": "", "last_update_check": "", "theme": ""})");
        QTest::newRow("an entry kept as written")
            << "{\"kvms\": [" + QJsonDocument(fixture::futureKvm("0000000f")).toJson(QJsonDocument::Compact) + "]}";
    }

    void aFileReadWholeStays()
    {
        QFETCH(QByteArray, text);
        QDir().mkpath(folder);
        QVERIFY(fixture::writeFile(path, text));
        Settings settings(path);
        QVERIFY(!settings.unreadable());
        QVERIFY(!settings.partlyRead());
        QVERIFY(settings.save(settings.values()));
        QVERIFY(!Settings::wasSetAside(path));
        QVERIFY(settings.setAsideAs().isEmpty());
    }

    // A save killed at any point leaves the old file or the new one, never a broken one.
    void aKilledSaveLeavesAWholeFile()
    {
        QDir().mkpath(folder);
        const SettingsValues records[2] = {loopRecord(false), loopRecord(true)};
        int rounds = 0;
        for (; rounds < 40; ++rounds) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {saveLoopArgument, path});
            QVERIFY(child.waitForStarted());
            const int killAfter = QRandomGenerator::global()->bounded(1, 8);
            int saves = 0;
            while (saves < killAfter) {
                QVERIFY2(child.waitForReadyRead(30000), "the child stopped saving");
                saves += child.readAll().count("saved\n");
            }
            // A random number of looks at the file, so the kill falls anywhere in a save.
            const int looks = QRandomGenerator::global()->bounded(0, 20000);
            for (int look = 0; look < looks; ++look)
                QFileInfo(path).size();
            child.kill();
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            bool whole = false;
            const auto read = readSettingsFile(path, 1, 0, whole);
            QVERIFY2(read, qPrintable(QStringLiteral("round %1: settings.json broken").arg(rounds)));
            QVERIFY2(*read == records[0] || *read == records[1], qPrintable(QString::number(rounds)));
        }
        // What the kills left of the saves' temporary copies goes at the next start, and
        // nothing else does.
        fixture::writeFile(folder + "/settings.json.incidents.Ab3dEf", "cut short");
        fixture::writeFile(folder + "/settings.json.sign-ins.Zz0000", "cut short");
        const QStringList others{"notes.txt.AbCdEf", "settings.json.AbCdE", "settings.json.AbCdEfG",
                                 "settings.json.bak", "settings.json.Ab-dEf", "settings.jsonAbCdEf"};
        for (const QString& name : others)
            fixture::writeFile(folder + "/" + name, "kept");
        QDir().mkpath(folder + "/settings.json.FoLdEr");
        QVERIFY(QFile::link(folder + "/settings.json", folder + "/settings.json.LiNkEd"));
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        const int left = int(before.filter(QRegularExpression("^\\.settings\\.json\\.saving-[A-Za-z0-9]{6}$")).size());
        QCOMPARE(removeSaveLeftovers(path), left + 2);
        QStringList expected = others;
        expected << "settings.json" << "settings.json.LiNkEd";
        expected.sort();
        QStringList after = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        after.sort();
        QCOMPARE(after, expected);
        QVERIFY(QFileInfo(folder + "/settings.json.FoLdEr").isDir());
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], saveLoopArgument) == 0)
        return saveLoop(argc, argv);
    QCoreApplication app(argc, argv);
    SettingsStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_store.moc"
