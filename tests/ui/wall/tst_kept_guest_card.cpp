// A Proxmox guest's card and the wall's counts over its driver, on the fake Proxmox VE host, the
// driver's clock in the test's hand: a stopped guest whose host answers its every status with
// another guest's is shown as it was last seen, saying so with its age, for a minute only; after
// that it is neither said to be on nor counted Online.
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/support/proxmox_fake.h"
#include "ui/wall/wall_card.h"
#include "ui/wall/wall_model.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::ProxmoxFake;

class TestKeptGuestCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStoppedGuestAnsweredAsAnotherIsNotOnlineAfterAMinute()
    {
        ProxmoxFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        qint64 at = 5000;
        core::ProxmoxPace paces;
        paces.pacing = std::make_shared<core::SignInPacing>(8192, std::function<qint64()>());
        paces.guestPlaces = std::make_shared<core::proxmox::GuestPlaces>();
        paces.clock = [&at] { return at; };
        const core::ProxmoxDevice::Guest guest{fake.url(), QStringLiteral("pve1"), 100, ProxmoxFake::tokenId(),
                                               true, fake.pin(), {}, {}};
        QString secret = ProxmoxFake::secret();
        core::ProxmoxDevice device(guest, secret, paces);

        core::Machine machine;
        machine.id = QStringLiteral("m100");
        machine.name = QStringLiteral("web");
        machine.host = fake.url().authority();
        machine.kind = QStringLiteral("proxmox");
        machine.in_the_clear = false;
        WallModel wall;
        // The card as the wall shows it after a look, and the wall's counts with it.
        const auto lookedAt = [&] {
            QSignalSpy looked(&device, &core::OwnDevice::looked);
            device.look();
            if (!looked.wait(30000))
                qFatal("no look ended");
            const core::Status status = device.status();
            wall.setRows({machineCard(machine, &status, 0, false, {})});
            return wall.rows().constFirst();
        };

        const WallCard running = lookedAt();
        QCOMPARE(running.label, QStringLiteral("Online"));
        QCOMPARE(running.text, QString());
        QCOMPARE(running.server.value(QStringLiteral("power")), QVariant(QStringLiteral("on")));
        QCOMPARE(wall.online(), 1);

        QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 100}, {"status", "stopped"}}));
        QVERIFY(fake.tell(QStringLiteral("crossed"), {{"vmid", 100}, {"with", 102}}));
        const QString refused = QStringLiteral("Proxmox was asked to look at this guest and answered about another "
                                               "guest; its answer was not taken");
        at += 45000;
        // Within the minute: the guest as last read, and the card says so with its age.
        const WallCard kept = lookedAt();
        QCOMPARE(kept.status, QStringLiteral("online"));
        QCOMPARE(kept.text, refused + u". The guest is shown as it was last seen. \u00B7 last seen 45 s ago");
        QCOMPARE(wall.online(), 1);

        // A minute on: the refused answers' problem, in Attention, never on nor Online.
        at += 15000;
        const WallCard after = lookedAt();
        QCOMPARE(after.status, QStringLiteral("error"));
        QCOMPARE(after.label, QStringLiteral("Problem"));
        QCOMPARE(after.title, QStringLiteral("Problem"));
        QCOMPARE(after.text, refused);
        QVERIFY(after.server.isEmpty());
        QCOMPARE(stateClass(after), QStringLiteral("attention"));
        QCOMPARE(wall.online(), 0);
        QCOMPARE(wall.attention(), 1);

        // Its own answer again: off, as it is.
        QVERIFY(fake.tell(QStringLiteral("crossed"), {{"vmid", 100}, {"with", QJsonValue()}}));
        const WallCard off = lookedAt();
        QCOMPARE(off.label, QStringLiteral("Powered off"));
        QVERIFY(off.poweredOff);
        QCOMPARE(wall.online(), 0);
    }
};

QTEST_MAIN(TestKeptGuestCard)
#include "tst_kept_guest_card.moc"
