#include "core/alerts/incidents.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using zorv::core::Incidents;

namespace {

// One incident history in a fresh folder, on a clock the test moves.
struct Rig {
    QTemporaryDir folder;
    QDateTime time = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    std::unique_ptr<Incidents> incidents =
        std::make_unique<Incidents>(folder.filePath("settings.json.incidents"), [this] { return time; });
};

QString text(const Incidents::Sighting& sighting) { return sighting.key + u' ' + sighting.state; }

QString text(const Incidents::Entry& entry)
{
    return entry.key + u' ' + entry.state + (entry.closed.isValid() ? u" closed" : u" open")
        + (entry.removed ? u" removed" : u"");
}

QStringList texts(const QList<Incidents::Entry>& entries)
{
    QStringList all;
    for (const Incidents::Entry& entry : entries)
        all.append(text(entry));
    return all;
}

// A script line: "m1 offline, m2 online" (one call of watch; "-" for a call without
// sightings), "+N" (N seconds pass), "hold", "pause", "pause m1", "resume".
QStringList play(Rig& rig, const QStringList& script)
{
    QStringList told;
    for (const QString& line : script) {
        if (line.startsWith(u'+')) {
            rig.time = rig.time.addSecs(line.mid(1).toInt());
        } else if (line == u"hold") {
            rig.incidents->holdOff("pc");
        } else if (line.startsWith(u"pause")) {
            rig.incidents->pause("pc", line.mid(6), true);
        } else if (line == u"resume") {
            rig.incidents->pause("pc", "", false);
        } else {
            QList<Incidents::Sighting> sightings;
            for (const QString& part : line.split(u',', Qt::SkipEmptyParts)) {
                const QStringList words = part.trimmed().split(u' ');
                if (words.size() == 2)
                    sightings.append({words[0], words[0] + u" name", words[1]});
            }
            for (const Incidents::Sighting& sighting : rig.incidents->watch("pc", sightings))
                told.append(text(sighting));
        }
        rig.time = rig.time.addSecs(1);
    }
    return told;
}

const QStringList onlineTwice{"m1 online", "m1 online"};

} // namespace

class IncidentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sightings_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QStringList>("entries");

        QTest::newRow("a first state is recorded, not told")
            << QStringList{"m1 offline", "m1 offline"} << QStringList{} << QStringList{"m1 offline open"};
        QTest::newRow("a state seen once does not count")
            << QStringList{"m1 offline", "m1 online"} << QStringList{} << QStringList{};
        QTest::newRow("flapping never changes the state")
            << onlineTwice + QStringList{"m1 offline", "m1 online", "m1 offline", "m1 online"} << QStringList{}
            << QStringList{};
        QTest::newRow("twice in a row opens, twice back closes")
            << onlineTwice + QStringList{"m1 offline", "m1 offline", "m1 online", "m1 online"}
            << QStringList{"m1 offline", "m1 online"} << QStringList{"m1 offline closed"};
        QTest::newRow("missing from a call loses the candidate")
            << onlineTwice + QStringList{"m1 offline", "-", "m1 offline"} << QStringList{} << QStringList{};
        QTest::newRow("after a gap, twice more counts")
            << onlineTwice + QStringList{"m1 offline", "-", "m1 offline", "m1 offline"}
            << QStringList{"m1 offline"} << QStringList{"m1 offline open"};
        QTest::newRow("a word that is no kind drops the candidate")
            << onlineTwice + QStringList{"m1 offline", "m1 connecting", "m1 offline"} << QStringList{}
            << QStringList{};
        QTest::newRow("the same key twice in one call counts once")
            << onlineTwice + QStringList{"m1 offline, m1 offline"} << QStringList{} << QStringList{};
        QTest::newRow("a bad state to another updates the incident")
            << onlineTwice + QStringList{"m1 offline", "m1 offline", "m1 auth", "m1 auth"}
            << QStringList{"m1 offline", "m1 auth"} << QStringList{"m1 auth open"};
        QTest::newRow("held off: known machines wait, new ones count")
            << onlineTwice
                + QStringList{"hold", "m1 offline", "m1 offline", "m2 offline", "m2 offline", "+121", "m1 offline",
                              "m1 offline"}
            << QStringList{"m1 offline"} << QStringList{"m1 offline open", "m2 offline open"};
        QTest::newRow("held off: the saved state seen again ends the wait")
            << onlineTwice + QStringList{"hold", "m1 online", "m1 offline", "m1 offline"}
            << QStringList{"m1 offline"} << QStringList{"m1 offline open"};
        QTest::newRow("paused: recorded, and what differs is told once at the end")
            << onlineTwice
                + QStringList{"pause", "m1 offline", "m1 offline", "m1 online", "m1 online", "m1 offline",
                              "m1 offline", "+3600", "m1 offline", "m1 offline"}
            << QStringList{"m1 offline"} << QStringList{"m1 offline open", "m1 offline closed"};
        QTest::newRow("paused: nothing told when it ends as it began")
            << onlineTwice + QStringList{"pause", "m1 offline", "m1 offline", "m1 online", "m1 online", "+3600", "m1 online"}
            << QStringList{} << QStringList{"m1 offline closed"};
        QTest::newRow("one machine paused, the other told")
            << QStringList{"m1 online, m2 online", "m1 online, m2 online", "pause m1", "m1 offline, m2 offline",
                           "m1 offline, m2 offline"}
            << QStringList{"m2 offline"} << QStringList{"m1 offline open", "m2 offline open"};
        QTest::newRow("a lifted pause")
            << onlineTwice + QStringList{"pause", "resume", "m1 offline", "m1 offline"}
            << QStringList{"m1 offline"} << QStringList{"m1 offline open"};
    }

    void sightings()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, told);
        QFETCH(QStringList, entries);
        Rig rig;
        QCOMPARE(play(rig, script), told);
        QCOMPARE(texts(rig.incidents->entriesOf("pc")), entries);
        QVERIFY(rig.incidents->entriesOf("other").isEmpty());
    }

    void screenAlertsCountAtOnce()
    {
        Rig rig;
        Incidents& incidents = *rig.incidents;
        QSignalSpy changed(&incidents, &Incidents::changed);
        QVERIFY(!incidents.record("pc", "m1", "One", "unchanged", true, 5));
        QVERIFY(!incidents.record("pc", "m1", "One", "asleep", false, 5));
        QVERIFY(!incidents.record("pc", "", "One", "unchanged", false, 5));
        QCOMPARE(changed.size(), 0);
        QVERIFY(incidents.entriesOf("pc").isEmpty());

        QVERIFY(incidents.record("pc", "m1", "One", "unchanged", false, 5000));
        rig.time = rig.time.addSecs(1);
        QVERIFY(incidents.record("pc", "m1", "One", "no_signal", false, -3));
        QList<Incidents::Entry> entries = incidents.entriesOf("pc");
        QCOMPARE(texts(entries), (QStringList{"m1#no_signal screen-no_signal open", "m1#unchanged screen-unchanged open"}));
        QCOMPARE(entries.at(0).minutes, 0);
        QCOMPARE(entries.at(1).minutes, 1440);

        const QString id = entries.at(1).id;
        QVERIFY(incidents.acknowledge("pc", id));
        QVERIFY(!incidents.acknowledge("pc", id));
        QVERIFY(!incidents.acknowledge("other", entries.at(0).id));
        rig.time = rig.time.addSecs(10);
        QVERIFY(incidents.record("pc", "m1", "One", "unchanged", false, 7));
        entries = incidents.entriesOf("pc");
        QCOMPARE(entries.at(0).id, id);
        QVERIFY(!entries.at(0).ack);
        QCOMPARE(entries.at(0).changed, rig.time);
        QCOMPARE(entries.at(0).minutes, 7);

        QVERIFY(incidents.record("pc", "m1", "One", "unchanged", true, 7));
        changed.clear();
        QVERIFY(incidents.record("pc", "m1", "One", "unchanged", true, 7)); // already online
        QCOMPARE(changed.size(), 1);
        QCOMPARE(texts(incidents.entriesOf("pc")),
                 (QStringList{"m1#no_signal screen-no_signal open", "m1#unchanged screen-unchanged closed"}));
    }

    void aPausedMachineOrScreenWatchIsRecordedButNotNotified()
    {
        Rig rig;
        Incidents& incidents = *rig.incidents;
        QVERIFY(incidents.record("pc", "m1", "One", "unchanged", false, 5));
        play(rig, {"m1 online", "m1 online"});
        incidents.pause("pc", "m1#unchanged", true);
        QVERIFY(!incidents.record("pc", "m1", "One", "unchanged", false, 5));
        QVERIFY(incidents.record("pc", "m1", "One", "no_signal", false, 5));
        incidents.pause("pc", "m1", true);
        QVERIFY(!incidents.record("pc", "m1", "One", "no_signal", false, 5));
        QCOMPARE(incidents.pausedUntil("pc", "m1"), rig.time.addSecs(3600));
        rig.time = rig.time.addSecs(3601);
        QVERIFY(incidents.record("pc", "m1", "One", "no_signal", true, 5));
        QCOMPARE(incidents.entriesOf("pc").size(), 2);
    }

    void pausesThatDoNotApplyChangeNothing()
    {
        Rig rig;
        QSignalSpy changed(rig.incidents.get(), &Incidents::changed);
        rig.incidents->pause("pc", "nobody", true);
        rig.incidents->pause("", "", true);
        QCOMPARE(changed.size(), 0);
        rig.incidents->pause("pc", "", false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!rig.incidents->pausedUntil("pc", "").isValid());
    }

    void keepOnlyClosesWhatIsNoLongerWatched()
    {
        Rig rig;
        play(rig, {"m1 offline, m2 offline", "m1 offline, m2 offline"});
        QVERIFY(rig.incidents->record("pc", "m1", "One", "unchanged", false, 5));
        QVERIFY(rig.incidents->record("server", "m1", "One", "unchanged", false, 5));
        rig.incidents->keepOnly("pc", {"m2"});
        QCOMPARE(texts(rig.incidents->entriesOf("pc")),
                 (QStringList{"m2 offline open", "m1#unchanged screen-unchanged closed removed",
                              "m1 offline closed removed"}));
        rig.incidents->keepOnly("pc", {});
        QCOMPARE(texts(rig.incidents->entriesOf("pc")).filter("open"), QStringList{});
        QCOMPARE(texts(rig.incidents->entriesOf("server")), QStringList{"m1#unchanged screen-unchanged open"});
        // Forgotten watches start over: a first state again.
        QCOMPARE(play(rig, {"m1 offline", "m1 offline"}), QStringList{});
    }

    void closedIncidentsAreTrimmedToTheNewestThousand()
    {
        Rig rig;
        Incidents& incidents = *rig.incidents;
        QVERIFY(incidents.record("pc", "old", "Old", "no_signal", false, 1));
        for (int i = 0; i < 1001; ++i) {
            rig.time = rig.time.addSecs(1);
            incidents.record("pc", "m1", "One", "unchanged", false, 1);
            incidents.record("pc", "m1", "One", "unchanged", true, 1);
        }
        const QList<Incidents::Entry> entries = incidents.entriesOf("pc");
        QCOMPARE(entries.size(), 1001);
        QCOMPARE(entries.first().key, "old#no_signal");
        QCOMPARE(entries.last().changed, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 2), Qt::UTC));
    }

    void theMonitoringLimitRefusesNewWatches()
    {
        Rig rig;
        QList<Incidents::Sighting> many;
        for (int i = 0; i < 10000; ++i)
            many.append({QString::number(i), "n", "online"});
        rig.incidents->watch("pc", many);
        QVERIFY(rig.incidents->problem().isEmpty());
        QSignalSpy changed(rig.incidents.get(), &Incidents::changed);
        rig.incidents->watch("pc", {{"one more", "n", "online"}});
        QCOMPARE(rig.incidents->problem(), "The incident monitoring limit has been reached.");
        QCOMPARE(changed.size(), 1);
        QVERIFY(!rig.incidents->record("pc", "one more", "n", "unchanged", false, 1));
    }

    void namesAreCleanedAndTextsChecked()
    {
        Rig rig;
        rig.incidents->watch("pc", {{"m1", "tab\there", "offline"}, {"bad\nkey", "x", "offline"}});
        rig.incidents->watch("pc", {{"m1", "tab\there", "offline"}, {QString(257, u'k'), "x", "offline"}});
        const QList<Incidents::Entry> entries = rig.incidents->entriesOf("pc");
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, "tab here");
        QVERIFY(rig.incidents->watch("bad\tscope", {{"m1", "x", "offline"}}).isEmpty());
        QVERIFY(Incidents::isScreenKind("screen-unchanged"));
        QVERIFY(!Incidents::isScreenKind("unchanged"));
    }
};

QTEST_GUILESS_MAIN(IncidentsTest)
#include "tst_incidents.moc"
