// test-links: x11
// A Proxmox guest's console through its driver against the fake host answering as each release
// whose "vncproxy" hands out the console's password in its own way, in front of a real Xvnc: a
// host that makes a password only when asked, one that always makes one and puts it before the
// ticket, and one that does not know the asking and refuses it by name. Each console lets the
// driver in and shows the guest's screen.
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/wall/live.h"
#include "support/proxmox_fake.h"
#include "support/xvnc_peer.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

class TestProxmoxConsoleReleases : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theConsoleOpens_data();
    void theConsoleOpens();

private:
    std::unique_ptr<ProxmoxDevice> device(ProxmoxFake& host);

    test::XvncPeer xvnc;
    std::map<QString, ProxmoxFake> hosts;
    ProxmoxPace paces;
};

void TestProxmoxConsoleReleases::initTestCase()
{
    QVERIFY2(xvnc.start(320, 200, 24, QStringLiteral("rl-pass3")), qPrintable(xvnc.trouble()));
    for (const QString release : {u"6.2-4"_qs, u"8.2.4"_qs, u"9.1.9"_qs}) {
        ProxmoxFake& host = hosts[release];
        host.answerAs(release);
        QVERIFY2(host.startWithConsole(xvnc.port(), QStringLiteral("rl-pass3")), qPrintable(host.trouble()));
    }
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
}

std::unique_ptr<ProxmoxDevice> TestProxmoxConsoleReleases::device(ProxmoxFake& host)
{
    ProxmoxDevice::Guest guest;
    guest.address = host.url();
    guest.node = QStringLiteral("pve1");
    guest.vmid = 100;
    guest.tokenId = ProxmoxFake::tokenId();
    guest.knownByCertificate = true;
    guest.certificate = host.pin();
    QString secret = ProxmoxFake::secret();
    return std::make_unique<ProxmoxDevice>(guest, secret, paces);
}

void TestProxmoxConsoleReleases::theConsoleOpens_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("tickets"); // how many times "vncproxy" was asked for the one console

    QTest::newRow("before qemu-server 9.1.7: a password when asked") << "8.2.4" << 1;
    QTest::newRow("from qemu-server 9.1.7: a password always, before the ticket") << "9.1.9" << 1;
    QTest::newRow("before the password could be asked for: refused, asked again") << "6.2-4" << 2;
}

void TestProxmoxConsoleReleases::theConsoleOpens()
{
    QFETCH(QString, release);
    QFETCH(int, tickets);
    ProxmoxFake& host = hosts[release];
    const auto before = host.requestsSeen().size();
    const auto guest = device(host);
    QSignalSpy looked(guest.get(), &OwnDevice::looked);
    guest->look();
    QVERIFY(looked.wait(20000));
    QCOMPARE(guest->version(), release);
    QVERIFY(guest->status().screen);

    const std::unique_ptr<OwnLive> shared = guest->makeLive();
    const std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    QSignalSpy pictures(live.get(), &Live::pictureCame);
    QSignalSpy closed(live.get(), &Live::closed);
    QVERIFY2(pictures.wait(20000), qPrintable(closed.isEmpty() ? QStringLiteral("no picture")
                                                                : closed.first().at(1).toString()));
    QVERIFY(!guest->status().server || guest->status().server->no_screen.isEmpty());
    QCOMPARE(host.ask(QStringLiteral("consoles")).value("opened").toInt(), 1);
    QCOMPARE(host.ask(QStringLiteral("consoles")).value("refused").toInt(), 0);
    int asked = 0;
    for (const auto& [request, token] : host.requestsSeen().mid(before))
        asked += request == u"POST /api2/json/nodes/pve1/qemu/100/vncproxy";
    QCOMPARE(asked, tickets);
}

QTEST_MAIN(TestProxmoxConsoleReleases)
#include "tst_proxmox_console_releases.moc"
