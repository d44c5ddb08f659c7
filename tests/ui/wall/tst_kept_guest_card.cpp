// A Proxmox guest's card and the wall's counts over its driver, on the fake Proxmox VE host, the
// driver's clock in the test's hand: a stopped guest whose host answers its every status with
// another guest's is shown as it was last seen, saying so with its age, for a minute only; after
// that it is neither said to be on nor counted Online.
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/drivers/proxmox/proxmox_guest_status.h"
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

    // A guest whose looks the busy host never sent, as its driver shows it and its card says it:
    // kept as last read for a minute, saying so with its age; a minute on, its state not known
    // now is a problem in Attention, not a connection being made; never read yet, it is.
    void aGuestNotAskedForAMinuteIsAProblem_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("counted");
        const QString busy = QStringLiteral("The Proxmox host was still busy with this program's other requests: this "
                                            "guest was not asked");
        QTest::newRow("kept") << true << qint64(45000) << ""
                              << busy + u", and is shown as it was last seen. \u00B7 last seen 45 s ago" << "online";
        QTest::newRow("a minute on") << true << qint64(61000) << "Problem"
                                     << busy + u" for a minute or more: its state is not known now." << "attention";
        QTest::newRow("never read") << false << qint64(0) << "Connecting\u2026" << busy + u" yet." << "";
    }
    void aGuestNotAskedForAMinuteIsAProblem()
    {
        QFETCH(bool, read);
        QFETCH(qint64, age);
        core::proxmox::GuestState running;
        running.running = true;
        const std::optional<core::Status> last =
            read ? std::optional<core::Status>(core::proxmox::statusOf(running, 100, QStringLiteral("pve1"), {}))
                 : std::nullopt;
        const core::Status shown = core::proxmox::standingIn(
            base::Error("devozid:not_sent", "The device was still busy with this program's other requests when this "
                                            "one's time was up. Nothing was sent."),
            last, age);
        core::Machine machine;
        machine.id = QStringLiteral("m100");
        machine.name = QStringLiteral("web");
        machine.kind = QStringLiteral("proxmox");
        machine.in_the_clear = false;
        WallModel wall;
        wall.setRows({machineCard(machine, &shown, 0, false, {})});
        const WallCard card = wall.rows().constFirst();
        QTEST(card.title, "title");
        QTEST(card.text, "text");
        QTEST(stateClass(card), "counted");
        QCOMPARE(wall.online(), read && age < 60000 ? 1 : 0);
        QCOMPARE(wall.attention(), read && age >= 60000 ? 1 : 0);
    }
};

QTEST_MAIN(TestKeptGuestCard)
#include "tst_kept_guest_card.moc"
