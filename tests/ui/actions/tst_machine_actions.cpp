#include "support/actions_rig.h"
#include "ui/actions/control_for_actions.h"
#include "ui/actions/machine_menu.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using test::ActionsRig;

namespace {

const QString pcA = QStringLiteral("pc/a");
const QString pcB = QStringLiteral("pc/b");
const QString pcC = QStringLiteral("pc/c");
const QString srvD = QStringLiteral("server/d");

// A window's console control that holds the machine "pc/a" and lets go when the test says.
class HeldControl : public QObject, public ui::ControlForActions {
public:
    QString held = pcA;
    bool down = false;
    bool parked = false;
    QStringList calls;
    QList<std::pair<SendingStep, std::function<void()>>> waiting;

    void textAfterRelease(const QString& machine, SendingStep send, std::function<void()> failed) override
    {
        calls.append(QStringLiteral("after release ") + machine);
        if (machine != held) {
            send([](bool) {});
            return;
        }
        waiting.append({std::move(send), std::move(failed)});
    }
    void letGo(bool resume) override { calls.append(resume ? QStringLiteral("let go, resume") : QStringLiteral("let go")); }
    void afterAction(const QString& machine) override
    {
        parked = true;
        calls.append(QStringLiteral("text form ") + machine);
    }
    bool controls(const QString& machine) const override { return machine == held; }
    bool mayBeDown() const override { return down; }
    bool parkedForTyping() const override { return parked; }
};

const base::Error timedOut(QStringLiteral("timeout"), QStringLiteral("The KVM did not answer in time."));

} // namespace

class TestMachineActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // From the menu: sent at once, busy until the answer, a working notice, then the outcome.
    void sendFromMenu()
    {
        ActionsRig rig({pcA});
        rig.view.open(pcA);
        QCOMPARE(rig.view.menu().value(QStringLiteral("title")).toString(), QStringLiteral("a"));
        QCOMPARE(rig.pc.savedAsks.size(), 1);
        rig.view.choose(QStringLiteral("power:jiggler_on"));
        QCOMPARE(rig.pc.kinds(), QStringList{"a jiggler_on"});
        QVERIFY(rig.view.busy());
        QVERIFY(!rig.pc.acted.first().action.watching);
        QCOMPARE(rig.notices(), QStringList{"a: Keep awake…"});
        QCOMPARE(rig.underWay.value(pcA), QStringLiteral("Keep awake"));
        // Busy holds the menu still.
        rig.view.choose(QStringLiteral("power:jiggler_off"));
        QCOMPARE(rig.pc.acted.size(), 1);
        rig.pc.answer(core::Done{});
        QVERIFY(!rig.view.busy());
        QCOMPARE(rig.notices(), QStringList{"a: mouse jiggler on"});
        QCOMPARE(rig.kinds(), QStringList{"ok"});
        QCOMPARE(rig.wall.soon, QStringList{pcA});
        QVERIFY(rig.underWay.isEmpty());
        QVERIFY(!rig.view.menu().isEmpty());
    }

    // One action under way per machine across the windows of one wall.
    void underWayAcrossWindows()
    {
        ActionsRig rig({pcA});
        ui::ActionsView secondView;
        ui::WallView secondWall(nullptr, 20000);
        ui::MachineActions second(secondView, secondWall, rig.wall, rig.underWay);
        second.setSourceAllows(QStringLiteral("pc"), true);
        rig.view.open(pcA);
        rig.view.choose(QStringLiteral("power:jiggler_on"));
        secondView.open(pcA);
        secondView.choose(QStringLiteral("power:jiggler_off"));
        QCOMPARE(rig.pc.acted.size(), 1);
        QCOMPARE(secondView.notices()->all().last().text,
                 QStringLiteral("a: \"Keep awake\" is still under way. Wait for its answer."));
        rig.pc.answer(base::Error(QStringLiteral("busy"), QStringLiteral("The KVM is busy.")));
        QCOMPARE(rig.notices().last(), QStringLiteral("a: The KVM is busy."));
        secondView.choose(QStringLiteral("power:jiggler_off"));
        QCOMPARE(rig.pc.kinds(), QStringList{"a jiggler_off"});
    }

    void question()
    {
        ActionsRig rig({pcA});
        QSignalSpy restarted(rig.actions.get(), &ui::MachineActions::restarted);
        rig.view.open(pcA);
        rig.view.choose(QStringLiteral("reboot"));
        QCOMPARE(rig.view.question().value(QStringLiteral("title")).toString(), QStringLiteral("Reboot KVM"));
        QVERIFY(rig.view.busy());
        QVERIFY(rig.pc.acted.isEmpty());
        rig.view.answer(false);
        QVERIFY(rig.view.question().isEmpty());
        QVERIFY(!rig.view.busy());
        QVERIFY(rig.pc.acted.isEmpty());
        rig.view.choose(QStringLiteral("reboot"));
        rig.view.answerWith(true, -1, false);
        QCOMPARE(rig.pc.kinds(), QStringList{"a reboot"});
        rig.pc.answer(core::Done{});
        QCOMPARE(restarted.size(), 1);
        QVERIFY(rig.view.menu().isEmpty());
        QCOMPARE(rig.notices().last(), QStringLiteral("a: rebooting"));
    }

    // What the machine is known to refuse is told at once, not asked first: its menu does not
    // offer it, and a menu opened before the machine said so sends nothing.
    void knownRefusalIsToldNotAsked()
    {
        ActionsRig rig({pcA});
        rig.view.open(pcA);
        rig.wall.states[pcA].refuses.insert(QStringLiteral("reboot"), QStringLiteral("This KVM has no reboot."));
        rig.view.choose(QStringLiteral("reboot"));
        QVERIFY(rig.view.question().isEmpty());
        QVERIFY(rig.pc.acted.isEmpty());
        QCOMPARE(rig.notices().last(), QStringLiteral("a: This KVM has no reboot."));
        rig.view.open(pcA);
        const QByteArray menu = QJsonDocument::fromVariant(rig.view.menu()).toJson(QJsonDocument::Compact);
        QVERIFY(menu.contains("\"power:jiggler_on\""));
        QVERIFY(!menu.contains("\"reboot\""));
    }

    void yesAfterTheMachineLeft()
    {
        ActionsRig rig({pcA, pcB});
        rig.view.open(pcB);
        rig.view.choose(QStringLiteral("reboot"));
        rig.wall.remove(pcB);
        // The menu of a machine gone is closed, and its question with it.
        QVERIFY(rig.view.menu().isEmpty());
        QVERIFY(rig.view.question().isEmpty());
        rig.view.answer(true);
        QVERIFY(rig.pc.acted.isEmpty());
    }

    // When no answer comes, the user is told that it may have been done all the same.
    void noAnswer_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("told");
        QTest::newRow("plain") << "power:atx_reset" << "timeout"
                               << "a: no answer to \"Press reset button\". It may have been done all the same: look "
                                  "before sending it again.";
        QTest::newRow("refused") << "power:atx_reset" << "auth_failed" << "a: It said no.";
        QTest::newRow("bios setup") << "power:bios_setup" << "devozid:unreachable"
                                    << "a: no answer to \"Start into BIOS setup\". It may have been done, and its "
                                       "setup boot may be set for the next boot: look at the machine before sending it "
                                       "again (an admin finds how it ended in the activity log).";
        QTest::newRow("bios setup, plain code") << "power:bios_setup" << "timeout" << "a: It said no.";
    }
    void noAnswer()
    {
        QFETCH(QString, row);
        QFETCH(QString, code);
        QFETCH(QString, told);
        ActionsRig rig({pcA});
        rig.wall.list.first().can = QStringList{"power", "reset", "bios_setup", "power_state"};
        rig.view.open(pcA);
        rig.view.choose(row);
        rig.view.answerWith(true, -1, false);
        QCOMPARE(rig.pc.acted.size(), 1);
        rig.pc.answer(base::Error(code, QStringLiteral("It said no.")));
        QCOMPARE(rig.notices().last(), told);
        QCOMPARE(rig.kinds().last(), QStringLiteral("error"));
    }

    // The start into BIOS setup closes the menu and shows the machine large while it goes.
    void biosSetup()
    {
        ActionsRig rig({pcA});
        rig.wall.list.first().can = QStringList{"power", "bios_setup"};
        rig.view.open(pcA);
        rig.view.choose(QStringLiteral("power:bios_setup"));
        QCOMPARE(rig.view.question().value(QStringLiteral("yes")).toString(), QStringLiteral("Restart into setup"));
        rig.view.answerWith(true, -1, false);
        QVERIFY(rig.view.menu().isEmpty());
        QVERIFY(!rig.view.busy());
        QCOMPARE(rig.wallView.enlarged(), pcA);
        QVERIFY(rig.pc.acted.first().action.watching);
    }

    // A source reset drops what is under way; its late answer changes nothing.
    void staleAfterReset()
    {
        ActionsRig rig({pcA, srvD});
        rig.view.open(pcA);
        rig.view.choose(QStringLiteral("power:jiggler_on"));
        rig.actions->resetSource(QStringLiteral("pc"));
        QVERIFY(rig.underWay.isEmpty());
        QVERIFY(rig.notices().isEmpty());
        QVERIFY(rig.view.menu().isEmpty());
        QVERIFY(rig.view.allowed());
        rig.pc.answer(core::Done{});
        QVERIFY(rig.notices().isEmpty());
        QVERIFY(rig.wall.soon.isEmpty());
        QVERIFY(!rig.actions->mayActOn(pcA));
        QVERIFY(rig.actions->mayActOn(srvD));
        rig.actions->setSourceAllows(QStringLiteral("server"), false);
        QVERIFY(!rig.view.allowed());
    }

    // A card's question whose No sends something of its own.
    void notItsServer()
    {
        ActionsRig rig({pcA});
        core::Status& status = rig.wall.states[pcA];
        status.asks_its_server = true;
        status.asked_about = QStringLiteral("4c4c4544-0042");
        rig.view.cardAction(pcA);
        QCOMPARE(rig.view.question().value(QStringLiteral("no")).toString(), QStringLiteral("No"));
        rig.view.answerNo();
        QCOMPARE(rig.pc.kinds(), QStringList{"a not_its_server"});
        QCOMPARE(rig.pc.acted.first().action.typed, QStringLiteral("4c4c4544-0042"));
        rig.pc.answer(core::Done{});
        QCOMPARE(rig.notices().last(), QStringLiteral("a: refused from now on"));

        rig.view.cardAction(pcA);
        rig.wall.remove(pcA);
        rig.view.answerNo();
        QVERIFY(rig.notices().last().startsWith(QStringLiteral("a: your No did not reach its card")));
        QCOMPARE(rig.pc.acted.size(), 0);
    }

    // The key form's rule and the text form's limits, with the problems the form shows.
    void forms()
    {
        ActionsRig rig({pcA});
        rig.view.open(pcA);
        rig.view.choose(QStringLiteral("sendKeys"));
        QVERIFY(rig.view.menu().isEmpty());
        QCOMPARE(rig.view.form().value(QStringLiteral("kind")).toString(), QStringLiteral("keys"));
        rig.view.sendKeys({});
        QCOMPARE(rig.view.form().value(QStringLiteral("problem")).toString(), QStringLiteral("Choose at least one key."));
        rig.view.sendKeys(QStringLiteral("ControlLeft,Power"));
        QCOMPARE(rig.view.form().value(QStringLiteral("problem")).toString(),
                 QStringLiteral("The keyboard's Power key is not sent. A machine's power is under Power."));
        rig.view.sendKeys(QStringLiteral("ControlLeft,AltLeft,Delete"));
        QVERIFY(rig.view.form().isEmpty());
        QCOMPARE(rig.pc.kinds(), QStringList{"a keys"});
        rig.pc.answer(core::Done{});
        QCOMPARE(rig.notices().last(), QStringLiteral("a: Ctrl+Alt+Del sent"));

        rig.view.openText(pcA);
        QCOMPARE(rig.view.form().value(QStringLiteral("machine")).toString(), QStringLiteral("a"));
        rig.view.typeText(QString(), true);
        QCOMPARE(rig.view.form().value(QStringLiteral("problem")).toString(), QStringLiteral("Enter the text to type."));
        rig.view.typeText(QString(2000, u'x'), true);
        QVERIFY(rig.view.form().value(QStringLiteral("problem")).toString().startsWith(QStringLiteral("Use at most 2,000")));
        rig.view.typeText(QStringLiteral("dir"), true);
        QVERIFY(rig.view.form().isEmpty());
        QCOMPARE(rig.view.question().value(QStringLiteral("detail")).toString(), QStringLiteral("dir \u23CE"));
        rig.view.answer(true);
        QCOMPARE(rig.pc.acted.last().action.typed, QStringLiteral("dir"));
    }

    // Keys and text to the machine this window controls wait for the release.
    void afterRelease()
    {
        ActionsRig rig({pcA, pcB});
        HeldControl control;
        rig.actions->useControl(&control, &control);
        rig.view.openText(pcA);
        QCOMPARE(control.calls, QStringList{"text form pc/a"});
        rig.view.typeText(QStringLiteral("dir"), false);
        QVERIFY(rig.view.question().value(QStringLiteral("warning")).toString().startsWith(QStringLiteral("Control is briefly")));
        rig.view.answer(true);
        QVERIFY(rig.pc.acted.isEmpty());
        QCOMPARE(control.waiting.size(), 1);
        control.waiting.takeFirst().first([](bool) {});
        QCOMPARE(rig.pc.kinds(), QStringList{"a text"});
        rig.pc.answer(core::Done{});

        rig.view.open(pcA);
        rig.view.choose(QStringLiteral("keys:ShiftLeft"));
        control.down = true;
        control.waiting.takeFirst().second();
        QCOMPARE(rig.notices().last(), QStringLiteral("a: Something that was pressed may still be down on this machine; "
                                                      "nothing was sent. Take keyboard and mouse again, and press and "
                                                      "let go of it."));
        QVERIFY(rig.underWay.isEmpty());
        // Another machine's keys go at once.
        rig.view.open(pcB);
        rig.view.choose(QStringLiteral("keys:ShiftLeft"));
        QCOMPARE(rig.pc.kinds(), QStringList{"b keys"});
        // No to a text's question drops the prepared typing.
        rig.view.openText(pcA);
        rig.view.typeText(QStringLiteral("dir"), false);
        control.calls.clear();
        rig.view.answer(false);
        QCOMPARE(control.calls, QStringList{"let go, resume"});
    }

    // Picked machines: the menu of several, the run question with its tick, the run box.
    void runOverPicked()
    {
        ActionsRig rig({pcA, pcB, pcC});
        rig.pick({pcA, pcB, pcC});
        rig.view.openPicked();
        QCOMPARE(rig.view.menu().value(QStringLiteral("title")).toString(), QStringLiteral("3 KVMs selected"));
        rig.pc.answerSaved({});
        rig.view.choose(QStringLiteral("power:atx_reset"));
        QCOMPARE(rig.view.question().value(QStringLiteral("tick")).toString(), QStringLiteral("Yes, do this on all 3 machines"));
        QCOMPARE(rig.view.question().value(QStringLiteral("targets")).toList().size(), 3);
        QVERIFY(rig.view.busy());
        // Yes without the tick starts nothing.
        rig.view.answerWith(true, -1, false);
        QVERIFY(rig.pc.acted.isEmpty());
        QVERIFY(!rig.view.busy());
        rig.view.choose(QStringLiteral("power:atx_reset"));
        rig.view.answerWith(true, 5000, true);
        QVERIFY(rig.view.menu().isEmpty());
        QCOMPARE(rig.pc.kinds(), QStringList{"a atx_reset"});
        QVERIFY(!rig.pc.acted.first().action.batch.isEmpty());
        QCOMPARE(rig.view.run().value(QStringLiteral("title")).toString(), QStringLiteral("Press reset button · 3 KVMs"));
        QCOMPARE(rig.actions->run().pauseMs(), 0);
        rig.pc.answer(core::Done{});
        QCOMPARE(rig.actions->run().pauseMs(), 3600 * 1000);
        // Closing the box stops the run; its summary comes as a notice.
        rig.view.closeRun();
        QVERIFY(rig.view.run().isEmpty());
        QCOMPARE(rig.notices().last(), QStringLiteral("Press reset button: 1 succeeded, 2 not sent."));
    }

    // A plain VNC server picked with a KVM: the power button is offered, as the KVM has one;
    // the question names the server as one that cannot take it, the run passes over it with
    // why, and nothing is left to retry once the KVM has answered.
    void runPassesOverMachinesThatCannot()
    {
        ActionsRig rig({pcA, pcB});
        rig.wall.list[1].kind = QStringLiteral("vnc");
        rig.wall.states[pcB].atx.enabled = false;
        rig.wall.states[pcB].can = QStringList{"screen", "keys", "text", "live", "control"};
        rig.pick({pcA, pcB});
        rig.view.openPicked();
        rig.pc.answerSaved({});
        rig.view.choose(QStringLiteral("power:atx_power"));
        const QVariantMap asked = rig.view.question();
        QCOMPARE(asked.value(QStringLiteral("text")).toString(), QStringLiteral("Press power button on 2 KVMs?"));
        const QVariantList targets = asked.value(QStringLiteral("targets")).toList();
        QCOMPARE(targets.size(), 2);
        QVERIFY(targets.at(0).toMap().value(QStringLiteral("label")).toString() != QStringLiteral("cannot do this"));
        QCOMPARE(targets.at(1).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("cannot do this"));
        QCOMPARE(asked.value(QStringLiteral("yes")).toString(), QStringLiteral("Run on 1 KVM"));
        QCOMPARE(asked.value(QStringLiteral("tick")).toString(), QStringLiteral("Yes, do this on that machine"));
        rig.view.answerWith(true, -1, true);
        QCOMPARE(rig.pc.kinds(), QStringList{"a atx_power"});
        rig.pc.answer(core::Done{});
        const QVariantMap run = rig.view.run();
        const QVariantList rows = run.value(QStringLiteral("rows")).toList();
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("state")).toString(), QStringLiteral("skipped"));
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Not sent: a VNC server has no power buttons."));
        QCOMPARE(run.value(QStringLiteral("summary")).toString(), QStringLiteral("1 succeeded, 1 cannot do this."));
        QCOMPARE(run.value(QStringLiteral("again")).toString(), QString());
        QVERIFY(rig.pc.acted.isEmpty());
    }

    // An action none of the picked machines can take is neither offered nor asked of them:
    // two PiKVMs that refuse a short press now.
    void anActionNoneCanTakeIsNotAsked()
    {
        ActionsRig rig({pcA, pcB});
        for (const QString& key : {pcA, pcB})
            rig.wall.states[key].refuses.insert(QStringLiteral("atx_power"), QStringLiteral("The machine is off."));
        rig.pick({pcA, pcB});
        rig.view.openPicked();
        rig.pc.answerSaved({});
        const QByteArray menu = QJsonDocument::fromVariant(rig.view.menu()).toJson(QJsonDocument::Compact);
        QVERIFY(menu.contains("\"power:atx_power_long\""));
        QVERIFY(!menu.contains("\"power:atx_power\""));
        rig.view.choose(QStringLiteral("power:atx_power"));
        QVERIFY(rig.view.question().isEmpty());
        // Asked all the same (the machines said so after the menu was drawn): nothing is asked.
        const ui::Ask press = ui::powerAsk(QStringLiteral("Press power button"), QStringLiteral("atx_power"),
                                           QStringLiteral("pressed"), {}, false, QStringLiteral("2 KVMs"));
        rig.actions->askRun({rig.wall.list.at(0), rig.wall.list.at(1)}, press, QStringLiteral("pc"));
        QVERIFY(rig.view.question().isEmpty());
        QVERIFY(!rig.view.busy());
        QCOMPARE(rig.notices().last(), QStringLiteral("None of the selected KVMs can do this. Nothing was sent."));
        QVERIFY(rig.pc.acted.isEmpty());
    }

    void runRefusals()
    {
        ActionsRig rig({pcA, srvD});
        rig.pick({pcA, srvD});
        rig.view.openPicked();
        // Two sources: no saved actions offered.
        QVERIFY(!rig.view.menu().value(QStringLiteral("sections")).toList().isEmpty());
        core::SavedAction saved;
        saved.id = QStringLiteral("s1");
        saved.name = QStringLiteral("Login");
        ui::Ask ask = ui::makeAsk(saved.name, core::Action::custom(saved), QStringLiteral("sent"), QStringLiteral("2 KVMs"));
        rig.actions->askRun({rig.wall.list.at(0), rig.wall.list.at(1)}, ask, QStringLiteral("pc"));
        rig.view.answerWith(true, -1, false);
        QCOMPARE(rig.pc.kinds(), QStringList{"a custom"});
        QTRY_COMPARE(rig.view.run().value(QStringLiteral("rows")).toList().at(1).toMap().value(QStringLiteral("text")).toString(),
                     QStringLiteral("Not sent: this saved action is another place's."));
        // A second run while one goes is refused.
        rig.actions->askRun({rig.wall.list.at(0), rig.wall.list.at(1)}, ask, QStringLiteral("pc"));
        rig.view.answerWith(true, -1, false);
        QCOMPARE(rig.notices().last(), QStringLiteral("\"Login\" is still being done to several machines. Wait for it to finish."));
    }

    void console()
    {
        ActionsRig rig({pcA, pcB});
        rig.wall.list[0].open_url = QUrl(QStringLiteral("https://a.lan"));
        rig.wall.list[1].open_url = QUrl(QStringLiteral("https://b.lan"));
        rig.wall.states[pcB].console = true;
        rig.view.openConsole(pcA);
        QCOMPARE(rig.opened, QList<QUrl>{QUrl(QStringLiteral("https://a.lan"))});
        rig.view.openConsole(pcB);
        rig.view.openConsole(pcB);
        QCOMPARE(rig.pc.consoleAsks.size(), 1);
        QCOMPARE(rig.notices(), (QStringList{"a: its console opens in your browser…", "b: Open console…"}));
        rig.pc.consoleAsks.takeFirst().second(QUrl(QStringLiteral("https://evil.lan/kvm")));
        QCOMPARE(rig.notices().last(),
                 QStringLiteral("b: the server named a console that is not this machine's. Nothing was opened."));
        rig.view.openConsole(pcB);
        rig.pc.consoleAsks.takeFirst().second(QUrl(QStringLiteral("https://b.lan:443/kvm?session=1")));
        QCOMPARE(rig.opened.last(), QUrl(QStringLiteral("https://b.lan:443/kvm?session=1")));
        // Only http and https addresses go to the browser.
        rig.actions->openInBrowser(rig.wall.list[0], QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(rig.notices().last(), QStringLiteral("a: no browser could be opened for its console."));
        rig.actions->openServerPage(QUrl(QStringLiteral("https://zorv.lan/") + QString(2000, u'x')));
        QCOMPARE(rig.notices().last(), QStringLiteral("No browser could be opened for the Zorv page."));
        QCOMPARE(rig.opened.size(), 2);

        // Where no browser takes the address, that is told once the opener has answered.
        rig.browserTakes = false;
        rig.view.openConsole(pcA);
        QCOMPARE(rig.notices().last(), QStringLiteral("a: its console opens in your browser…"));
        QTRY_COMPARE(rig.notices().last(), QStringLiteral("a: no browser could be opened for its console."));
        QCOMPARE(rig.opened.size(), 3);
    }

    void ports()
    {
        ActionsRig rig({pcA});
        rig.wall.states[pcA].ports.list = {{QStringLiteral("Build"), true}, {QString(), {}}};
        rig.wall.states[pcA].ports.active = 0;
        rig.view.showPort(pcA, 0);
        QVERIFY(rig.pc.acted.isEmpty());
        rig.view.showPort(pcA, 1);
        QCOMPARE(rig.pc.kinds(), QStringList{"a port"});
        rig.pc.answer(core::Done{});
        QCOMPARE(rig.notices().last(), QStringLiteral("a: showing Port 2"));
    }
};

QTEST_GUILESS_MAIN(TestMachineActions)
#include "tst_machine_actions.moc"
