// test-needs: keyring
// A Redfish card on the wall of this PC, against the fake controller: the card shows its
// server's state, its record learns the server's identity and place, and a start into BIOS
// setup from the card reaches the server, the card warning while its override may be set.
#include "support/local_wall_rig.h"
#include "support/one_answer.h"
#include "support/redfish_fake.h"
#include "support/settings_fixture.h"

#include "core/actions/action.h"
#include "core/localwall/local_wall.h"
#include "core/records/setup_overrides.h"
#include "core/rules/redfish_paths.h"
#include "core/store/settings.h"

#include <QJsonValue>
#include <QTest>

using zorv::core::Action;
using zorv::core::Done;
using zorv::core::OwnKvm;
using zorv::core::SetupOverrides;
using zorv::core::Settings;
using zorv::core::Status;
using zorv::test::WallRig;

class TestRedfishOnTheWall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCardShowsItsServer()
    {
        const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid, {QStringLiteral("--systems"), QStringLiteral("2")}),
                 qPrintable(peer.trouble()));
        WallRig rig;
        rig.paces.redfish.pacing = rig.paces.kvmd.pacing;
        OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("redfish"),
                                     peer.url(QStringLiteral("https")).toString());
        record.user = QStringLiteral("admin");
        record.known_by_certificate = true;
        record.certificate = zorv::test::certificatePin(QStringLiteral("self-plain"));
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        rig.open();
        const Status shown = rig.settled(record.id);
        QCOMPARE(shown.state, QStringLiteral("online"));
        QCOMPARE(shown.about.model, QStringLiteral("Rack Server R1"));
        QVERIFY(shown.server);
        QCOMPARE(shown.server->processors, 2);
        // Its screen may be looked at until its controller says it has no console.
        QVERIFY(shown.screen);

        // The first computer of two, taken by its number from now on.
        const QString machine = u"server:" + zorv::core::redfish::numberOf(QJsonValue(QStringLiteral("4c4c4544-0042-3010-8000-000000000001")))
            + zorv::core::redfish::numberOf(QJsonValue(controllerUuid));
        QVERIFY(QTest::qWaitFor([&] {
            const OwnKvm kept = Settings(rig.path()).values().kvms.value(0);
            return kept.machine == machine && kept.server_place.place == u"/redfish/v1/Systems/1"
                && kept.server_place.among_several;
        }, 20000));
    }

    // The card offers the start into BIOS setup; one that went well leaves the card as it was,
    // one whose answer was lost leaves it warning that the controller may have queued it.
    void theCardStartsItsServerIntoSetup()
    {
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startRedfish(peer, QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01")),
                 qPrintable(peer.trouble()));
        WallRig rig;
        rig.paces.redfish.pacing = rig.paces.kvmd.pacing;
        rig.paces.redfish.setupOverrides = std::make_shared<SetupOverrides>(QString(), nullptr, nullptr, 1, 0);
        rig.paces.redfish.pressFollowTime = 1500;
        rig.paces.redfish.pressFollowPace = 200;
        OwnKvm record = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("redfish"),
                                     peer.url(QStringLiteral("https")).toString());
        record.known_by_certificate = true;
        record.certificate = zorv::test::certificatePin(QStringLiteral("self-plain"));
        QVERIFY(rig.openOnline(record));
        QVERIFY(rig.settled(record.id).can.value_or(QStringList()).contains(QStringLiteral("bios_setup")));
        const auto start = [&] {
            return zorv::test::answerTo<Done>([&](auto answer) {
                rig.wall->act(record.id, Action(QStringLiteral("bios_setup")), std::move(answer));
            });
        };
        QVERIFY(start().ok());
        QCOMPARE(zorv::test::sentToRedfish(peer).size(), 2); // the override, the restart
        QCOMPARE(rig.statuses().value(record.id).server.value_or(zorv::core::ServerFacts{}).setup_note, QString());

        zorv::test::pokeRedfish(peer, QStringLiteral("/control/boot/silent"));
        const zorv::base::Result<Done> lost = start();
        QVERIFY(!lost.ok());
        QVERIFY2(lost.error().messageText().contains(u"may have queued it"), qPrintable(lost.error().messageText()));
        QCOMPARE(rig.statuses().value(record.id).server.value_or(zorv::core::ServerFacts{}).setup_note,
                 SetupOverrides::cardWarning(true));
    }
};

QTEST_GUILESS_MAIN(TestRedfishOnTheWall)
#include "tst_redfish_on_the_wall.moc"
