#include "core/alerts/incident_history.h"
#include "core/alerts/incidents.h"
#include "support/homes_folder.h"
#include "support/modes_below.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using zorv::core::Incidents;

namespace {

const QString unreadableSentence = "Saved incident history could not be read. It has been kept unchanged.";
const QString unsavedSentence = "Incident history could not be saved. Monitoring continues; saving will be retried.";
const QDateTime start(QDate(2026, 3, 1), QTime(8, 15, 42, 120), Qt::UTC);

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QJsonObject watchJson(const QString& key, const QString& state)
{
    return {{"scope", "pc"}, {"key", key}, {"name", "Name"}, {"state", state}, {"held", ""}, {"muted", ""}};
}

QJsonObject entryJson(const QString& id, const QString& key, const QString& state, bool open)
{
    return {{"id", id},
            {"scope", "pc"},
            {"key", key},
            {"name", "Name"},
            {"state", state},
            {"opened", "2026-03-01T08:00:00.000Z"},
            {"changed", "2026-03-01T08:00:00.000Z"},
            {"closed", open ? "" : "2026-03-01T08:01:00.000Z"},
            {"ack", false},
            {"removed", false}};
}

QByteArray historyText(const QJsonArray& watches, const QJsonArray& entries, const QJsonObject& pauses = {})
{
    return QJsonDocument(QJsonObject{{"version", 1}, {"watches", watches}, {"entries", entries}, {"pauses", pauses}})
        .toJson(QJsonDocument::Compact);
}

// A good file: m1 offline with its open incident, m2 online with a closed one.
QJsonArray goodWatches() { return {watchJson("m1", "offline"), watchJson("m2", "online")}; }
QJsonArray goodEntries() { return {entryJson("a", "m1", "offline", true), entryJson("b", "m2", "offline", false)}; }

QByteArray withEntry(const QJsonObject& entry)
{
    QJsonArray entries = goodEntries();
    entries.append(entry);
    return historyText(goodWatches(), entries);
}

QJsonObject changed(QJsonObject object, const QString& name, const QJsonValue& value)
{
    object.insert(name, value);
    return object;
}

} // namespace

class IncidentsFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutAFileTheHistoryStartsEmpty()
    {
        QTemporaryDir folder;
        Incidents incidents(folder.filePath("s.incidents"), [] { return start; });
        QVERIFY(!incidents.damaged());
        QVERIFY(incidents.problem().isEmpty());
        QVERIFY(incidents.entriesOf("pc").isEmpty());
    }

    void anUnreadableFileIsKeptAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("version 2") << historyText(goodWatches(), goodEntries()).replace(R"("version":1)", R"("version":2)");
        QTest::newRow("pauses as an array")
            << historyText(goodWatches(), goodEntries()).replace(R"("pauses":{})", R"("pauses":[])");
        QTest::newRow("a bad watch without its incident")
            << historyText({watchJson("m1", "offline"), watchJson("m3", "auth")}, goodEntries());
        QTest::newRow("an open incident without its watch")
            << withEntry(entryJson("c", "m9", "offline", true));
        QTest::newRow("an open incident of another state")
            << historyText(goodWatches(), {entryJson("a", "m1", "auth", true)});
        QTest::newRow("two open incidents of one watch") << withEntry(entryJson("c", "m1", "offline", true));
        QTest::newRow("an open incident marked removed")
            << historyText(goodWatches(), {changed(entryJson("a", "m1", "offline", true), "removed", true)});
        QTest::newRow("an online incident") << withEntry(entryJson("c", "m2", "online", false));
        QTest::newRow("minutes 1441") << withEntry(changed(entryJson("c", "m2", "offline", false), "minutes", 1441));
        QTest::newRow("minutes 1.5") << withEntry(changed(entryJson("c", "m2", "offline", false), "minutes", 1.5));
        QTest::newRow("minutes null")
            << withEntry(changed(entryJson("c", "m2", "offline", false), "minutes", QJsonValue::Null));
        QTest::newRow("a name of 257 units")
            << withEntry(changed(entryJson("c", "m2", "offline", false), "name", QString(257, u'n')));
        QTest::newRow("a time that does not parse")
            << withEntry(changed(entryJson("c", "m2", "offline", false), "closed", "yesterday"));
        QTest::newRow("a time that could not be written again")
            << withEntry(changed(entryJson("c", "m2", "offline", false), "closed", "9999-12-31T23:00:00.000-05:00"));
        QTest::newRow("no opening time")
            << withEntry(changed(entryJson("c", "m2", "offline", false), "opened", ""));
        QTest::newRow("ack as a number") << withEntry(changed(entryJson("c", "m2", "offline", false), "ack", 0));
        QTest::newRow("two entries with one id") << withEntry(entryJson("b", "m2", "offline", false));
        QTest::newRow("two watches with one key")
            << historyText({watchJson("m1", "offline"), watchJson("m1", "offline")}, goodEntries());
        QTest::newRow("a watch of an unknown state")
            << historyText({watchJson("m1", "offline"), watchJson("m2", "asleep")}, goodEntries());
        QTest::newRow("a pause without a scope")
            << historyText(goodWatches(), goodEntries(), {{"", "2026-03-01T08:00:00.000Z"}});
        QJsonArray tooMany;
        for (int i = 0; i < 10001; ++i)
            tooMany.append(watchJson(QString::number(i), "online"));
        QTest::newRow("10001 watches") << historyText(tooMany, {});
    }

    void anUnreadableFileIsKeptAsItWas()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString path = folder.filePath("s.incidents");
        writeAll(path, bytes);
        {
            Incidents incidents(path, [] { return start; });
            QVERIFY(incidents.damaged());
            QCOMPARE(incidents.problem(), unreadableSentence);
            QVERIFY(incidents.entriesOf("pc").isEmpty());
            incidents.watch("pc", {{"m5", "Five", "offline"}});
            incidents.watch("pc", {{"m5", "Five", "offline"}});
            QCOMPARE(incidents.entriesOf("pc").size(), 1);
            QVERIFY(!incidents.save());
        }
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"s.incidents"});
    }

    void aGoodFileIsReadWithItsBounds()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("s.incidents");
        QJsonArray entries = goodEntries();
        entries.append(entryJson("gone", "m9", "auth", false)); // its watch is gone: fine when closed
        entries.append(changed(entryJson("max", "m2", "offline", false), "minutes", 1440));
        entries.append(changed(entryJson("tab", "m2", "offline", false), "name", "a\tb"));
        writeAll(path, historyText(goodWatches(), entries, {{"pc", ""}, {"server", "2026-03-01T09:00:00.000Z"}}));
        Incidents incidents(path, [] { return start; });
        QVERIFY(!incidents.damaged());
        const QList<Incidents::Entry> read = incidents.entriesOf("pc");
        QCOMPARE(read.size(), 5);
        QCOMPARE(read.first().id, "a");
        QCOMPARE(read.first().opened, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
        for (const Incidents::Entry& entry : read) {
            if (entry.id == "max")
                QCOMPARE(entry.minutes, 1440);
            else
                QCOMPARE(entry.minutes, 0);
            if (entry.id == "tab")
                QCOMPARE(entry.name, "a b");
        }
        QVERIFY(!incidents.pausedUntil("pc", "m1").isValid());
        QCOMPARE(incidents.pausedUntil("server", "x"), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
        // Read watches wait for a grace period: m1 stays offline through a held-off scope.
        incidents.holdOff("pc");
        QVERIFY(incidents.watch("pc", {{"m1", "Name", "online"}}).isEmpty());
        QVERIFY(incidents.watch("pc", {{"m1", "Name", "online"}}).isEmpty());
        QCOMPARE(incidents.entriesOf("pc").first().id, "a");
        QVERIFY(!incidents.entriesOf("pc").first().closed.isValid());
    }

    void theNewestThousandClosedIncidentsAreKept()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("s.incidents");
        QJsonArray entries;
        for (int i = 0; i < 2000; ++i) {
            const QString at = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i).toString(Qt::ISODateWithMs);
            entries.append(changed(entryJson(QString::number(i), "m2", "offline", false), "changed", at));
        }
        writeAll(path, historyText({watchJson("m2", "online")}, entries));
        {
            Incidents incidents(path, [] { return start; });
            const QList<Incidents::Entry> read = incidents.entriesOf("pc");
            QCOMPARE(read.size(), 1000);
            QCOMPARE(read.first().id, "1999");
            QCOMPARE(read.last().id, "1000");
            incidents.acknowledge("pc", "1999");
        }
        const QJsonArray written = QJsonDocument::fromJson(readAll(path)).object().value("entries").toArray();
        QCOMPARE(written.size(), 1000);
        QCOMPARE(written.last().toObject().value("id").toString(), "1000");
    }

    void whatIsWrittenReadsBackTheSame()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("deeper/s.incidents");
        QDateTime time = start;
        {
            Incidents incidents(path, [&] { return time; });
            incidents.watch("pc", {{"m1", "One", "offline"}});
            incidents.watch("pc", {{"m1", "One", "offline"}});
            incidents.record("pc", "m1", "One", "unchanged", false, 5);
            incidents.pause("pc", "", true);
            incidents.pause("pc", "m1", true);
            QVERIFY(incidents.save());
        }
        const QByteArray text = readAll(path);
        QVERIFY(text.contains(R"("opened":"2026-03-01T08:15:42.120Z")"));
        QVERIFY(text.contains(R"("minutes":5)"));
        QCOMPARE(text.count("minutes"), 1);
        QVERIFY(text.startsWith(R"({"entries":[)"));
        Incidents again(path, [&] { return time; });
        QVERIFY(!again.damaged());
        const QList<Incidents::Entry> entries = again.entriesOf("pc");
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).opened, start);
        QCOMPARE(again.pausedUntil("pc", ""), start.addSecs(3600));
        QCOMPARE(again.pausedUntil("pc", "m1"), start.addSecs(3600));
    }

    // The history is the user's alone, in folders made the user's alone, whatever the umask and
    // below a folder whose default ACL names another user; a file an earlier version wrote for
    // every reader is the user's alone from its next save on. Run as an ordinary user.
    void theHistoryIsTheUsersAlone_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("defaultAcl");
        QTest::addColumn<bool>("earlier");
        QTest::newRow("umask 022") << 022 << false << false;
        QTest::newRow("umask 002") << 002 << false << false;
        QTest::newRow("default ACL naming another user") << 022 << true << false;
        QTest::newRow("written for every reader before") << 022 << false << true;
    }

    void theHistoryIsTheUsersAlone()
    {
        if (!zorv::test::HomesFolder::inTheUsersRun())
            return zorv::test::HomesFolder::runTheRowThere();
        QFETCH(int, mask);
        QFETCH(bool, defaultAcl);
        QFETCH(bool, earlier);
        const QString place = placeWithUmask(mask, defaultAcl);
        QVERIFY(!place.isEmpty());
        const QString path = place + "/share/ZORV Devozid/settings.json.incidents";
        if (earlier) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(QFile::setPermissions(place + "/share", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            writeAll(path, historyText(goodWatches(), goodEntries()));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        Incidents incidents(path, [] { return start; });
        incidents.record("pc", "m1", "One", "unchanged", false, 5);
        QVERIFY(incidents.save());
        QCOMPARE(modesBelow(place),
                 QStringList({"share 700", "share/ZORV Devozid 700", "share/ZORV Devozid/settings.json.incidents 600"}));
    }

    void repairSetsTheUnreadableFileAsideAndWritesThisRun()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("s.incidents");
        writeAll(path, "not json");
        Incidents incidents(path, [] { return start; });
        incidents.watch("pc", {{"m1", "One", "offline"}});
        incidents.watch("pc", {{"m1", "One", "offline"}});
        QVERIFY(incidents.repair());
        QVERIFY(!incidents.damaged());
        QVERIFY(incidents.problem().isEmpty());
        const QStringList aside = QDir(folder.path()).entryList({"s.incidents.damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(aside.first().size(), QString("s.incidents.damaged-").size() + 36);
        QCOMPARE(readAll(folder.filePath(aside.first())), QByteArray("not json"));
        const auto history = zorv::core::readIncidentHistory(readAll(path));
        QVERIFY(history);
        QCOMPARE(history->entries.size(), 1);
        QVERIFY(incidents.repair());
        QCOMPARE(QDir(folder.path()).entryList({"s.incidents.damaged-*"}, QDir::Files).size(), 1);
    }

    void aFailedRepairKeepsTheFileWhereItWas()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("s.incidents");
        writeAll(path, "not json");
        Incidents incidents(path, [] { return start; });
        QVERIFY(QFile::remove(path)); // nothing left to set aside
        QSignalSpy changed(&incidents, &Incidents::changed);
        QVERIFY(!incidents.repair());
        QVERIFY(incidents.damaged());
        QCOMPARE(incidents.problem(), "The unreadable history could not be kept as a backup. No file was replaced.");
        QCOMPARE(changed.size(), 1);
        QVERIFY(!QFile::exists(path));
    }

    void aFailedWriteIsRetriedAMinuteLater()
    {
        QTemporaryDir folder;
        const QString blocker = folder.filePath("blocked");
        writeAll(blocker, "a file where the folder should be");
        Incidents incidents(blocker + "/s.incidents", [] { return start; });
        QTimer* timer = incidents.findChild<QTimer*>();
        incidents.watch("pc", {{"m1", "One", "offline"}});
        incidents.watch("pc", {{"m1", "One", "offline"}});
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 250);
        QVERIFY(!incidents.save());
        QCOMPARE(incidents.problem(), unsavedSentence);
        QCOMPARE(timer->interval(), 60000);
        QVERIFY(timer->remainingTime() > 59000);
        incidents.record("pc", "m1", "One", "unchanged", false, 5); // does not bring the retry nearer
        QVERIFY(timer->remainingTime() > 59000);
        QVERIFY(QFile::remove(blocker));
        QVERIFY(incidents.save());
        QVERIFY(incidents.problem().isEmpty());
        QVERIFY(!timer->isActive());
        QVERIFY(zorv::core::readIncidentHistory(readAll(blocker + "/s.incidents")));
    }
};

QTEST_GUILESS_MAIN(IncidentsFileTest)
#include "tst_incidents_file.moc"
