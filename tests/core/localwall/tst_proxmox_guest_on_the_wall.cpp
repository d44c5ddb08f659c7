// test-needs: keyring
// test-links: x11
// A Proxmox guest on the wall of this PC, against the fake Proxmox host whose consoles are a real
// Xvnc: its live picture, keyboard and mouse refused to a viewer while an image is being
// mounted, and the boot order from before kept with its record while the guest starts from it.
#include "core/actions/action.h"
#include "core/wall/live.h"
#include "support/local_wall_rig.h"
#include "support/proxmox_fake.h"
#include "support/settings_fixture.h"
#include "support/xvnc_peer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

class TestProxmoxGuestOnTheWall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(320, 200, 24, QStringLiteral("tk-pass3")), qPrintable(xvnc.trouble()));
        QVERIFY2(fake.startWithConsole(xvnc.port(), QStringLiteral("tk-pass3")), qPrintable(fake.trouble()));
    }

    void controlWaitsForTheMount()
    {
        test::WallRig rig;
        rig.paces.proxmox.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
        OwnKvm guest = fixture::kvm(QStringLiteral("0000000e"), QStringLiteral("proxmox"), fake.url().toString());
        guest.name = QStringLiteral("web");
        guest.user = ProxmoxFake::tokenId();
        guest.known_by_certificate = true;
        guest.certificate = fake.pin();
        guest.node = QStringLiteral("pve1");
        guest.vmid = 100;
        QVERIFY(rig.write({guest}));
        QVERIFY(rig.keepPassword(guest, ProxmoxFake::secret()));
        LocalWall& wall = rig.open();
        QCOMPARE(rig.settled(guest.id).state, QStringLiteral("online"));

        const auto opened = test::answerTo<std::unique_ptr<Live>>(
            [&](auto answer) { wall.openLive(guest.id, Live::Need{320, 30}, std::move(answer)); });
        QVERIFY(opened.ok());
        Live* live = opened.value().get();
        QVERIFY(QSignalSpy(live, &Live::pictureCame).wait(20000));

        const auto listed = test::answerTo<MediaList>([&](auto answer) { wall.askMedia(guest.id, std::move(answer)); });
        QVERIFY(listed.ok());
        std::optional<base::Result<MediaDone>> mounted;
        wall.mountMedia(guest.id,
                        MediaMount{QStringLiteral("local:iso/debian-12.7.0-amd64-netinst.iso"), QStringLiteral("web"),
                                   QStringLiteral("cd"), false, QStringLiteral("once"), true, listed.value().listed},
                        [&](base::Result<MediaDone> done) { mounted = std::move(done); });
        // While the guest is stopped and started from the image, nobody takes its keyboard and mouse.
        QSignalSpy control(live, &Live::controlChanged);
        live->askControl(true);
        QVERIFY(control.wait(10000));
        QCOMPARE(control.first().at(0).toBool(), false);
        QCOMPARE(control.first().at(2).toString(),
                 QStringLiteral("Something else is being done to \"web\" at this moment. Wait for it to finish."));
        // The order from before is kept with the record while the drive leads.
        QTRY_VERIFY_WITH_TIMEOUT(mounted || rig.settings->values().kvms.first().boot_order_was, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(mounted.has_value(), 60000);
        QVERIFY(mounted->ok());
        QVERIFY2(mounted->value().note.startsWith(u"It started from the image."), qPrintable(mounted->value().note));
        QCOMPARE(rig.settings->values().kvms.first().boot_order_was, std::nullopt);
        QVERIFY(fake.tell(QStringLiteral("reset"), {}));
    }

    // A press whose task never ends is answered with the driver's own sentence, which the wall
    // does not take for a press that got no answer at all.
    void aTaskThatNeverEndsIsToldInItsOwnWords()
    {
        test::WallRig rig;
        // The guest's clock runs 25 times as fast as the real one.
        QElapsedTimer realTime;
        realTime.start();
        rig.paces.proxmox.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
        rig.paces.proxmox.clock = [&realTime] { return realTime.elapsed() * 25; };
        rig.paces.proxmox.pollPace = 20;
        OwnKvm guest = fixture::kvm(QStringLiteral("0000000f"), QStringLiteral("proxmox"), fake.url().toString());
        guest.name = QStringLiteral("build");
        guest.user = ProxmoxFake::tokenId();
        guest.known_by_certificate = true;
        guest.certificate = fake.pin();
        guest.node = QStringLiteral("pve1");
        guest.vmid = 101;
        QVERIFY(rig.write({guest}));
        QVERIFY(rig.keepPassword(guest, ProxmoxFake::secret()));
        LocalWall& wall = rig.open();
        QCOMPARE(rig.settled(guest.id).state, QStringLiteral("no_signal"));
        QVERIFY(fake.tell(QStringLiteral("task"), {{"ms", -1}}));

        std::optional<base::Result<Done>> pressed;
        wall.act(guest.id, Action(u"power_on"_qs), [&](base::Result<Done> done) { pressed = std::move(done); });
        QVERIFY(QTest::qWaitFor([&] { return pressed.has_value(); }, 30000));
        QVERIFY(!pressed->ok());
        QVERIFY2(pressed->error().messageText().startsWith(u"Proxmox's task for the command is still running after "),
                 qPrintable(pressed->error().messageText()));
        QVERIFY(!wall.saysUnreachable(guest.id, pressed->error()));
        QVERIFY(fake.tell(QStringLiteral("reset"), {}));
    }

private:
    test::XvncPeer xvnc;
    ProxmoxFake fake;
};

QTEST_MAIN(TestProxmoxGuestOnTheWall)
#include "tst_proxmox_guest_on_the_wall.moc"
