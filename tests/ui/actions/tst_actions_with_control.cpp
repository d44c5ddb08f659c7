// test-needs: display
// A window's machine actions over its real console control: keys and text for the machine the
// window holds wait until control is given back and confirmed, go out, and control is taken
// again; what cannot wait for that is refused with its reason, and another machine's keys go at
// once while control stays.
#include "support/actions_rig.h"
#include "support/control_fakes.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"

#include <QTest>

#include <memory>

using namespace zorv;
using test::ActionsRig;

namespace {

const QString pcA = QStringLiteral("pc/a");
const QString pcB = QStringLiteral("pc/b");

ui::MachineControl::Times quickTimes()
{
    ui::MachineControl::Times times;
    times.tick = 5;
    times.answerWait = 200;
    times.confirmWait = 100;
    times.confirmSaid = 20;
    times.typingWait = 150;
    return times;
}

// One window: its actions over machines "pc/a" and "pc/b", its control following "pc/a".
struct Window {
    Window()
        : rig({pcA, pcB})
        , control(std::make_unique<ui::MachineControl>(view, keys, &kept, quickTimes(), nullptr,
                                                       [this] { return clock; }))
    {
        control->setPossible(true);
        control->setWindowInFront(true);
        control->follow(&live, pcA);
        rig.actions->useControl(control.get(), control.get());
    }

    // Asks and is given control of "pc/a"; the calls of the ask are taken out of the record.
    bool take()
    {
        view.take();
        live.answer(true);
        live.take();
        return view.on();
    }

    ActionsRig rig;
    ui::ControlView view;
    test::ScriptedKeys keys;
    ui::KeysKept kept{60000};
    test::RecordingLive live;
    std::int64_t clock = 1000;
    std::unique_ptr<ui::MachineControl> control;
};

} // namespace

class TestActionsWithControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The key form and the text form for the held machine: control is given back with every key
    // let go, nothing goes out before the machine confirms, then the action, then control is
    // asked for again.
    void heldMachineWaitsForTheRelease_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<QString>("told");
        QTest::newRow("keys") << false << QStringLiteral("a: Ctrl+Alt+Del sent");
        QTest::newRow("text") << true << QStringLiteral("a: text typed");
    }
    void heldMachineWaitsForTheRelease()
    {
        QFETCH(bool, text);
        QFETCH(QString, told);
        Window w;
        QVERIFY(w.take());
        if (text) {
            w.rig.view.openText(pcA);
            // The text form sets control aside: every key let go, the machine still held.
            QCOMPARE(w.live.take(), QStringList{"release all"});
            QVERIFY(!w.view.on());
            QVERIFY(w.view.busy());
            w.rig.view.typeText(QStringLiteral("dir"), true);
            QVERIFY(w.rig.view.question().value(QStringLiteral("warning")).toString().startsWith(
                u"Control is briefly released"_qs));
            w.rig.view.answer(true);
        } else {
            w.rig.view.open(pcA);
            w.rig.view.choose(QStringLiteral("sendKeys"));
            w.rig.view.sendKeys(QStringLiteral("ControlLeft,AltLeft,Delete"));
        }
        QCOMPARE(w.live.take(), (QStringList{"release all", "ask -"}));
        QVERIFY(!w.view.on());
        QVERIFY(w.rig.pc.acted.isEmpty());
        QCOMPARE(w.rig.underWay.size(), 1);

        w.live.answer(false);
        QCOMPARE(w.rig.pc.kinds(), QStringList{text ? u"a text"_qs : u"a keys"_qs});
        QVERIFY(w.live.take().isEmpty());
        w.rig.pc.answer(core::Done{});
        QCOMPARE(w.rig.notices().last(), told);
        QVERIFY(w.rig.underWay.isEmpty());
        QCOMPARE(w.live.take(), QStringList{"ask +"});
        w.live.answer(true);
        QVERIFY(w.view.on());
        QVERIFY(!w.view.busy());
    }

    // A text form closed without sending takes the set-aside control back at once, without
    // asking the machine.
    void textFormClosedResumes()
    {
        Window w;
        QVERIFY(w.take());
        w.rig.view.openText(pcA);
        QVERIFY(!w.view.on());
        w.live.take();
        w.rig.view.closeForm();
        QVERIFY(w.view.on());
        QVERIFY(w.live.take().isEmpty());
    }

    // What cannot wait for the release is refused, nothing is sent, and the notice says why.
    void refusedRelease_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("told");
        QTest::newRow("a key may be down")
            << QStringLiteral("left down")
            << QStringLiteral("a: Something that was pressed may still be down on this machine; nothing was sent. "
                              "Take keyboard and mouse again, and press and let go of it.");
        QTest::newRow("no confirmation")
            << QStringLiteral("silent")
            << QStringLiteral("a: Control release was not confirmed; nothing was sent.");
        QTest::newRow("the give-back failed")
            << QStringLiteral("error") << QStringLiteral("a: Control release was not confirmed; nothing was sent.");
        QTest::newRow("a key may be down after the give-back")
            << QStringLiteral("down at give-back")
            << QStringLiteral("a: Something that was pressed may still be down on this machine; nothing was sent. "
                              "Take keyboard and mouse again, and press and let go of it.");
    }
    void refusedRelease()
    {
        QFETCH(QString, how);
        QFETCH(QString, told);
        Window w;
        QVERIFY(w.take());
        if (how == u"left down")
            Q_EMIT w.live.leftDown();
        w.rig.view.open(pcA);
        w.rig.view.choose(QStringLiteral("sendKeys"));
        w.rig.view.sendKeys(QStringLiteral("ShiftLeft,KeyA"));
        if (how == u"error")
            w.live.answer(false, QStringLiteral("dropped"), QStringLiteral("The line broke."));
        if (how == u"down at give-back") {
            Q_EMIT w.live.leftDown();
            w.live.answer(false);
        }
        QTRY_COMPARE(w.rig.notices().last(), told);
        QVERIFY(w.rig.pc.acted.isEmpty());
        QVERIFY(w.rig.underWay.isEmpty());
        // The machine is free for the next action.
        w.rig.view.open(pcB);
        w.rig.view.choose(QStringLiteral("sendKeys"));
        w.rig.view.sendKeys(QStringLiteral("ShiftLeft,KeyA"));
        QCOMPARE(w.rig.pc.kinds(), QStringList{"b keys"});
    }

    // Keys for a machine this window does not hold go at once, and control stays as it was.
    void anotherMachineAtOnce()
    {
        Window w;
        QVERIFY(w.take());
        w.rig.view.open(pcB);
        w.rig.view.choose(QStringLiteral("sendKeys"));
        w.rig.view.sendKeys(QStringLiteral("ControlLeft,AltLeft,Delete"));
        QCOMPARE(w.rig.pc.kinds(), QStringList{"b keys"});
        QVERIFY(w.view.on());
        QVERIFY(w.live.take().isEmpty());
    }

    // A control that went away with its window leaves the actions sending at once.
    void controlGone()
    {
        Window w;
        w.control.reset();
        w.rig.view.open(pcA);
        w.rig.view.choose(QStringLiteral("sendKeys"));
        w.rig.view.sendKeys(QStringLiteral("ShiftLeft,KeyA"));
        QCOMPARE(w.rig.pc.kinds(), QStringList{"a keys"});
    }
};

QTEST_MAIN(TestActionsWithControl)
#include "tst_actions_with_control.moc"
