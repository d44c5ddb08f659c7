// test-needs: display
#include "support/control_fakes.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"

#include <QTest>

#include <memory>

using zorv::input::Pressed;
using zorv::test::RecordingLive;
using zorv::test::ScriptedKeys;
using zorv::ui::ControlView;
using zorv::ui::KeySource;
using zorv::ui::KeysKept;
using zorv::ui::MachineControl;

namespace {

const Pressed keyA{0x1E, 0, 0x41};
const Pressed keyL{0x26, 0, 0x4C};
const Pressed keyDelete{0x53, 1, 0x2E};
const Pressed rightControl{0x1D, 1, 0xA3};
const Pressed leftShift{0x2A, 0, 0xA0};
const Pressed leftGui{0x5B, 1, 0x5B};

MachineControl::Times quickTimes()
{
    MachineControl::Times times;
    times.tick = 5;
    times.pace = 17;
    times.answerWait = 200;
    times.confirmWait = 100;
    times.confirmSaid = 20;
    times.typingWait = 300;
    times.idleLimit = 900000;
    return times;
}

// One window's control over one machine, with a clock the test moves.
struct Rig {
    explicit Rig(MachineControl::Times times = quickTimes())
        : control(std::make_unique<MachineControl>(view, keys, &kept, times, nullptr, [this] { return clock; }))
    {
        control->setPossible(true);
        control->setWindowInFront(true);
        control->follow(&live, QStringLiteral("pc/one"));
    }

    // Asks and is given control; the calls of the ask are taken out of the record.
    bool take()
    {
        view.take();
        live.answer(true);
        live.take();
        return view.on();
    }

    ControlView view;
    ScriptedKeys keys;
    KeysKept kept{60000};
    RecordingLive live;
    std::int64_t clock = 1000;
    std::unique_ptr<MachineControl> control;
};

} // namespace

class MachineControlTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void judging_data()
    {
        QTest::addColumn<QList<int>>("usages");
        QTest::addColumn<QList<bool>>("downs");
        QTest::addColumn<QList<int>>("decisions");
        QTest::newRow("tap") << QList<int>{0xE4, 0xE4} << QList<bool>{true, false} << QList<int>{0, 2};
        QTest::newRow("held with A") << QList<int>{0xE4, 0x04, 0x04, 0xE4} << QList<bool>{true, true, false, false}
                                     << QList<int>{0, 0, 0, 0};
        QTest::newRow("held with Delete") << QList<int>{0xE4, 0x4C} << QList<bool>{true, true} << QList<int>{0, 3};
        QTest::newRow("plain keys") << QList<int>{0x04, 0x04} << QList<bool>{true, false} << QList<int>{1, 1};
        QTest::newRow("no usage") << QList<int>{0} << QList<bool>{true} << QList<int>{0};
    }
    void judging()
    {
        QFETCH(QList<int>, usages);
        QFETCH(QList<bool>, downs);
        QFETCH(QList<int>, decisions);
        MachineControl::ReleaseState state;
        for (int i = 0; i < usages.size(); ++i)
            QCOMPARE(int(MachineControl::judgeKey(state, std::uint16_t(usages[i]), downs[i], false).decision),
                     decisions[i]);
    }

    void judgingRepeats()
    {
        MachineControl::ReleaseState state;
        MachineControl::judgeKey(state, 0xE4, true, false);
        const auto judged = MachineControl::judgeKey(state, 0x04, true, true);
        QCOMPARE(int(judged.decision), 1);
        QCOMPARE(int(judged.usage), 0x04);
    }

    void heldKeys()
    {
        MachineControl::HeldKeys keys;
        QVERIFY(MachineControl::noteKey(keys, 4, true));
        QVERIFY(!MachineControl::noteKey(keys, 4, true));
        QVERIFY(!MachineControl::noteKey(keys, 5, false));
        QVERIFY(!MachineControl::noteKey(keys, 0, true));
        QVERIFY(!MachineControl::modifierHeld({0x04, 0xE8}));
        QVERIFY(MachineControl::modifierHeld({0xE5}));
        QVERIFY(!MachineControl::modifierHeld({}));
    }

    void oneKeyPressAndRelease()
    {
        Rig rig;
        QVERIFY(rig.take());
        QVERIFY(rig.keys.taking);
        rig.keys.tell(keyA, true);
        rig.keys.tell(keyA, true); // auto-repeat on this PC
        rig.keys.tell(keyA, false);
        QCOMPARE(rig.live.take(), (QStringList{"key 4 +", "key 4 -"}));
    }

    void releaseKeyTapGivesBack()
    {
        Rig rig;
        QVERIFY(rig.take());
        rig.keys.tell(rightControl, true);
        rig.keys.tell(rightControl, false);
        QVERIFY(!rig.view.on());
        QCOMPARE(rig.live.take(), (QStringList{"release all", "ask -"}));
        QVERIFY(rig.view.busy());
        rig.live.answer(false);
        QVERIFY(!rig.view.busy());
        QVERIFY(rig.view.problem().isEmpty());
    }

    void releaseKeyWithDeleteSendsCtrlAltDel()
    {
        Rig rig;
        QVERIFY(rig.take());
        rig.keys.tell(rightControl, true);
        rig.keys.tell(keyDelete, true);
        rig.keys.tell(keyDelete, false);
        rig.keys.tell(rightControl, false);
        QCOMPARE(rig.live.take(),
                 (QStringList{"key 224 +", "key 226 +", "key 76 +", "key 76 -", "key 226 -", "key 224 -"}));
        QVERIFY(rig.view.on());
    }

    // Whatever ends control, the machine is told to let everything go, and the key still held
    // here is kept back from the next control until it is let go.
    void noKeyStaysDown_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("give back") << "give back";
        QTest::newRow("window leaves the front") << "front";
        QTest::newRow("live ends") << "closed";
        QTest::newRow("idle limit") << "idle";
        QTest::newRow("fell behind") << "behind";
        QTest::newRow("lost hearing") << "lost";
    }
    void noKeyStaysDown()
    {
        QFETCH(QString, road);
        Rig rig;
        QVERIFY(rig.take());
        rig.keys.tell(keyA, true);
        rig.keys.swallowed = {keyA};
        QCOMPARE(rig.live.take(), QStringList{"key 4 +"});
        if (road == QLatin1String("give back")) {
            rig.view.giveBack();
        } else if (road == QLatin1String("front")) {
            rig.control->setWindowInFront(false);
        } else if (road == QLatin1String("closed")) {
            Q_EMIT rig.live.closed(QStringLiteral("gone"), QStringLiteral("The machine went away."));
        } else if (road == QLatin1String("idle")) {
            rig.clock += 900000;
            QTRY_VERIFY(!rig.view.on());
            QVERIFY(rig.view.problem().contains(QLatin1String("for 15 min")));
        } else if (road == QLatin1String("behind")) {
            Q_EMIT rig.keys.fellBehind();
        } else {
            Q_EMIT rig.keys.lostHearing(KeySource::Lost::AKeyboardWent);
        }
        QVERIFY(!rig.view.on());
        const QStringList calls = rig.live.take();
        QVERIFY2(calls.contains(QStringLiteral("release all")), qPrintable(calls.join(", ")));
        QVERIFY(!rig.keys.taking);
        QVERIFY(rig.kept.holds(0x04));
        if (road == QLatin1String("closed"))
            return;
        // Taken again while A is still held: neither its repeats nor its release reach the
        // machine, and once let go it is a key like any other.
        rig.live.answer(false);
        rig.clock += 10000;
        QTRY_VERIFY(rig.view.possible() && !rig.view.busy());
        rig.control->setWindowInFront(true);
        QVERIFY(rig.take());
        rig.keys.tell(keyA, true);
        rig.keys.tell(keyA, false);
        QCOMPARE(rig.live.take(), QStringList());
        QVERIFY(!rig.kept.holds(0x04));
        rig.keys.tell(keyA, true);
        QCOMPARE(rig.live.take(), QStringList{"key 4 +"});
    }

    void loneWindowsKey()
    {
        Rig rig;
        QVERIFY(rig.take());
        rig.keys.tell(leftGui, true);
        QCOMPARE(rig.live.take(), QStringList());
        rig.keys.tell(leftGui, false);
        QCOMPARE(rig.live.take(), (QStringList{"key 227 +", "key 227 -"}));

        rig.keys.tell(leftGui, true);
        rig.keys.tell(keyL, true);
        rig.keys.tell(keyL, false);
        rig.keys.tell(leftGui, false);
        QCOMPARE(rig.live.take(), QStringList());

        rig.keys.tell(leftGui, true);
        rig.keys.tell(keyA, true);
        QCOMPARE(rig.live.take(), (QStringList{"key 227 +", "key 4 +"}));
    }

    void keptBackModifierHoldsEverythingBack()
    {
        Rig rig;
        Q_EMIT rig.live.videoChanged({false, 100, 100, false});
        rig.keys.down = {leftShift};
        QVERIFY(rig.take());
        QVERIFY(rig.view.note().startsWith(QLatin1String("Kept back from the machine until it is let go: Left Shift.")));
        rig.keys.tell(keyA, true);
        rig.keys.tell(keyA, false);
        rig.view.pointerAt(50, 50, 100, 100);
        rig.live.take();
        rig.view.button(1, true);
        QCOMPARE(rig.live.take(), QStringList());
        rig.keys.tell(leftShift, false);
        rig.keys.tell(keyA, true);
        QCOMPARE(rig.live.take(), QStringList{"key 4 +"});
    }

    void tappedKeys()
    {
        Rig rig;
        QVERIFY(rig.take());
        rig.live.controlled = true;
        rig.view.tapKeys({226, 43});
        QCOMPARE(rig.live.take(), (QStringList{"release all", "key 226 +", "key 43 +", "key 43 -", "key 226 -"}));
        for (const QVariantList& wrong : {QVariantList{4, 5}, QVariantList{4, 4}, QVariantList{102},
                                          QVariantList{224, 225, 226, 227, 228, 229, 230, 231, 4, 5}})
            rig.view.tapKeys(wrong);
        QCOMPARE(rig.live.take(), QStringList());
    }

    void absolutePointer()
    {
        Rig rig;
        Q_EMIT rig.live.videoChanged({false, 1920, 1080, false});
        QVERIFY(rig.take());
        rig.view.pointerAt(100, 50, 200, 100);
        rig.view.pointerAt(150, 75, 200, 100);
        QCOMPARE(rig.live.take(), QStringList{"at 16384,16384"});
        QTRY_VERIFY(!rig.live.calls.isEmpty());
        QCOMPARE(rig.live.take(), QStringList{"at 25599,24575"});
        rig.view.pointerAt(0, 0, 200, 100); // the bar at the left: outside
        rig.view.button(1, true);
        QTest::qWait(30);
        QCOMPARE(rig.live.take(), QStringList());
    }

    void relativeSteps()
    {
        Rig rig;
        rig.live.changeMode(2);
        QVERIFY(rig.take());
        QVERIFY(rig.view.relative());
        Q_EMIT rig.view.captureBegan();
        QVERIFY(rig.view.pointerCaptured());
        Q_EMIT rig.view.pointerShifted(5000, -100);
        QCOMPARE(rig.live.take(), (QStringList{"shift 1666,-33", "shift 1667,-33", "shift 1667,-34"}));
        Q_EMIT rig.view.captureEnded();
        QVERIFY(!rig.view.on());
        QCOMPARE(rig.view.problem(), QStringLiteral("Relative mouse was released. Keyboard and mouse were given back."));
    }

    void wheelSteps()
    {
        Rig rig;
        Q_EMIT rig.live.videoChanged({false, 100, 100, false});
        QVERIFY(rig.take());
        rig.view.pointerAt(50, 50, 100, 100);
        rig.live.take();
        rig.view.wheel(0, 360);
        QCOMPARE(rig.live.take(), (QStringList{"wheel 0,1", "wheel 0,1", "wheel 0,1"}));
        rig.view.wheel(0, 100);
        QCOMPARE(rig.live.take(), QStringList());
        rig.view.wheel(0, 20);
        QCOMPARE(rig.live.take(), QStringList{"wheel 0,1"});
    }

    // A click made right after typing reaches the machine after the keys typed before it.
    void pointerWaitsBehindKeys()
    {
        Rig rig;
        Q_EMIT rig.live.videoChanged({false, 100, 100, false});
        QVERIFY(rig.take());
        rig.view.pointerAt(50, 50, 100, 100);
        rig.live.take();
        rig.keys.count = {1, 1}; // key 1 counted by the capture, not yet handed on
        rig.view.button(1, true);
        rig.view.button(1, false);
        QCOMPARE(rig.live.take(), QStringList());
        rig.keys.count = {1, 0};
        rig.keys.tell(keyA, true);
        QCOMPARE(rig.live.take(), (QStringList{"key 4 +", "button 1 +", "button 1 -"}));
    }

    void queuedInputTooLongEndsControl()
    {
        Rig rig;
        Q_EMIT rig.live.videoChanged({false, 100, 100, false});
        QVERIFY(rig.take());
        rig.view.pointerAt(50, 50, 100, 100);
        rig.keys.count = {3, 1};
        rig.view.button(1, true);
        rig.clock += 1000;
        QTRY_VERIFY(!rig.view.on());
        QVERIFY(rig.view.problem().startsWith(QLatin1String("Keys could not be passed on in time.")));
    }

    void unansweredAskThenLateYes()
    {
        Rig rig;
        rig.view.take();
        QVERIFY(rig.view.asking());
        QTRY_VERIFY(!rig.view.asking());
        QVERIFY(rig.view.problem().startsWith(
            QStringLiteral("The machine did not answer when its keyboard and mouse were asked for.")));
        QCOMPARE(rig.live.take(), (QStringList{"ask +", "release all", "ask -"}));
        rig.live.answer(true);
        QVERIFY(rig.view.problem().startsWith(
            QStringLiteral("Keyboard and mouse were not taken: the machine answered late.")));
        QCOMPARE(rig.live.take(), (QStringList{"release all", "ask -"}));
    }

    void wentOnWhileAsking()
    {
        Rig rig;
        rig.view.take();
        rig.view.wentOn(true);
        QCOMPARE(rig.view.problem(),
                 QStringLiteral("A key was pressed before the machine answered, so keyboard and mouse were not taken. "
                                "Control can be clicked again once the machine has answered, or after the time it is "
                                "given for that."));
        rig.live.answer(false, QStringLiteral("given_up"));
        rig.live.answer(false);
        QVERIFY(rig.view.problem().endsWith(QLatin1String("Click Control again.")));
    }

    void listeningRefused()
    {
        Rig rig;
        rig.keys.canTake = false;
        rig.view.take();
        rig.live.answer(true);
        QVERIFY(!rig.view.on());
        QCOMPARE(rig.view.problem(),
                 QStringLiteral("The system did not let Zorv listen for keys. Keyboard and mouse were given back."));
    }

    void typingAfterRelease()
    {
        Rig rig;
        QVERIFY(rig.take());
        bool typed = false;
        bool refused = false;
        zorv::ui::MachineControl::Completion done;
        rig.control->textAfterRelease(
            QStringLiteral("pc/one"),
            [&](zorv::ui::MachineControl::Completion completion) {
                typed = true;
                done = completion;
            },
            [&] { refused = true; });
        QVERIFY(!rig.view.on());
        QVERIFY(rig.view.busy());
        QCOMPARE(rig.live.take(), (QStringList{"release all", "ask -"}));
        QVERIFY(!typed);
        rig.live.answer(false);
        QVERIFY(typed);
        QVERIFY(!refused);
        done(true);
        QVERIFY(rig.view.asking());
        QCOMPARE(rig.live.take(), QStringList{"ask +"});
    }

    void typingRefusedWithoutConfirmation()
    {
        Rig rig;
        QVERIFY(rig.take());
        bool typed = false;
        bool refused = false;
        rig.control->textAfterRelease(
            QStringLiteral("pc/one"), [&](zorv::ui::MachineControl::Completion) { typed = true; },
            [&] { refused = true; });
        QTRY_VERIFY(refused);
        QVERIFY(!typed);
    }

    void typingIntoAnotherMachineAtOnce()
    {
        Rig rig;
        QVERIFY(rig.take());
        bool typed = false;
        rig.control->textAfterRelease(
            QStringLiteral("pc/two"), [&](zorv::ui::MachineControl::Completion) { typed = true; }, [] {});
        QVERIFY(typed);
        QVERIFY(rig.view.on());
    }

    void changedReleaseKeyGivesBack()
    {
        Rig rig;
        QVERIFY(rig.take());
        rig.view.setReleaseKey(QStringLiteral("f12"));
        QVERIFY(!rig.view.on());
        rig.live.answer(false);
        QVERIFY(rig.take());
        QCOMPARE(int(rig.keys.release), 0x45);
    }

    void noteWhenUnwatched()
    {
        Rig rig;
        rig.keys.raw = false;
        rig.keys.watched = false;
        QVERIFY(rig.take());
        QVERIFY(!rig.view.watched());
        QVERIFY(rig.view.note().contains(QLatin1String("If the system stops passing keys to Zorv")));
        QVERIFY(rig.view.note().contains(QLatin1String("If a keyboard is unplugged while a key is held")));
    }
};

QTEST_MAIN(MachineControlTest)
#include "tst_machine_control.moc"
