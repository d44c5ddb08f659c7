// test-needs: display
// test-links: x11 xcb-xtest
#include "core/drivers/vnc/vnc_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "support/keyed_window.h"
#include "support/kvmd_live_rig.h"
#include "support/x_key_recorder.h"
#include "support/x_typist.h"
#include "support/xvnc_peer.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/control/x_key_source.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace zorv;
using test::XTypist;

namespace {

// evdev codes of the keys typed here.
constexpr std::uint32_t keyA = 30;
constexpr std::uint32_t keyB = 48;
constexpr std::uint32_t leftShift = 42;
constexpr std::uint32_t rightControl = 97;
constexpr std::uint32_t deleteKey = 111;

// A test window's whole control road: the X key source over the window (this display has
// only XTEST keyboards, so their keys count as the keyboard's), the window's control view and
// its machine control, following one machine's live.
struct Console {
    explicit Console(QWindow& window)
        : keys(&window, {true, 300})
        , control(view, keys, &kept, MachineControl::Times{})
    {
        control.setPossible(true);
        control.setWindowInFront(true);
    }

    using MachineControl = ui::MachineControl;
    ui::ControlView view;
    ui::XKeySource keys;
    ui::KeysKept kept{60000};
    MachineControl control;
};

} // namespace

class ControlMachinesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(typist.opened());
        QVERIFY(window.showActive());
    }

    // Typing, a chord, the release key with Delete, a click and the release key's tap reach a
    // real VNC server's X display, and nothing stays down there once control is given back.
    void keysAndPointerReachAnXvnc()
    {
        test::XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        test::XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        core::VncDevice::Pace pace;
        pace.pacing = std::make_shared<core::SignInPacing>(64, std::function<qint64()>());
        core::VncDevice device({QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()), false, QByteArray()},
                               QString(), pace);
        std::unique_ptr<core::OwnLive> shared = device.makeLive();
        std::unique_ptr<core::Live> live = shared->openHandle({320, 30});
        Console console(window);
        console.control.follow(live.get(), QStringLiteral("pc/vnc"));
        QTRY_VERIFY_WITH_TIMEOUT(console.view.possible(), 20000);
        console.view.take();
        QTRY_VERIFY_WITH_TIMEOUT(console.view.on(), 20000);

        typist.tap(keyA);
        typist.chord({leftShift, keyB});
        typist.chord({rightControl, deleteKey});
        // Xvnc reaches an upper-case key symbol with a Caps Lock tap of its own: left out here.
        const auto typed = [&] { return recorder.keys().filter(QRegularExpression(QStringLiteral("^.(?!Caps_Lock)"))); };
        QTRY_COMPARE_WITH_TIMEOUT(typed().size(), 12, 10000);
        QCOMPARE(typed(), (QStringList{"+a", "-a", "+Shift_L", "+b", "-b", "-Shift_L", "+Control_L",
                                               "+Alt_L", "+Delete", "-Delete", "-Alt_L", "-Control_L"}));

        QTRY_VERIFY_WITH_TIMEOUT(console.view.pictureSize().width() == 320, 10000);
        console.view.pointerAt(100, 50, 320, 200);
        console.view.button(1, true);
        console.view.button(1, false);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.buttons().size(), 2, 10000);
        // 0 to 32767 across the picture, as the VNC driver scales it to 320 by 200 pixels.
        QCOMPARE(recorder.buttons(), (QStringList{"+1@99,49", "-1@99,49"}));

        // A key held while the window leaves the front is let go on the machine.
        typist.press(keyA);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.anyKeyDown(), 10000);
        console.control.setWindowInFront(false);
        QVERIFY(!console.view.on());
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.anyKeyDown(), 10000);
        typist.release(keyA);
        console.control.setWindowInFront(true);

        // The release key tapped alone gives control back; it never reaches the machine.
        QTRY_VERIFY_WITH_TIMEOUT(!console.view.busy(), 10000);
        console.view.take();
        QTRY_VERIFY_WITH_TIMEOUT(console.view.on(), 20000);
        const int before = int(recorder.keys().size());
        typist.tap(rightControl);
        QTRY_VERIFY(!console.view.on());
        typist.tap(keyB);
        QTest::qWait(200);
        QCOMPARE(int(recorder.keys().size()), before);
        QVERIFY(!recorder.anyKeyDown());
    }

    // The same road into a PiKVM: its HID line records the keys, in order, and the key still
    // held when control ends is let go.
    void keysReachAPiKvm()
    {
        test::KvmdLiveRig rig;
        QVERIFY2(rig.start(core::KvmdLive::Paces{}, {{"janus", "refuse"}}), qPrintable(rig.trouble()));
        std::unique_ptr<core::Live> live = rig.live().openHandle({1920, 30});
        QTRY_VERIFY_WITH_TIMEOUT(live->isOpen(), 20000);

        Console console(window);
        console.control.follow(live.get(), QStringLiteral("pc/pikvm"));
        QTRY_VERIFY_WITH_TIMEOUT(console.view.possible(), 20000);
        console.view.take();
        QTRY_VERIFY_WITH_TIMEOUT(console.view.on(), 20000);

        typist.chord({leftShift, keyA});
        typist.press(keyB);
        QTRY_COMPARE_WITH_TIMEOUT(rig.fake.keyboardSeen().size(), 5, 10000);
        console.view.giveBack();
        QTRY_VERIFY_WITH_TIMEOUT(rig.fake.keyboardSeen().contains(QStringLiteral("-KeyB")), 10000);
        typist.release(keyB);
        QCOMPARE(rig.fake.keyboardSeen().mid(0, 4),
                 (QStringList{"+ShiftLeft", "+KeyA", "-KeyA", "-ShiftLeft"}));
        QCOMPARE(rig.fake.keyboardSeen().at(4), QStringLiteral("+KeyB"));
    }

private:
    test::KeyedWindow window;
    XTypist typist;
};

QTEST_MAIN(ControlMachinesTest)
#include "tst_control_machines.moc"
