// test-links: x11
// A Proxmox guest's driver with its console and virtual media, against the fake Proxmox host
// whose consoles are a real Xvnc: a look offers the screen, a live picture comes, typed keys reach
// the X server, and an image mounted with a start "once" starts the guest through the driver's
// own power press with the boot order kept, then put back.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/wall/live.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"
#include "support/x_key_recorder.h"
#include "support/xvnc_peer.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

class TestProxmoxDeviceScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lookedAtThenShownAndTyped();
    void startedOnceFromAnImage();
    void aConsoleThatRefusesIsOnTheCard();

private:
    std::unique_ptr<ProxmoxDevice> device(const QString& node, qint64 vmid);

    test::XvncPeer xvnc;
    ProxmoxFake fake;
    ProxmoxPace paces;
};

void TestProxmoxDeviceScreen::initTestCase()
{
    QVERIFY2(xvnc.start(320, 200, 24, QStringLiteral("tk-pass2")), qPrintable(xvnc.trouble()));
    QVERIFY2(fake.startWithConsole(xvnc.port(), QStringLiteral("tk-pass2")), qPrintable(fake.trouble()));
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    paces.pollPace = 200;
}

std::unique_ptr<ProxmoxDevice> TestProxmoxDeviceScreen::device(const QString& node, qint64 vmid)
{
    ProxmoxDevice::Guest guest;
    guest.address = fake.url();
    guest.node = node;
    guest.vmid = vmid;
    guest.tokenId = ProxmoxFake::tokenId();
    guest.knownByCertificate = true;
    guest.certificate = fake.pin();
    QString secret = ProxmoxFake::secret();
    return std::make_unique<ProxmoxDevice>(guest, secret, paces);
}

void TestProxmoxDeviceScreen::lookedAtThenShownAndTyped()
{
    test::XKeyRecorder recorder;
    QVERIFY(recorder.open(xvnc.display()));
    const auto guest = device(QStringLiteral("pve1"), 100);
    QVERIFY(!guest->status().screen);
    QSignalSpy looked(guest.get(), &OwnDevice::looked);
    guest->look();
    QVERIFY(looked.wait(20000));
    const Status seen = guest->status();
    QCOMPARE(seen.state, QStringLiteral("online"));
    QVERIFY(seen.screen);
    QVERIFY(seen.can && seen.can->contains(u"live"_qs) && seen.can->contains(u"keys"_qs));

    const std::unique_ptr<OwnLive> shared = guest->makeLive();
    const std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    QSignalSpy pictures(live.get(), &Live::pictureCame);
    QVERIFY(pictures.wait(20000));
    QTRY_COMPARE(guest->status().video.width, 320);

    const auto typed = test::oneAnswer<Done>([&](auto answer) { guest->act(Action::text(u"hi there"_qs, true), answer); },
                                             20000);
    QVERIFY(typed.ok());
    QTRY_COMPARE(recorder.text(), QStringLiteral("hi there\n"));
    const auto snapshot = test::oneAnswer<Snapshot>([&](auto answer) { guest->askSnapshot(640, answer); }, 20000);
    QVERIFY(snapshot.ok());
    QVERIFY(snapshot->picture.startsWith("ZRSC"));
}

void TestProxmoxDeviceScreen::startedOnceFromAnImage()
{
    const auto guest = device(QStringLiteral("pve1"), 101);
    QList<std::optional<BootOrderWas>> kept;
    guest->setBootOrderKeeper([&kept](const std::optional<BootOrderWas>& was) -> base::Result<void> {
        kept.append(was);
        return {};
    });
    QCOMPARE(guest->mediaWays()->where, QStringLiteral("proxmox"));
    const auto listed = test::oneAnswer<MediaList>([&](auto answer) { guest->askMedia(answer); }, 30000);
    QVERIFY(listed.ok());
    QVERIFY(!listed->images.isEmpty());
    MediaMount mount;
    mount.image = QStringLiteral("local:iso/debian-12.7.0-amd64-netinst.iso");
    mount.machine = QStringLiteral("build");
    mount.drive = QStringLiteral("cd");
    mount.boot = QStringLiteral("once");
    mount.restart = true;
    mount.listed = listed->listed;
    const auto done = test::oneAnswer<MediaDone>([&](auto answer) { guest->mountMedia(mount, answer); }, 55000);
    QVERIFY2(done.ok() && done->note.startsWith(u"It started from the image."),
             qPrintable(done.ok() ? done->note : test::failure(done.error())));
    QVERIFY(done->mounted && done->mounted->name == u"debian-12.7.0-amd64-netinst.iso");
    // The order from before was kept before the drive went first, and forgotten once put back.
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.first()->order, QStringLiteral("scsi0;ide2;net0"));
    QCOMPARE(kept.first()->written, QStringLiteral("ide2;scsi0;net0"));
    QCOMPARE(kept.last(), std::nullopt);
    QVERIFY(fake.requestsSeen().contains({"POST /api2/json/nodes/pve1/qemu/101/status/start", "good"}));
    QVERIFY(fake.tell("status", {{"vmid", 101}, {"status", "stopped"}}));
    QVERIFY(fake.tell("config", {{"vmid", 101}, {"set", QJsonObject{{"ide2", "none,media=cdrom"}}}}));
}

void TestProxmoxDeviceScreen::aConsoleThatRefusesIsOnTheCard()
{
    QVERIFY(fake.tell("console", {{"password", "not-it"}}));
    const auto guest = device(QStringLiteral("pve1"), 100);
    QSignalSpy looked(guest.get(), &OwnDevice::looked);
    guest->look();
    QVERIFY(looked.wait(20000));
    QVERIFY(guest->status().screen);
    const std::unique_ptr<OwnLive> shared = guest->makeLive();
    const std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    // The console does not let the program in: the card offers no screen and says why.
    QTRY_VERIFY_WITH_TIMEOUT(!guest->status().screen, 20000);
    QVERIFY(fake.tell("console", {{"password", QJsonValue::Null}}));
    const Status refused = guest->status();
    QVERIFY(refused.server);
    QVERIFY2(refused.server->no_screen.startsWith(u"The guest's console does not let Zorv in: "),
             qPrintable(refused.server->no_screen));
    QVERIFY(refused.can && !refused.can->contains(u"live"_qs));
}

QTEST_MAIN(TestProxmoxDeviceScreen)
#include "tst_proxmox_device_screen.moc"
