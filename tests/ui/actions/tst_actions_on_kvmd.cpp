// test-needs: keyring
// Machine actions carried out through this PC's wall and the real PiKVM driver against fake
// kvmd devices: what the user chooses in a window arrives at the device, and a run over a
// dozen devices of which some refuse, some answer too late and some never answer.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "support/feed_wall.h"

#include "ui/actions/actions_view.h"
#include "ui/actions/machine_actions.h"
#include "ui/sessions/pc_source.h"

#include <QJsonArray>
#include <QTest>

#include <memory>
#include <vector>

using namespace zorv;
using test::KvmdFake;
using test::WallRig;

namespace {

constexpr int longEnough = 30000;

// This PC's wall over fake devices, seen by one window's machine actions.
struct Window {
    WallRig rig;
    std::vector<std::unique_ptr<KvmdFake>> fakes;
    QList<core::OwnKvm> records;
    std::unique_ptr<ui::PcSource> source;
    ui::WallView view{nullptr, 20000};
    std::unique_ptr<test::FeedWall> wall;
    ui::UnderWayTable underWay;
    ui::ActionsView actions;
    std::unique_ptr<ui::MachineActions> machineActions;

    // `count` devices, every one signed in and online.
    bool open(int count)
    {
        rig.paces.kvmd.wait = 2000;
        for (int i = 0; i < count; ++i) {
            fakes.push_back(std::make_unique<KvmdFake>());
            if (!fakes.back()->start())
                return false;
            core::OwnKvm record = fixture::kvm(QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')), QStringLiteral("kvmd"),
                                               fakes.back()->url().toString(QUrl::FullyEncoded));
            record.name = QStringLiteral("kvm-%1").arg(i, 2, 10, QLatin1Char('0'));
            records.append(record);
        }
        if (!rig.write(records))
            return false;
        for (const core::OwnKvm& record : std::as_const(records)) {
            if (!rig.keepPassword(record, QStringLiteral("test")))
                return false;
        }
        // The wall spaces its batches of looks on the test clock, which stands still between
        // the test's steps: all devices go in one batch, so that a status ask waits for their
        // looks, not for its own limit with the rest still queued.
        rig.own.looksPerBatch = count;
        rig.open();
        QHash<QString, core::Status> settled;
        (void)rig.allSettled(settled, longEnough);
        for (const core::OwnKvm& record : std::as_const(records)) {
            if (settled.value(record.id).state != u"online")
                return false;
        }
        source = std::make_unique<ui::PcSource>(rig.wall.get(), 1000);
        wall = std::make_unique<test::FeedWall>(*source, view);
        machineActions = std::make_unique<ui::MachineActions>(actions, view, *wall, underWay);
        QObject::connect(actions.notices(), &QAbstractItemModel::rowsInserted, [this] {
            told.append(actions.notices()->all().last().text);
        });
        source->enter();
        source->feed().start();
        machineActions->setSourceAllows(source->key(), true);
        return QTest::qWaitFor([&] { return wall->statuses().size() == count; }, longEnough);
    }
    QString key(int i) const { return wall->keyOf(records.at(i).id); }
    // The requests of that device whose target starts so.
    QStringList seen(int i, const QString& start) const { return fakes.at(i)->requestsSeen().filter(start); }
    // Every notice told, in order, also those gone since.
    QStringList told;
    QString lastNotice() { return told.isEmpty() ? QString() : told.last(); }
};

} // namespace

class TestActionsOnKvmd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Keys, text, power presses and the jiggler, chosen as a user does, reach the device.
    void oneDevice()
    {
        Window w;
        QVERIFY(w.open(1));
        const QString key = w.key(0);

        w.actions.open(key);
        QTRY_VERIFY(!w.actions.menu().isEmpty());
        w.actions.choose(QStringLiteral("keys:ControlLeft,AltLeft,Delete"));
        QCOMPARE(w.actions.question().value(QStringLiteral("title")).toString(), QStringLiteral("Ctrl+Alt+Del"));
        w.actions.answer(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), QStringLiteral("kvm-00: Ctrl+Alt+Del sent"), longEnough);
        QCOMPARE(w.seen(0, QStringLiteral("POST /api/hid/events/send_shortcut")).size(), 1);
        QVERIFY(w.seen(0, QStringLiteral("POST /api/hid/events/send_shortcut")).first().contains(u"ControlLeft%2CAltLeft%2CDelete"_qs)
                || w.seen(0, QStringLiteral("POST /api/hid/events/send_shortcut")).first().contains(u"ControlLeft,AltLeft,Delete"_qs));

        w.actions.choose(QStringLiteral("power:jiggler_on"));
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), QStringLiteral("kvm-00: mouse jiggler on"), longEnough);
        QCOMPARE(w.seen(0, QStringLiteral("POST /api/hid/set_params?jiggler=1")).size(), 1);

        w.actions.choose(QStringLiteral("power:atx_reset"));
        QCOMPARE(w.actions.question().value(QStringLiteral("title")).toString(), QStringLiteral("Press reset button"));
        w.actions.answerWith(true, -1, false);
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), QStringLiteral("kvm-00: reset button pressed"), longEnough);
        QCOMPARE(w.seen(0, QStringLiteral("POST /api/atx/click?button=reset")).size(), 1);

        w.actions.choose(QStringLiteral("typeText"));
        QCOMPARE(w.actions.form().value(QStringLiteral("kind")).toString(), QStringLiteral("text"));
        w.actions.typeText(QStringLiteral("uname -a"), true);
        w.actions.answer(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), QStringLiteral("kvm-00: text typed"), longEnough);
        QCOMPARE(w.seen(0, QStringLiteral("POST /api/hid/print")).size(), 1);
    }

    // A run a few at a time over a dozen devices: every device is asked once, at most four at
    // a time; refusals, late answers and silence each end in their own row.
    void runOverADozen()
    {
        Window w;
        QVERIFY(w.open(12));
        const QString target = QStringLiteral("/api/hid/set_params");
        for (int i : {2, 7}) // refuse
            QVERIFY(w.fakes[i]->tell(QStringLiteral("/fake/answer"),
                                     {{"path", target}, {"status", 400},
                                      {"json", QJsonObject{{"ok", false},
                                                           {"result", QJsonObject{{"error", "ValidatorError"},
                                                                                  {"error_msg", "Bad jiggler"}}}}}}));
        QVERIFY(w.fakes[4]->tell(QStringLiteral("/fake/answer"), {{"path", target}, {"delay_ms", 4000}})); // too late
        QVERIFY(w.fakes[9]->tell(QStringLiteral("/fake/answer"), {{"path", target}, {"delay_ms", 600000}})); // never

        QStringList keys;
        for (int i = 0; i < 12; ++i)
            keys.append(w.key(i));
        for (const QString& key : std::as_const(keys))
            w.view.machines()->setPicked(key, true);
        w.actions.openPicked();
        QCOMPARE(w.actions.menu().value(QStringLiteral("title")).toString(), QStringLiteral("12 KVMs selected"));
        w.actions.choose(QStringLiteral("power:jiggler_on"));
        QCOMPARE(w.actions.question().value(QStringLiteral("targets")).toList().size(), 12);
        int most = 0;
        connect(&w.machineActions->run(), &ui::BulkRun::changed, this,
                [&] { most = std::max(most, w.machineActions->run().inFlight()); });
        w.actions.answerWith(true, -1, false);
        QVERIFY(w.machineActions->run().running());
        QTRY_VERIFY_WITH_TIMEOUT(!w.machineActions->run().running(), 60000);
        QCOMPARE(most, 4);

        QStringList states;
        QStringList texts;
        for (const ui::BulkRun::Row& row : w.machineActions->run().rows()) {
            states.append(row.state);
            texts.append(row.text);
        }
        QVERIFY2(states == (QStringList{"ok", "ok", "bad", "ok", "unknown", "ok", "ok", "bad", "ok", "unknown", "ok", "ok"}),
                 qPrintable(texts.join(u'\n')));
        QCOMPARE(states, (QStringList{"ok", "ok", "bad", "ok", "unknown", "ok", "ok", "bad", "ok", "unknown", "ok", "ok"}));
        QCOMPARE(w.machineActions->run().summary(), QStringLiteral("8 succeeded, 2 failed, 2 without an answer."));
        for (int i = 0; i < 12; ++i)
            QCOMPARE(w.seen(i, QStringLiteral("POST ") + target).size(), 1);
        QVERIFY(w.underWay.isEmpty());

        // Retry sends to the two that refused, and only to them.
        QVERIFY(w.fakes[2]->tell(QStringLiteral("/fake/clear"), {}));
        w.actions.retryRun();
        QTRY_VERIFY_WITH_TIMEOUT(!w.machineActions->run().running(), 60000);
        QCOMPARE(w.seen(2, QStringLiteral("POST ") + target).size(), 2);
        QCOMPARE(w.seen(7, QStringLiteral("POST ") + target).size(), 2);
        QCOMPARE(w.seen(4, QStringLiteral("POST ") + target).size(), 1);
        QCOMPARE(w.machineActions->run().summary(), QStringLiteral("1 succeeded, 1 failed."));
    }

    // A server error is the KVM's refusal when it says why, in its words, and may be retried
    // (a key's or a power board's press alike); one that says nothing leaves it open, also in
    // words that do not say no answer came.
    void serverErrorsAreJudgedByWhatTheySay()
    {
        Window w;
        QVERIFY(w.open(3));
        const QString target = QStringLiteral("/api/hid/set_params");
        const QJsonObject raised{{"ok", false},
                                 {"result", QJsonObject{{"error", "RuntimeError"}, {"error_msg", "The HID is not ready"}}}};
        QVERIFY(w.fakes[0]->tell(QStringLiteral("/fake/answer"), {{"path", target}, {"status", 500}, {"json", raised}}));
        QVERIFY(w.fakes[1]->tell(QStringLiteral("/fake/answer"),
                                 {{"path", target}, {"status", 502}, {"text", "<html>Bad gateway</html>"}}));
        const QString unclear = QStringLiteral("The KVM answered HTTP 502 without saying whether it did it. It may have: "
                                               "look at the machine before sending it again.");

        w.actions.open(w.key(0));
        QTRY_VERIFY(!w.actions.menu().isEmpty());
        w.actions.choose(QStringLiteral("power:jiggler_on"));
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), QStringLiteral("kvm-00: The HID is not ready"), longEnough);
        w.actions.close();
        w.actions.open(w.key(1));
        QTRY_VERIFY(!w.actions.menu().isEmpty());
        w.actions.choose(QStringLiteral("power:jiggler_on"));
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), u"kvm-01: "_qs + unclear, longEnough);
        w.actions.close();
        // A press of its power board answered so is told in the KVM's words as well.
        const QJsonObject notReady{
            {"ok", false}, {"result", QJsonObject{{"error", "AtxError"}, {"error_msg", "The ATX board is not ready"}}}};
        QVERIFY(w.fakes[2]->tell(QStringLiteral("/fake/answer"),
                                 {{"path", "/api/atx/click"}, {"status", 500}, {"json", notReady}}));
        w.actions.open(w.key(2));
        QTRY_VERIFY(!w.actions.menu().isEmpty());
        w.actions.choose(QStringLiteral("power:atx_reset"));
        w.actions.answerWith(true, -1, false);
        QTRY_COMPARE_WITH_TIMEOUT(w.lastNotice(), QStringLiteral("kvm-02: The ATX board is not ready"), longEnough);
        w.actions.close();

        for (int i = 0; i < 3; ++i)
            w.view.machines()->setPicked(w.key(i), true);
        w.actions.openPicked();
        w.actions.choose(QStringLiteral("power:jiggler_on"));
        w.actions.answerWith(true, -1, false);
        QTRY_VERIFY_WITH_TIMEOUT(!w.machineActions->run().running(), longEnough);
        QStringList rows;
        for (const ui::BulkRun::Row& row : w.machineActions->run().rows())
            rows.append(row.state + u' ' + row.text);
        QCOMPARE(rows, (QStringList{"bad The HID is not ready", u"unknown "_qs + unclear, "ok mouse jiggler on"}));
        QCOMPARE(w.machineActions->run().summary(), QStringLiteral("1 succeeded, 1 failed, 1 without an answer."));
        QCOMPARE(w.actions.run().value(QStringLiteral("again")).toString(), QStringLiteral("Retry failed"));
    }

    // One after the other with a pace: the next device hears nothing until the pause is over.
    void pacedOverThree_data()
    {
        QTest::addColumn<int>("pace");
        QTest::newRow("10 s") << 10;
        QTest::newRow("30 s") << 30;
        QTest::newRow("2 min") << 120;
    }
    void pacedOverThree()
    {
        QFETCH(int, pace);
        Window w;
        QVERIFY(w.open(3));
        for (int i = 0; i < 3; ++i)
            w.view.machines()->setPicked(w.key(i), true);
        w.actions.openPicked();
        w.actions.choose(QStringLiteral("power:jiggler_off"));
        w.actions.answerWith(true, pace, false);
        ui::BulkRun& run = w.machineActions->run();
        const QString target = QStringLiteral("POST /api/hid/set_params?jiggler=0");
        for (int i = 0; i < 3; ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(w.seen(i, target).size(), 1, longEnough);
            if (i == 2)
                break;
            QTRY_COMPARE_WITH_TIMEOUT(run.pauseMs(), pace * 1000, longEnough);
            QCOMPARE(run.inFlight(), 0);
            QCOMPARE(run.rows().at(i + 1).text, QStringLiteral("Waiting…"));
            QCOMPARE(w.seen(i + 1, target).size(), 0);
            run.endPause();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!run.running(), longEnough);
        QCOMPARE(run.summary(), QStringLiteral("Done on all 3 KVMs."));
    }
};

QTEST_GUILESS_MAIN(TestActionsOnKvmd)
#include "tst_actions_on_kvmd.moc"
