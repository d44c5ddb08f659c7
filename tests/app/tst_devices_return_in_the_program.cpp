// test-needs: keyring display
// test-links: x11
// Devices that go away and come back under a live wall, in the real program: the binary in a
// throwaway profile whose wall holds a PiKVM (the fake kvmd), a JetKVM (the fake JetKVM), a
// plain VNC server (a real Xvnc), a second JetKVM whose saved password is wrong, a Redfish
// controller (the fake controller) and a Proxmox VE guest (the fake host). Each device but the refusing JetKVM is ended as a switched-off device ends and
// started again on its port with nothing of its sessions left, as a restarted one; the cards
// are read as a screen reader reads them (their words) and looked at on the screen (their
// pictures).
#include "core/support/jetkvm_rig.h"
#include "core/support/kvmd_fake.h"
#include "core/support/proxmox_fake.h"
#include "core/support/redfish_fake.h"
#include "core/support/xvnc_peer.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_colours.h"
#include "support/screen_reader.h"

#include <QRegularExpression>
#include <QTest>

using namespace zorv;
using namespace person;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c76");
const QColor vncColour{200, 90, 30};

} // namespace

class DevicesReturnInTheProgramTest : public QObject {
    Q_OBJECT

    test::KvmdFake kvmd;
    test::JetKvmRig jetKvm;
    test::JetKvmRig refusingJetKvm;
    test::XvncPeer xvnc;
    test::TestPeer controller;
    test::ProxmoxFake proxmox;

    void paintXvnc()
    {
        xvnc.fill(std::uint8_t(vncColour.red()), std::uint8_t(vncColour.green()), std::uint8_t(vncColour.blue()));
    }

    // Whether each card shows its machine's picture and says nothing more than that it is live.
    bool allLive(ScreenReader& reader, qint64 pid, QString& seen)
    {
        seen.clear();
        bool live = true;
        for (const QString& name : {QStringLiteral("Pi"), QStringLiteral("Jet"), QStringLiteral("Desk")}) {
            const std::optional<ScreenReader::Item> card = cardNamed(reader, pid, name);
            const QImage picture = card ? screen::at(screen::middleOf(card->place)) : QImage();
            const bool shows = name == u"Desk" ? screen::shareOf(picture, vncColour) > 0.5 : screen::showsTestBars(picture);
            const bool quiet = card && card->description.isEmpty();
            live = live && shows && quiet;
            seen += QStringLiteral("%1: \"%2\"%3; ").arg(name, card ? card->description : QStringLiteral("no card"),
                                                        shows ? QString() : QStringLiteral(", no picture"));
        }
        return live;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY2(jetKvm.start(QStringLiteral("self-plain")), qPrintable(jetKvm.trouble()));
        QVERIFY2(refusingJetKvm.start(QStringLiteral("self-plain"), {QStringLiteral("--device-id"),
                                                                     QStringLiteral("jetkvm-refuses00")}),
                 qPrintable(refusingJetKvm.trouble()));
        QVERIFY2(xvnc.start(640, 480, 24), qPrintable(xvnc.trouble()));
        paintXvnc();
        QVERIFY2(test::startRedfish(controller, controllerUuid), qPrintable(controller.trouble()));
        QVERIFY2(proxmox.start(), qPrintable(proxmox.trouble()));
    }

    void everyCardSaysWhatBecameOfItsDeviceAndReturns()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(QStringLiteral("a long app password")));
        QList<core::OwnKvm> wall{
            ProgramRig::device(QStringLiteral("0000d001"), QStringLiteral("Server"), QStringLiteral("redfish"),
                   controller.url(QStringLiteral("https")), test::certificatePin(QStringLiteral("self-plain"))),
            ProgramRig::device(QStringLiteral("0000d002"), QStringLiteral("Refusing"), QStringLiteral("jetkvm"),
                   refusingJetKvm.address(), refusingJetKvm.pin()),
            ProgramRig::device(QStringLiteral("0000d003"), QStringLiteral("Pi"), QStringLiteral("kvmd"), kvmd.url()),
            ProgramRig::device(QStringLiteral("0000d004"), QStringLiteral("Jet"), QStringLiteral("jetkvm"), jetKvm.address(),
                   jetKvm.pin()),
            ProgramRig::device(QStringLiteral("0000d005"), QStringLiteral("Desk"), QStringLiteral("vnc"),
                   QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()))),
            ProgramRig::device(QStringLiteral("0000d006"), QStringLiteral("Guest"), QStringLiteral("proxmox"), proxmox.url(),
                   proxmox.pin()),
        };
        wall.last().user = test::ProxmoxFake::tokenId();
        wall.last().node = QStringLiteral("pve1");
        wall.last().vmid = 100;
        rig.change([&](core::SettingsValues& values) { values.kvms = wall; });
        for (const core::OwnKvm& kvm : wall) {
            if (kvm.kind != u"vnc")
                QVERIFY(ProgramRig::holdPassword(kvm, kvm.name == u"Refusing" ? QStringLiteral("not its password")
                                                      : kvm.kind == u"proxmox"  ? test::ProxmoxFake::secret()
                                                                                : QStringLiteral("test")));
        }
        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        const auto words = [&](const QString& name) { return cardWords(reader, pid, name); };

        // The JetKVM that refused the password says so beside the controller's card.
        QVERIFY2(waitUntil([&] {
            return words(QStringLiteral("Refusing"))
                   == QStringLiteral("Login failed \u00B7 Login rejected - check the password \u00B7 Update login");
        }, 15000), qPrintable(words(QStringLiteral("Refusing"))));

        QString seen;
        QVERIFY2(waitUntil([&] { return allLive(reader, pid, seen); }, 20000), qPrintable(seen));

        // The controller's card shows its server's readout (this controller has no console).
        const QRegularExpression readout(QStringLiteral("^Its screen is not shown: "));
        QVERIFY2(waitUntil([&] { return readout.match(words(QStringLiteral("Server"))).hasMatch(); }, 20000),
                 qPrintable(words(QStringLiteral("Server"))));

        // The guest's host answers: its card shows the guest's readout (its console is none).
        const QRegularExpression settled(QStringLiteral("^(Connecting|Offline)"));
        QVERIFY2(waitUntil([&] { return !settled.match(words(QStringLiteral("Guest"))).hasMatch(); }, 20000),
                 qPrintable(words(QStringLiteral("Guest"))));
        const QString guestWords = words(QStringLiteral("Guest"));

        // Every device goes away at once: each card says it is offline, each with the time since
        // its device last answered; the controller's card still shows what its last good look
        // saw (a good look stands in for failed ones for 45 s).
        kvmd.drop();
        jetKvm.drop();
        xvnc.drop();
        controller.drop();
        proxmox.drop();
        for (const QString& name : {QStringLiteral("Pi"), QStringLiteral("Jet"), QStringLiteral("Desk"), QStringLiteral("Guest")})
            QVERIFY2(waitUntil([&] { return words(name).startsWith(QStringLiteral("Offline")); }, 16000),
                     qPrintable(name + u": " + words(name)));
        QVERIFY2(readout.match(words(QStringLiteral("Server"))).hasMatch(), qPrintable(words(QStringLiteral("Server"))));

        // Back with nobody on them: every card is live again, its picture on it.
        QVERIFY2(kvmd.comeBack(), qPrintable(kvmd.trouble()));
        QVERIFY2(jetKvm.comeBack(), qPrintable(jetKvm.trouble()));
        QVERIFY2(xvnc.comeBack(), qPrintable(xvnc.trouble()));
        QVERIFY2(controller.comeBack(), qPrintable(controller.trouble()));
        QVERIFY2(proxmox.comeBack(), qPrintable(proxmox.trouble()));
        paintXvnc();
        QVERIFY2(waitUntil([&] { return allLive(reader, pid, seen); }, 25000), qPrintable(seen));
        QVERIFY2(waitUntil([&] { return readout.match(words(QStringLiteral("Server"))).hasMatch(); }, 15000),
                 qPrintable(words(QStringLiteral("Server"))));

        QVERIFY2(waitUntil([&] { return words(QStringLiteral("Guest")) == guestWords; }, 15000),
                 qPrintable(words(QStringLiteral("Guest"))));

        QCOMPARE(ProgramRig::quit(*program, *window), 0);
    }
};

QTEST_MAIN(DevicesReturnInTheProgramTest)
#include "tst_devices_return_in_the_program.moc"
