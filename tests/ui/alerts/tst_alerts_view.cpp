// The alerts view over a real incident history with a clock of the test's own: sources,
// notifications from polls and screen events, entries, acknowledging, pausing, its words and
// its source lists, and its silence while the app lock restricts.
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "support/lock_rig.h"
#include "ui/alerts/alerts_view.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using zorv::core::Incidents;
using zorv::core::Machine;
using zorv::core::Status;
using zorv::ui::AlertsView;

namespace {

const QString server = QStringLiteral("server-") + QString(64, 'a');

Machine machine(const QString& id, const QString& name, const QString& group = {}, int noSignal = 0, int unchanged = 0)
{
    Machine m;
    m.id = id;
    m.name = name;
    m.group = group;
    m.no_signal_minutes = noSignal;
    m.unchanged_minutes = unchanged;
    return m;
}

QHash<QString, Status> statuses(std::initializer_list<std::pair<QString, QString>> states)
{
    QHash<QString, Status> all;
    for (const auto& [id, state] : states) {
        Status status;
        status.state = state;
        all.insert(id, status);
    }
    return all;
}

struct Rig {
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    lockrig::OpenLock lock;
    Incidents incidents{dir.filePath(QStringLiteral("settings.json.incidents")), [this] { return now; }};
    AlertsView view{incidents, *lock.lock};
    QSignalSpy told{&view, &AlertsView::notification};

    // A source past its grace period, its machines settled in their first states.
    void settle(const QString& key, bool thisPc, const QList<Machine>& machines, const QHash<QString, Status>& first)
    {
        view.sourceMonitoring(key, thisPc, thisPc ? QStringLiteral("This PC") : QStringLiteral("kvm.example:8443"));
        view.addSource(key, thisPc);
        view.takeMachines(key, machines);
        now = now.addSecs(121);
        poll(key, first);
        poll(key, first);
        told.clear();
    }
    void poll(const QString& key, const QHash<QString, Status>& states, bool inContact = true)
    {
        view.takeStatuses(key, states, inContact);
    }
    QVariantMap lastTold() const
    {
        const QList<QVariant> args = told.last();
        return {{"title", args[0]}, {"text", args[1]}, {"warning", args[2]}, {"scope", args[3]}, {"machine", args[4]}};
    }
};

} // namespace

class AlertsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsARecordPerSource()
    {
        Rig rig;
        QSignalSpy changed(&rig.view, &AlertsView::changed);
        rig.view.addSource(QStringLiteral("pc"), true);
        QCOMPARE(rig.view.scope(), QStringLiteral("pc"));
        QVERIFY(rig.view.allowed());
        rig.view.setHistory(true);
        changed.clear();
        rig.view.addSource(QStringLiteral("pc"), true); // already chosen: nothing
        QCOMPARE(changed.count(), 0);
        QVERIFY(rig.view.history());

        rig.view.sourceMonitoring(server, false, QStringLiteral("kvm.example:8443"));
        rig.view.addSource(server, false); // a record: only the choice moves
        QCOMPARE(rig.view.sources().size(), 2);
        QCOMPARE(rig.view.sources().at(1).toMap().value("label").toString(), QStringLiteral("kvm.example:8443"));
        QVERIFY(!rig.view.history());

        rig.view.sourceLost(server);
        QVERIFY(!rig.view.allowed());
        QCOMPARE(rig.view.sources().size(), 1); // lost without a problem: not offered
        QCOMPARE(rig.view.sourceStatus(), QStringLiteral("Monitoring paused; open this source to reconnect"));
        rig.view.sourceNeedsAttention(server, QStringLiteral("kvm.example:8443"), QStringLiteral("Sign in again."));
        QCOMPARE(rig.view.sources().size(), 2);
        QCOMPARE(rig.view.sourceStatus(), QStringLiteral("Sign in again."));
        rig.view.sourceMonitoring(server, false, QStringLiteral("kvm.example:8443"));
        QVERIFY(rig.view.allowed());
        QCOMPARE(rig.view.sourceStatus(), QStringLiteral("Monitoring in the background"));

        rig.view.choose(QStringLiteral("nothing"));
        QCOMPARE(rig.view.scope(), server);
        QSignalSpy open(&rig.view, &AlertsView::openAsked);
        rig.view.openSource();
        QCOMPARE(open.count(), 1);
        rig.view.removeSource(server);
        QVERIFY(!rig.view.allowed());
    }

    void aServerOutOfReachIsToldOnce()
    {
        Rig rig;
        const QList<Machine> machines{machine("m1", "Rack one")};
        rig.settle(server, false, machines, statuses({{"m1", "online"}}));
        rig.poll(server, {}, false);
        QCOMPARE(rig.told.count(), 0); // once is not yet a change
        rig.poll(server, {}, false);
        QCOMPARE(rig.told.count(), 1);
        const QVariantMap told = rig.lastTold();
        QCOMPARE(told["title"].toString(), QStringLiteral("kvm.example:8443: Offline"));
        QCOMPARE(told["text"].toString(), QStringLiteral("kvm.example:8443 - Click to open in Zorv."));
        QCOMPARE(told["warning"].toBool(), true);
        QCOMPARE(told["machine"].toString(), QStringLiteral("@source"));
        QCOMPARE(rig.view.sourceStatus(), QStringLiteral("Connection lost; checking again"));
        QCOMPARE(rig.view.sourceTree(server)["rows"].toList().at(1).toMap()["status"].toString(),
                 QStringLiteral("Status unavailable"));
        // Emptying the wall never closes the server's own incident.
        rig.view.takeMachines(server, {});
        QCOMPARE(rig.view.attention(), 1);
    }

    void manyChangesMakeOneNotification_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("machine");
        QTest::newRow("one") << QStringList{"offline", "online", "online", "online"} << "A: Offline"
                             << "This PC - Click to open in Zorv." << true << "a";
        QTest::newRow("four") << QStringList{"offline", "auth", "no_signal", "error"} << "4 alert changes"
                              << "This PC - A: Offline; B: Login rejected; C: No video signal / powered off" << true << "";
    }
    void manyChangesMakeOneNotification()
    {
        QFETCH(QStringList, after);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        QFETCH(QString, machine);
        Rig rig;
        const QStringList ids{"a", "b", "c", "d"};
        QList<Machine> machines;
        QHash<QString, Status> first, then;
        for (int i = 0; i < 4; ++i) {
            machines.append(::machine(ids[i], ids[i].toUpper()));
            first.insert(ids[i], statuses({{ids[i], "online"}}).value(ids[i]));
            then.insert(ids[i], statuses({{ids[i], after[i]}}).value(ids[i]));
        }
        rig.settle("pc", true, machines, first);
        rig.poll("pc", then);
        rig.poll("pc", then);
        QCOMPARE(rig.told.count(), 1);
        QCOMPARE(rig.lastTold()["title"].toString(), title);
        QCOMPARE(rig.lastTold()["text"].toString(), text);
        QCOMPARE(rig.lastTold()["warning"].toBool(), warning);
        QCOMPARE(rig.lastTold()["machine"].toString(), machine);

        // All back: a notification that is no warning.
        rig.poll("pc", first);
        rig.poll("pc", first);
        QCOMPARE(rig.told.count(), 2);
        QCOMPARE(rig.lastTold()["warning"].toBool(), false);
        QVERIFY(rig.lastTold()["title"].toString().endsWith(QStringLiteral("Recovered"))
                || rig.lastTold()["text"].toString().contains(QStringLiteral("Recovered")));
    }

    // A machine switched off (a stopped guest, a server that is off: no signal and no picture
    // asked of it) is no incident, as the bar counts it; a KVM whose computer gives no signal is.
    void aMachineSwitchedOffIsNoIncident_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("told");
        QTest::addColumn<int>("open");
        QTest::newRow("a running guest stopped") << "online" << false << 0 << 0;
        QTest::newRow("a guest out of reach comes back stopped") << "offline" << false << 1 << 0;
        QTest::newRow("a KVM's computer gives no signal") << "online" << true << 1 << 1;
    }
    void aMachineSwitchedOffIsNoIncident()
    {
        QFETCH(QString, before);
        QFETCH(bool, picture);
        Rig rig;
        rig.settle("pc", true, {machine("g", "Guest")}, statuses({{"g", before}}));
        QHash<QString, Status> off = statuses({{"g", "no_signal"}});
        off["g"].picture = picture;
        rig.poll("pc", off);
        rig.poll("pc", off);
        QTEST(static_cast<int>(rig.told.count()), "told");
        QTEST(rig.view.attention(), "open");
        if (rig.told.count() > 0 && !picture)
            QVERIFY(rig.lastTold()["title"].toString().endsWith(QStringLiteral("Recovered")));
    }

    void aWatchedScreenSpeaksForALostSignal()
    {
        Rig rig;
        rig.settle("pc", true, {machine("a", "Alpha", {}, 5)}, statuses({{"a", "online"}}));
        rig.poll("pc", statuses({{"a", "no_signal"}}));
        rig.poll("pc", statuses({{"a", "no_signal"}}));
        QCOMPARE(rig.told.count(), 0);

        zorv::core::ScreenWatch::Event event;
        event.machine = QStringLiteral("a");
        event.watch = QStringLiteral("no_signal");
        event.minutes = 5;
        rig.view.screenAlerted("pc", event);
        QCOMPARE(rig.told.count(), 1);
        QCOMPARE(rig.lastTold()["title"].toString(), QStringLiteral("Alpha: No signal for 5 minutes"));
        QCOMPARE(rig.lastTold()["machine"].toString(), QStringLiteral("a"));
        const QVariantList rows = rig.view.entries();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toMap()["state"].toString(), QStringLiteral("No signal for 5 minutes"));

        event.machine = QStringLiteral("elsewhere");
        rig.view.screenAlerted("pc", event);
        QCOMPARE(rig.told.count(), 1);
        QCOMPARE(rig.view.entries().size(), 1);

        // Turning the watch off closes its incident as no longer monitored.
        rig.view.takeMachines("pc", {machine("a", "Alpha")});
        rig.view.setHistory(true);
        QCOMPARE(rig.view.entries().at(0).toMap()["removed"].toBool(), true);
    }

    void nothingIsToldWhileTheLockRestricts()
    {
        Rig rig;
        rig.settle("pc", true, {machine("a", "Alpha")}, statuses({{"a", "online"}}));
        rig.lock.restrict();
        QVERIFY(!rig.view.allowed());
        QCOMPARE(rig.view.scope(), QString());
        QVERIFY(rig.view.sources().isEmpty());
        QVERIFY(rig.view.quickRows().isEmpty());
        QCOMPARE(rig.view.sourceTree("pc"), QVariantMap());
        rig.poll("pc", statuses({{"a", "offline"}}));
        rig.poll("pc", statuses({{"a", "offline"}}));
        QCOMPARE(rig.told.count(), 0);
        rig.lock.open();
        QCOMPARE(rig.view.entries().size(), 1); // the incident was kept all the same
        rig.poll("pc", statuses({{"a", "offline"}}));
        QCOMPARE(rig.told.count(), 0);
    }

    void entriesAcknowledgingAndPausing()
    {
        Rig rig;
        rig.settle(server, false, {machine("a", "Alpha"), machine("b", "Beta")}, statuses({{"a", "online"}, {"b", "online"}}));
        for (int i = 0; i < 2; ++i)
            rig.poll(server, statuses({{"a", "offline"}, {"b", "auth"}}));
        QCOMPARE(rig.view.attention(), 2);
        const QVariantList rows = rig.view.entries();
        QCOMPARE(rows.size(), 2);
        const QString idA = rows[0].toMap()["name"] == "Alpha" ? rows[0].toMap()["id"].toString() : rows[1].toMap()["id"].toString();
        rig.view.acknowledge(idA);
        QCOMPARE(rig.view.attention(), 1);
        rig.view.acknowledge(QStringLiteral("no such id"));
        QCOMPARE(rig.view.attention(), 1);

        // A pause of one machine mutes its row; a pause of the whole source every row.
        QSignalSpy changed(&rig.view, &AlertsView::changed);
        rig.view.pauseDevice(idA, true);
        rig.view.tick();
        const auto mutedOf = [&](const QString& name) {
            for (const QVariant& row : rig.view.entries()) {
                if (row.toMap()["name"] == name)
                    return row.toMap()["muted"].toBool();
            }
            return false;
        };
        QVERIFY(mutedOf("Alpha"));
        QVERIFY(!mutedOf("Beta"));
        rig.view.pause(true);
        QVERIFY(rig.view.paused());
        QCOMPARE(rig.view.pauseEnds(), AlertsView::timeText(rig.now.addSecs(3600)));
        QVERIFY(mutedOf("Beta"));
        QCOMPARE(rig.view.attention(), 0);
        rig.view.pause(false);
        QVERIFY(!rig.view.paused());
        QCOMPARE(rig.view.pauseEnds(), QString());

        // A pause that runs out is noticed by the next tick, with nothing else happening.
        rig.view.tick();
        changed.clear();
        rig.now = rig.now.addSecs(3601);
        rig.view.tick();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!mutedOf("Alpha"));

        // A machine that left the server's wall is neither listed nor counted nor acknowledged.
        rig.view.takeMachines(server, {machine("b", "Beta")});
        rig.view.setHistory(false);
        QCOMPARE(rig.view.entries().size(), 1);

        // Closed incidents only with the history.
        for (int i = 0; i < 2; ++i)
            rig.poll(server, statuses({{"b", "online"}}));
        QCOMPARE(rig.view.entries().size(), 0);
        rig.view.setHistory(true);
        QVERIFY(rig.view.entries().size() >= 1);
    }

    // A JetKVM held elsewhere stays so until Show here takes it back: an incident in the card's
    // words, counted as needing attention as the top bar counts it, opened when it was taken.
    // A Proxmox guest as its driver shows it while its looks tell nothing: kept as last read
    // for a minute, no incident; a minute on, its state not known now is a problem, an
    // incident as a guest whose answers were refused is; never read yet, it is still being
    // connected to.
    void aProxmoxGuestWhoseStateIsNotKnownIsAnIncident_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("incident");
        QTest::newRow("not asked, kept") << "devozid:not_sent" << qint64(59000) << true << "";
        QTest::newRow("not asked for a minute") << "devozid:not_sent" << qint64(61000) << true << "Device problem";
        QTest::newRow("its line made anew for a minute") << "line_made_anew" << qint64(61000) << true << "Device problem";
        QTest::newRow("answered as another for a minute") << "bad_response" << qint64(61000) << true << "Device problem";
        QTest::newRow("not asked yet") << "devozid:not_sent" << qint64(61000) << false << "";
    }
    void aProxmoxGuestWhoseStateIsNotKnownIsAnIncident()
    {
        QFETCH(QString, code);
        QFETCH(qint64, age);
        QFETCH(bool, read);
        QFETCH(QString, incident);
        Rig rig;
        rig.settle(QStringLiteral("pc"), true, {machine("g", "Guest")}, statuses({{"g", "online"}}));
        zorv::core::proxmox::GuestState running;
        running.running = true;
        const std::optional<Status> last = read ? std::optional<Status>(zorv::core::proxmox::statusOf(
                                                      running, 100, QStringLiteral("pve1"), QStringLiteral("8.2.4")))
                                                : std::nullopt;
        const zorv::base::Error why(code, QStringLiteral("Proxmox was asked to look at this guest and answered about another "
                                                   "guest; its answer was not taken"));
        const QHash<QString, Status> shown{{QStringLiteral("g"), zorv::core::proxmox::standingIn(why, last, age)}};
        rig.poll(QStringLiteral("pc"), shown);
        rig.poll(QStringLiteral("pc"), shown);
        QCOMPARE(rig.view.attention(), incident.isEmpty() ? 0 : 1);
        if (incident.isEmpty()) {
            QCOMPARE(rig.told.count(), 0);
            QVERIFY(rig.view.entries().isEmpty());
            return;
        }
        QCOMPARE(rig.told.count(), 1);
        QCOMPARE(rig.lastTold().value("title").toString(), u"Guest: "_qs + incident);
        QCOMPARE(rig.view.entries().size(), 1);
        QCOMPARE(rig.view.entries().at(0).toMap().value("state").toString(), incident);
    }

    void aJetKvmInUseElsewhereIsAnIncident()
    {
        Rig rig;
        rig.settle(QStringLiteral("pc"), true, {machine("j", "Jet")}, statuses({{"j", "online"}}));
        const QDateTime taken = rig.now;
        rig.poll(QStringLiteral("pc"), statuses({{"j", "busy"}}));
        rig.poll(QStringLiteral("pc"), statuses({{"j", "busy"}}));
        QCOMPARE(rig.told.count(), 1);
        QCOMPARE(rig.lastTold().value("title").toString(), QStringLiteral("Jet: In use elsewhere"));
        QCOMPARE(rig.lastTold().value("warning").toBool(), true);
        QCOMPARE(rig.view.attention(), 1);
        QCOMPARE(rig.view.entries().size(), 1);
        const QVariantMap row = rig.view.entries().at(0).toMap();
        QCOMPARE(row.value("state").toString(), QStringLiteral("In use elsewhere"));
        QCOMPARE(row.value("opened").toString(), AlertsView::timeText(taken));
        QVERIFY(row.value("active").toBool());

        // Shown here again: it is over.
        rig.poll(QStringLiteral("pc"), statuses({{"j", "online"}}));
        rig.poll(QStringLiteral("pc"), statuses({{"j", "online"}}));
        QCOMPARE(rig.view.attention(), 0);
        QCOMPARE(rig.lastTold().value("title").toString(), QStringLiteral("Jet: Recovered"));
    }

    void words_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("expected");
        QTest::newRow("online") << AlertsView::stateText("online") << "Recovered";
        QTest::newRow("offline") << AlertsView::stateText("offline") << "Offline";
        QTest::newRow("no_signal") << AlertsView::stateText("no_signal") << "No video signal / powered off";
        QTest::newRow("auth") << AlertsView::stateText("auth") << "Login rejected";
        QTest::newRow("busy") << AlertsView::stateText("busy") << "In use elsewhere";
        QTest::newRow("warning") << AlertsView::stateText("health-warning") << "Server health warning";
        QTest::newRow("critical") << AlertsView::stateText("health-critical") << "Server health critical";
        QTest::newRow("empty") << AlertsView::stateText("") << "Device problem";
        QTest::newRow("error") << AlertsView::stateText("error") << "Device problem";
        QTest::newRow("no signal 1") << AlertsView::screenText("no_signal", false, 1) << "No signal for 1 minute";
        QTest::newRow("no signal 2") << AlertsView::screenText("no_signal", false, 2) << "No signal for 2 minutes";
        QTest::newRow("no signal 0") << AlertsView::screenText("no_signal", false, 0) << "No signal";
        QTest::newRow("picture back") << AlertsView::screenText("no_signal", true, 5) << "Back to normal: a picture again";
        QTest::newRow("unchanged 30") << AlertsView::screenText("unchanged", false, 30) << "Screen unchanged for 30 minutes";
        QTest::newRow("unchanged back") << AlertsView::screenText("unchanged", true, 30) << "Back to normal: the screen changes again";
        QTest::newRow("unchanged 0") << AlertsView::screenText("unchanged", false, 0) << "Screen unchanged";
        QTest::newRow("no time") << AlertsView::timeText(QDateTime()) << "";
    }
    void words()
    {
        QFETCH(QString, said);
        QFETCH(QString, expected);
        QCOMPARE(said, expected);
    }

    void timesShowInLocalTime()
    {
        qputenv("TZ", "Asia/Tokyo");
        const QDateTime utc(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(AlertsView::timeText(utc), QLocale().toString(QDateTime(QDate(2026, 5, 1), QTime(21, 0)), QLocale::ShortFormat));
        qunsetenv("TZ");
    }

    void sourceTreesAndQuickRows()
    {
        Rig rig;
        rig.settle("pc", true,
                   {machine("m2", "beta", "Rack"), machine("m1", "Beta", "Rack"), machine("m3", "Alpha"), machine("m4", "Gamma", "Rack")},
                   statuses({{"m1", "online"}, {"m2", "auth"}, {"m3", "online"}}));
        const QVariantMap tree = rig.view.sourceTree("pc");
        QCOMPARE(tree["status"].toString(), QStringLiteral("Connected"));
        QStringList labels, states;
        for (const QVariant& row : tree["rows"].toList()) {
            labels.append(row.toMap()["label"].toString());
            states.append(row.toMap()["status"].toString());
        }
        QCOMPARE(labels, (QStringList{"Ungrouped", "Alpha", "Rack", "Beta", "beta", "Gamma"}));
        QCOMPARE(states.at(0), QStringLiteral("1 machine(s)"));
        QCOMPARE(states.at(1), QStringLiteral("Online"));
        QCOMPARE(states.at(4), QStringLiteral("Login rejected"));
        QCOMPARE(states.at(5), QStringLiteral("Device problem")); // "connecting": no status yet

        const QList<zorv::ui::QuickRow> rows = rig.view.quickRows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0), (zorv::ui::QuickRow{"pc", "m1", "Beta", "This PC"}));
        rig.view.sourceLost("pc");
        QCOMPARE(rig.view.sourceTree("pc")["status"].toString(), QStringLiteral("Open to reconnect"));
        QCOMPARE(rig.view.sourceTree("pc")["rows"].toList().size(), 0);
        QVERIFY(rig.view.quickRows().isEmpty());
    }
};

QTEST_GUILESS_MAIN(AlertsViewTest)
#include "tst_alerts_view.moc"
