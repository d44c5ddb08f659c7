// test-needs: keyring
// A Redfish card on the wall of this PC, against the fake controller: the card shows its
// server's state, its record learns the server's identity and place, whether written by
// another run, kept in an older form or added through the add box, and a start into BIOS
// setup from the card reaches the server, the card warning while its override may be set.
#include "support/local_wall_rig.h"
#include "support/one_answer.h"
#include "support/redfish_fake.h"
#include "support/settings_fixture.h"

#include "core/actions/action.h"
#include "core/localwall/kvm_adding.h"
#include "core/localwall/local_wall.h"
#include "core/records/setup_overrides.h"
#include "core/rules/redfish_paths.h"
#include "core/store/settings.h"
#include "core/wall/own_device.h"

#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>

using zorv::core::Action;
using zorv::core::Done;
using zorv::core::KvmAdding;
using zorv::core::OwnKvm;
using zorv::core::SetupOverrides;
using zorv::core::Settings;
using zorv::core::Status;
using zorv::test::WallRig;

namespace zorv::core {

// The tests' look inside the wall.
struct LocalWallProbe {
    static Schedule& lookSchedule(LocalWall& wall) { return wall.lookSchedule(); }
    static OwnDevice* driverOf(const LocalWall& wall, const QString& id)
    {
        const LocalWall::Held* held = wall.heldOf(id);
        return held ? held->driver : nullptr;
    }
};

} // namespace zorv::core

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");

// The identity a card keeps for server `number` of the fake, under its controller.
QString cardOfServer(int number)
{
    const auto numberOf = [](const QString& uuid) { return zorv::core::redfish::numberOf(QJsonValue(uuid)); };
    return u"server:" + numberOf(QStringLiteral("4c4c4544-0042-3010-8000-00000000000%1").arg(number))
        + numberOf(controllerUuid);
}

// A card of the fake controller, pinned to its certificate, for the user "admin".
OwnKvm cardOf(const zorv::test::TestPeer& peer, const QString& id)
{
    OwnKvm record = fixture::kvm(id, QStringLiteral("redfish"), peer.url(QStringLiteral("https")).toString());
    record.user = QStringLiteral("admin");
    record.known_by_certificate = true;
    record.certificate = zorv::test::certificatePin(QStringLiteral("self-plain"));
    return record;
}

// Waits until the record in the settings file keeps the server as the driver told it.
bool keptAs(const WallRig& rig, const QString& machine, const QString& place, bool several)
{
    return QTest::qWaitFor([&] {
        const OwnKvm kept = Settings(rig.path()).values().kvms.value(0);
        return kept.machine == machine && kept.server_place.place == place && kept.server_place.among_several == several;
    }, 20000);
}

} // namespace

class TestRedfishOnTheWall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theCardShowsItsServer()
    {
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid, {QStringLiteral("--systems"), QStringLiteral("2")}),
                 qPrintable(peer.trouble()));
        WallRig rig;
        rig.paces.redfish.pacing = rig.paces.kvmd.pacing;
        const OwnKvm record = cardOf(peer, QStringLiteral("0000000a"));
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
        QVERIFY(keptAs(rig, cardOfServer(1), QStringLiteral("/redfish/v1/Systems/1"), true));
    }

    // The card's looks come at its driver's paces on the wall's clock, with no status question
    // in between: 10 s after the last look ended, and 4 s after a failed one while the last
    // good status stands in for the failure.
    void theLooksComeAtTheirPaces()
    {
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid), qPrintable(peer.trouble()));
        WallRig rig;
        rig.paces.redfish.pacing = rig.paces.kvmd.pacing;
        rig.paces.redfish.clock = [&rig] { return rig.clock; };
        const OwnKvm record = cardOf(peer, QStringLiteral("0000000b"));
        QVERIFY(rig.write({record}));
        QVERIFY(rig.keepPassword(record, QStringLiteral("test")));
        zorv::core::LocalWall& wall = rig.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.statuses().value(record.id).state == u"online"; }, 30000));

        zorv::core::Schedule& schedule = zorv::core::LocalWallProbe::lookSchedule(wall);
        const zorv::core::OwnDevice* driver = zorv::core::LocalWallProbe::driverOf(wall, record.id);
        QVERIFY(driver);
        QSignalSpy looking(&wall, &zorv::core::LocalWall::looking);
        QSignalSpy looked(driver, &zorv::core::OwnDevice::looked);
        // Whether a look begins when the clock reaches that time.
        const auto begins = [&](qint64 time) {
            rig.clock = time;
            looking.clear();
            looked.clear();
            schedule.runDue();
            return looking.size() == 1;
        };
        const auto reads = [&] { return zorv::test::seenByRedfish(peer).count(QStringLiteral("GET /redfish/v1/Systems/1")); };

        // The look that showed it ended now: the next one is due once 10 s have passed.
        const qint64 first = rig.clock;
        QVERIFY(!begins(first + 10000));
        qsizetype before = reads();
        QVERIFY(begins(first + 10001));
        QVERIFY(looked.wait(20000));
        QCOMPARE(reads(), before + 1);
        const qint64 second = rig.clock;
        QVERIFY(!begins(second + 10000));
        QVERIFY(begins(second + 10001));
        QVERIFY(looked.wait(20000));

        // The server stops answering: the good status stands in, and the looks come at 4 s.
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/drop/redfish/v1/Systems/1"));
        const qint64 third = rig.clock + 10001;
        before = reads();
        QVERIFY(begins(third));
        QVERIFY(looked.wait(20000));
        QVERIFY(reads() > before);
        QCOMPARE(driver->status().state, QStringLiteral("online"));
        QVERIFY(!begins(third + 4000));
        QVERIFY(begins(third + 4001));
        QVERIFY(looked.wait(20000));
        QCOMPARE(driver->status().state, QStringLiteral("online"));
    }

    // A controller added through the add box is signed in to by its driver, which keeps the
    // server it found and checks against it from then on: the card shows that server.
    void aControllerAddedShowsItsServer_data()
    {
        QTest::addColumn<int>("systems");
        QTest::addColumn<QStringList>("mode");
        QTest::newRow("one computer") << 1 << QStringList();
        QTest::newRow("two computers") << 2 << QStringList();
        QTest::newRow("HTTP/1.0, every answer closes") << 1 << QStringList{QStringLiteral("--closes")};
        QTest::newRow("sessions answered 204") << 1 << QStringList{QStringLiteral("--sessions-answer"), QStringLiteral("204")};
    }
    void aControllerAddedShowsItsServer()
    {
        QFETCH(int, systems);
        QFETCH(QStringList, mode);
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid,
                                          QStringList{QStringLiteral("--systems"), QString::number(systems)} + mode),
                 qPrintable(peer.trouble()));
        WallRig rig;
        rig.paces.redfish.pacing = rig.paces.kvmd.pacing;
        QVERIFY(rig.write({}));
        rig.open();
        KvmAdding::Paces paces;
        paces.drivers = rig.paces;
        KvmAdding adding(*rig.wall, paces);
        KvmAdding::Typed typed;
        typed.address = peer.url(QStringLiteral("https")).toString();
        typed.user = QStringLiteral("admin");
        typed.password = QStringLiteral("test");
        const auto added = zorv::test::answerTo<KvmAdding::Added>([&](auto done) { adding.add(typed, std::move(done)); });
        QVERIFY2(added.ok(), qPrintable(added.ok() ? QString() : added.error().messageText()));
        QCOMPARE(added.value().model, QStringLiteral("Rack Server R1"));

        const Status shown = rig.settled(added.value().id);
        QVERIFY2(shown.state == u"online", qPrintable(shown.state + u": " + shown.error.message));
        QCOMPARE(shown.about.model, QStringLiteral("Rack Server R1"));
        QVERIFY(shown.server);
        QVERIFY(keptAs(rig, cardOfServer(1), QStringLiteral("/redfish/v1/Systems/1"), systems > 1));
    }

    // A card kept with its server's identity in the older form ("redfish:" and the digits of
    // its UUID) is not lost: it finds that server among several and keeps it in today's form;
    // one whose digits name no server learns the server that answers.
    void aCardKeptInTheOlderForm_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("server");
        QTest::newRow("the second of two") << "redfish:4c4c4544004230108000000000000002" << 2;
        QTest::newRow("digits of no server") << "redfish:00000000000000000000000000000000" << 1;
    }
    void aCardKeptInTheOlderForm()
    {
        QFETCH(QString, machine);
        QFETCH(int, server);
        zorv::test::TestPeer peer;
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid, {QStringLiteral("--systems"), QStringLiteral("2")}),
                 qPrintable(peer.trouble()));
        WallRig rig;
        rig.paces.redfish.pacing = rig.paces.kvmd.pacing;
        OwnKvm record = cardOf(peer, QStringLiteral("0000000c"));
        record.machine = machine;
        record.server_place = zorv::core::ServerPlace{QStringLiteral("/redfish/v1/Systems/%1").arg(server), true};
        QVERIFY(rig.openOnline(record));
        QCOMPARE(rig.settled(record.id).about.model, QStringLiteral("Rack Server R%1").arg(server));
        QVERIFY(keptAs(rig, cardOfServer(server), QStringLiteral("/redfish/v1/Systems/%1").arg(server), true));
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
