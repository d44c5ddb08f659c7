// test-needs: keyring display
// test-links: x11 xcb-xtest
// Actions of a window that holds a real machine's keyboard and mouse: its keys and text wait
// until control is given back (every key held on the machine let go first), reach the machine
// whole and in order, and control is taken again; another window's keys go at once while this
// window keeps control. Over this PC's wall, a fake PiKVM and a real Xvnc; this window's keys
// come from the X display through the window's own key source.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "core/support/x_key_recorder.h"
#include "core/support/xvnc_peer.h"
#include "support/control_fakes.h"
#include "support/feed_wall.h"
#include "support/keyed_window.h"
#include "support/x_typist.h"

#include "ui/actions/actions_view.h"
#include "ui/actions/machine_actions.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/control/x_key_source.h"
#include "ui/sessions/pc_source.h"

#include <QTest>

#include <memory>

using namespace zorv;
using test::XTypist;

namespace {

constexpr int longEnough = 20000;

// evdev codes of the keys typed here.
constexpr std::uint32_t keyA = 30;
constexpr std::uint32_t keyB = 48;
constexpr std::uint32_t leftShift = 42;

// One wall window's side: its cards and machine actions over the shared source and under-way
// table, and its console control following its own live of the machine.
struct Side {
    Side(ui::PcSource& source, ui::UnderWayTable& underWay, ui::KeysKept& kept, std::unique_ptr<ui::KeySource> given)
        : wall(source, view)
        , machineActions(actions, view, wall, underWay)
        , keys(std::move(given))
        , control(controlView, *keys, &kept, ui::MachineControl::Times{})
    {
        machineActions.useControl(&control, &control);
        machineActions.setSourceAllows(source.key(), true);
        QObject::connect(actions.notices(), &QAbstractItemModel::rowsInserted,
                         [this] { told.append(actions.notices()->all().last().text); });
        control.setPossible(true);
    }
    ~Side() { control.follow(nullptr, {}); }

    // This side's live of the machine, followed by its control once it is open.
    bool follow(core::WallSource& source, const QString& id, const QString& key)
    {
        source.openLive(id, {1920, 30}, [this](base::Result<std::unique_ptr<core::Live>> made) {
            if (made.ok())
                live = std::move(made).value();
        });
        if (!QTest::qWaitFor([&] { return live && live->isOpen(); }, longEnough))
            return false;
        control.follow(live.get(), key);
        return QTest::qWaitFor([&] { return controlView.possible(); }, longEnough);
    }
    // The key form's chord, as a user sends it from the machine's menu.
    void sendKeys(const QString& key, const QString& chord)
    {
        actions.open(key);
        actions.choose(QStringLiteral("sendKeys"));
        actions.sendKeys(chord);
    }

    ui::WallView view{nullptr, 20000};
    test::FeedWall wall;
    ui::ActionsView actions;
    ui::MachineActions machineActions;
    ui::ControlView controlView;
    std::unique_ptr<ui::KeySource> keys;
    ui::MachineControl control;
    std::unique_ptr<core::Live> live;
    QStringList told;
};

// This PC's wall of one machine, seen by two windows: the first takes its keys from the test's
// X window, the second never holds control.
struct TwoWindows {
    test::WallRig rig;
    std::unique_ptr<ui::PcSource> source;
    ui::UnderWayTable underWay;
    ui::KeysKept kept{60000};
    std::unique_ptr<Side> first;
    std::unique_ptr<Side> second;
    QString id;
    QString key;

    bool open(const core::OwnKvm& record, QWindow& window)
    {
        if (!rig.write({record}) || !rig.keepPassword(record, QStringLiteral("test")))
            return false;
        rig.open();
        if (rig.settled(record.id).state != u"online")
            return false;
        id = record.id;
        source = std::make_unique<ui::PcSource>(rig.wall.get(), 1000);
        first = std::make_unique<Side>(*source, underWay, kept,
                                       std::make_unique<ui::XKeySource>(&window, ui::XKeySource::Options{true, 300}));
        second = std::make_unique<Side>(*source, underWay, kept, std::make_unique<test::ScriptedKeys>());
        first->control.setWindowInFront(true);
        source->enter();
        source->feed().start();
        key = first->wall.keyOf(id);
        if (!QTest::qWaitFor([&] { return first->wall.statuses().contains(key); }, longEnough))
            return false;
        return first->follow(source->wall(), id, key) && second->follow(source->wall(), id, key);
    }
    bool take()
    {
        first->controlView.take();
        return QTest::qWaitFor([&] { return first->controlView.on(); }, longEnough);
    }
};

} // namespace

class TestActionsThroughControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(typist.opened());
        QVERIFY(window.showActive());
    }

    // A chord for the PiKVM this window holds, while the user still holds Shift: Shift is let
    // go on the device before the chord is pressed, the chord is pressed and let go in order,
    // and control comes back with Shift kept from the device until it is let go. Another
    // window's chord goes at once and this window keeps control.
    void chordOnAHeldPiKvm()
    {
        test::KvmdFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QVERIFY(fake.tell(QStringLiteral("/fake/live"), {{"janus", "refuse"}}));
        core::OwnKvm record = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("kvmd"),
                                           fake.url().toString(QUrl::FullyEncoded));
        record.name = QStringLiteral("Rack");
        TwoWindows w;
        QVERIFY(w.open(record, window));
        QVERIFY(w.take());

        typist.press(leftShift);
        QTRY_COMPARE_WITH_TIMEOUT(fake.keyboardSeen(), QStringList{"+ShiftLeft"}, longEnough);
        w.first->sendKeys(w.key, QStringLiteral("ControlLeft,AltLeft,Delete"));
        QTRY_VERIFY_WITH_TIMEOUT(w.first->told.contains(u"Rack: Ctrl+Alt+Del sent"_qs), longEnough);
        QCOMPARE(fake.keyboardSeen(), (QStringList{"+ShiftLeft", "-ShiftLeft", "+ControlLeft", "+AltLeft", "+Delete",
                                                   "-Delete", "-AltLeft", "-ControlLeft"}));
        QTRY_VERIFY_WITH_TIMEOUT(w.first->controlView.on(), longEnough);
        typist.release(leftShift);
        typist.tap(keyA);
        QTRY_COMPARE_WITH_TIMEOUT(fake.keyboardSeen().mid(8), (QStringList{"+KeyA", "-KeyA"}), longEnough);

        // The other window does not hold the machine: its chord goes at once.
        w.second->sendKeys(w.key, QStringLiteral("ShiftLeft,KeyB"));
        QTRY_VERIFY_WITH_TIMEOUT(w.second->told.contains(u"Rack: Shift+B sent"_qs), longEnough);
        QVERIFY(w.first->controlView.on());
        typist.tap(keyA);
        QTRY_COMPARE_WITH_TIMEOUT(fake.keyboardSeen().mid(10),
                                  (QStringList{"+ShiftLeft", "+KeyB", "-KeyB", "-ShiftLeft", "+KeyA", "-KeyA"}),
                                  longEnough);

        // The other window cannot take a machine this window holds.
        w.second->control.setWindowInFront(true);
        w.second->controlView.take();
        QTRY_VERIFY_WITH_TIMEOUT(!w.second->controlView.asking(), longEnough);
        QVERIFY(!w.second->controlView.on());
        QVERIFY(w.first->controlView.on());
    }

    // A text typed through the text form into the Xvnc this window holds arrives whole, with
    // its shifted characters and Enter, and control is taken again afterwards.
    void textIntoAHeldXvnc()
    {
        test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(640, 480, 24, QStringLiteral("test")), qPrintable(xvnc.trouble()));
        test::XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        core::OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("vnc"),
                                           QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
        record.name = QStringLiteral("Build box");
        TwoWindows w;
        QVERIFY(w.rig.write({record}, [&](core::SettingsValues& values) { values.secret_kept.insert(record.id); }));
        QVERIFY(w.open(record, window));
        QVERIFY(w.take());
        typist.tap(keyA);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), QStringLiteral("a"), longEnough);

        w.first->actions.openText(w.key);
        QVERIFY(!w.first->controlView.on());
        const QString text = QStringLiteral("Hello, World! (1+1=2) ~/src_$PATH \"ok\"");
        w.first->actions.typeText(text, true);
        QVERIFY(w.first->actions.question().value(QStringLiteral("warning")).toString().startsWith(
            u"Control is briefly released"_qs));
        w.first->actions.answer(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.first->told.contains(u"Build box: text typed"_qs), longEnough);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), QStringLiteral("a") + text + u'\n', longEnough);
        QVERIFY(!recorder.anyKeyDown());
        QTRY_VERIFY_WITH_TIMEOUT(w.first->controlView.on(), longEnough);
        typist.tap(keyB);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.text(), QStringLiteral("a") + text + QStringLiteral("\nb"), longEnough);
    }

private:
    test::KeyedWindow window;
    XTypist typist;
};

QTEST_MAIN(TestActionsThroughControl)
#include "tst_actions_through_control.moc"
