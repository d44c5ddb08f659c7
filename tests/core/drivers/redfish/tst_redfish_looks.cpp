// Looks at a Redfish server through the fake controller of tests/peers/bmc/redfish_peer.py:
// finding the card's computer among several, judging whether it is the card's, its card's
// question, the status made of its resources, temperatures and fans (both thermal layouts,
// and the fan walk within its time budget); and the pure readers behind them.
#include "core/actions/action.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/drivers/redfish/redfish_readers.h"
#include "core/rules/redfish_paths.h"
#include "core/secrets/sign_in_pacing.h"

#include "support/one_answer.h"
#include "support/redfish_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace base = zorv::base;
using zorv::core::RedfishDevice;
using zorv::core::RedfishPace;
using zorv::core::SignInPacing;
using zorv::core::Status;
using zorv::test::TestPeer;
using zorv::test::pokeRedfish;
using zorv::test::seenByRedfish;
namespace redfish = zorv::core::redfish;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");

QString numberOf(const QString& uuid)
{
    return redfish::numberOf(QJsonValue(uuid));
}

QString serverOf(int number)
{
    return u"server:" + numberOf(QStringLiteral("4c4c4544-0042-3010-8000-00000000000%1").arg(number));
}


} // namespace

class TestRedfishLooks : public QObject {
    Q_OBJECT

    TestPeer peer;
    RedfishPace pace;

    bool start(const QStringList& more = {})
    {
        peer.stop();
        const bool up = zorv::test::startRedfish(peer, controllerUuid, more);
        if (!up)
            qWarning() << peer.trouble();
        return up;
    }

    std::unique_ptr<RedfishDevice> device(const QString& machine = {}, const QString& place = {})
    {
        RedfishDevice::Where where{peer.url(QStringLiteral("https")), QStringLiteral("admin"), true,
                                   zorv::test::certificatePin(QStringLiteral("self-plain")), machine, place, false};
        return std::make_unique<RedfishDevice>(where, QStringLiteral("test"), pace);
    }

    // A device on the clock `now` that saw the controller online once, after which the
    // controller went away (killed, its port kept); nothing when it was not seen.
    std::unique_ptr<RedfishDevice> seenThenGone(qint64& now)
    {
        if (!start())
            return nullptr;
        pace.clock = [&now] { return now; };
        auto redfish = device();
        if (lookAt(*redfish).state != QLatin1String("online"))
            return nullptr;
        peer.drop();
        return redfish;
    }

    static Status lookAt(RedfishDevice& device)
    {
        QSignalSpy looked(&device, &RedfishDevice::looked);
        device.look();
        [&] { QVERIFY(looked.wait(60000)); }();
        return device.status();
    }

private Q_SLOTS:
    void init()
    {
        pace = RedfishPace();
        pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
    }
    void cleanup() { peer.stop(); }

    // A card without an identity: the look shows the server and the card learns its
    // server's and its controller's numbers and where it was found.
    void aLookShowsTheServer()
    {
        QVERIFY(start());
        auto redfish = device();
        QSignalSpy knownAs(redfish.get(), &RedfishDevice::knownAs);
        QSignalSpy foundAt(redfish.get(), &RedfishDevice::foundAt);
        const Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("online"));
        QCOMPARE(shown.error.code, QString());
        QVERIFY(!shown.picture);
        QCOMPARE(shown.atx.power, std::optional<bool>(true));
        QCOMPARE(shown.video.signal, std::optional<bool>(true));
        QCOMPARE(shown.about.model, QStringLiteral("Rack Server R1"));
        QCOMPARE(shown.about.version, QStringLiteral("2.14.1"));
        QCOMPARE(shown.health.temp, std::optional<double>(55));
        QVERIFY(shown.server);
        QCOMPARE(shown.server->health, QStringLiteral("OK"));
        QCOMPARE(shown.server->locator, std::optional<bool>(false));
        QCOMPARE(shown.server->fans, 2);
        QCOMPARE(shown.server->fans_turning, 1);
        QCOMPARE(shown.server->fans_failed, 1);
        QCOMPARE(shown.server->processor, QStringLiteral("Xeon Gold 6338"));
        QCOMPARE(shown.server->processors, 2);
        QCOMPARE(shown.server->memory_gib, std::optional<double>(256));
        // Whether the controller has a console of its own is not known yet: it may be looked at.
        QCOMPARE(shown.can, std::optional<QStringList>({"power", "reset", "power_state", "reboot", "locator", "bios_setup",
                                                        "screen", "live"}));
        QVERIFY(knownAs.wait(5000) || knownAs.size() == 1);
        QCOMPARE(knownAs.size(), 1);
        QCOMPARE(knownAs.at(0).at(0).toString(), QString());
        QCOMPARE(knownAs.at(0).at(1).toString(), serverOf(1) + numberOf(controllerUuid));
        QVERIFY(foundAt.size() == 1 || foundAt.wait(5000));
        QCOMPARE(foundAt.at(0).at(1).toString(), QStringLiteral("/redfish/v1/Systems/1"));
        QCOMPARE(foundAt.at(0).at(2).toBool(), false);

        // The next look reads the server and its sensors again, not the places.
        const qsizetype before = seenByRedfish(peer).size();
        QVERIFY(!redfish->lookDue());
        QCOMPARE(lookAt(*redfish).state, QStringLiteral("online"));
        const QStringList again = seenByRedfish(peer).mid(before);
        QCOMPARE(again, (QStringList{"GET /redfish/v1/Systems/1", "GET /redfish/v1/Chassis/1/Thermal"}));
    }

    // A server that is off, and one whose health is critical.
    void theServersStateIsShown()
    {
        QVERIFY(start());
        pokeRedfish(peer, QStringLiteral("/control/set/1/PowerState/\"Off\""));
        auto redfish = device();
        Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("no_signal"));
        QCOMPARE(shown.atx.power, std::optional<bool>(false));
        pokeRedfish(peer, QStringLiteral("/control/set/1/Status/{\"Health\":\"Critical\",\"HealthRollup\":\"\"}"));
        shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("error"));
        QCOMPARE(shown.error.code, QStringLiteral("health"));
        QCOMPARE(shown.error.message, QStringLiteral("The server reports a critical fault (Fan2)"));
        pokeRedfish(peer, QStringLiteral("/control/set/1/Status/{\"Health\":\"OK\"}"));
        shown = lookAt(*redfish);
        QCOMPARE(shown.error.message,
                 QStringLiteral("The server reported a critical fault (Fan2) a moment ago: it comes and goes"));
    }

    // Among several computers the card's is found by its number, read one after the other.
    void theCardsComputerIsFoundAmongSeveral()
    {
        QVERIFY(start({QStringLiteral("--systems"), QStringLiteral("3")}));
        auto redfish = device(serverOf(2));
        QSignalSpy foundAt(redfish.get(), &RedfishDevice::foundAt);
        const Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("online"));
        QCOMPARE(shown.about.model, QStringLiteral("Rack Server R2"));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/Systems/3")), 1);
        QVERIFY(foundAt.size() == 1 || foundAt.wait(5000));
        QCOMPARE(foundAt.at(0).at(1).toString(), QStringLiteral("/redfish/v1/Systems/2"));
        QCOMPARE(foundAt.at(0).at(2).toBool(), true);
    }

    // A paged list of computers is never one computer alone, and its further pages are not read.
    void aPagedListIsNotOneComputer()
    {
        QVERIFY(start({QStringLiteral("--systems"), QStringLiteral("3"), QStringLiteral("--page"), QStringLiteral("1")}));
        auto redfish = device(serverOf(3));
        const Status shown = lookAt(*redfish);
        // Only the first page's computer is read: it gives another number.
        QCOMPARE(shown.error.code, QStringLiteral("another_machine"));
        QVERIFY(!seenByRedfish(peer).contains(QStringLiteral("GET /redfish/v1/Systems/3")));
    }

    // What the card's judgement makes of the server that answers, by what the card keeps (its
    // server's number or the zero form, its controller's, the place) and what the server and
    // its controller say now: another server answering, two computers giving the card's number,
    // the card's question when its server gave no number when it was added, the refusals of a
    // server in doubt or without a kept place, and the acceptances (an empty message).
    void theCardIsJudged_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("pokes");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("another number") << QStringList() << QStringList() << serverOf(7) << QString()
                                        << "Another server answers at this address: it gives another number";
        QTest::newRow("two give its number")
            << QStringList{"--systems", "3"} << QStringList{"/control/system-uuid/3/4c4c4544-0042-3010-8000-000000000002"}
            << serverOf(2) << QString() << "The controller at this address lists more than one computer";
        QTest::newRow("no number now") << QStringList() << QStringList{"/control/system-uuid/1/none"} << serverOf(1)
                                       << QString() << "The server at this address does not say which it is (its UUID), and the server";
        QTest::newRow("a number now, the card asks")
            << QStringList() << QStringList() << u"server:" + QString(32, u'0') + numberOf(controllerUuid)
            << "/redfish/v1/Systems/1" << "The server at this address gives a number of its own now";
        const QString zeroForm = u"server:" + QString(32, u'0') + numberOf(controllerUuid);
        const QString numbered = serverOf(1) + numberOf(controllerUuid);
        const QString here = QStringLiteral("/redfish/v1/Systems/1");
        const QString elsewhere = QStringLiteral("/redfish/v1/Systems/7");
        const QStringList none{QStringLiteral("/control/system-uuid/1/none")};
        QTest::newRow("zero form, several listed") << QStringList{"--systems", "2"} << QStringList() << zeroForm << QString()
            << "The controller at this address lists several computers, and which of them this card was added for cannot be told";
        QTest::newRow("zero form, in doubt, a number now") << QStringList() << QStringList() << zeroForm << elsewhere
            << "The server at this address gives a number of its own (its UUID), which this card was not added with";
        QTest::newRow("zero form, in doubt, no number") << QStringList() << none << zeroForm << elsewhere
            << "The server at this address does not say which it is (its UUID), and its controller lists it at another place";
        QTest::newRow("zero form, no place kept") << QStringList() << none << zeroForm << QString()
            << "Zorv cannot tell whether the server at this address is this card's: the server gave no number of its own";
        QTest::newRow("zero form, no number at its place") << QStringList() << none << zeroForm << here << QString();
        QTest::newRow("numbered, no place kept") << QStringList() << none << numbered << QString()
            << "Zorv cannot tell whether the server at this address is this card's: it does not say which it is (its UUID), "
               "as a server that is off may not";
        QTest::newRow("numbered, in doubt, no number") << QStringList() << none << numbered << elsewhere
            << "The server at this address does not say which it is (its UUID), and its controller lists it at another place";
        QTest::newRow("numbered, no number at its place") << QStringList() << none << numbered << here << QString();
        QTest::newRow("numbered, its number") << QStringList() << QStringList() << numbered << here << QString();
    }
    void theCardIsJudged()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, pokes);
        QFETCH(QString, machine);
        QFETCH(QString, place);
        QFETCH(QString, message);
        QVERIFY(start(options));
        for (const QString& path : pokes)
            pokeRedfish(peer, path);
        auto redfish = device(machine, place);
        const Status shown = lookAt(*redfish);
        if (message.isEmpty()) {
            QVERIFY2(shown.state == u"online", qPrintable(shown.error.message));
            QVERIFY(!shown.asks_its_server);
            return;
        }
        QCOMPARE(shown.state, QStringLiteral("error"));
        QCOMPARE(shown.error.code, QStringLiteral("another_machine"));
        QVERIFY2(shown.error.message.startsWith(message), qPrintable(shown.error.message));
        if (shown.asks_its_server) {
            QCOMPARE(shown.asked_about, serverOf(1));
            QCOMPARE(shown.server_says, QStringLiteral("It says it is: Rack Server R1, serial number SN0001, named server-1."));
            QCOMPARE(shown.can, std::optional<QStringList>({"its_server", "not_its_server"}));
        }
        QCOMPARE(shown.asks_its_server, QTest::currentDataTag() == QLatin1String("a number now, the card asks"));
    }

    // A card that asked about nine servers in turn remembers the last eight: a late No about
    // the first is not taken, one about the second is.
    void aLateNoIsTakenForTheLastEightAsked()
    {
        QVERIFY(start());
        const QString zeroForm = u"server:" + QString(32, u'0') + numberOf(controllerUuid);
        auto redfish = device(zeroForm, QStringLiteral("/redfish/v1/Systems/1"));
        QStringList asked;
        for (int i = 1; i <= 9; ++i) {
            const QString uuid = QStringLiteral("4c4c4544-0042-3010-8000-0000000009%1").arg(i, 2, 10, QLatin1Char('0'));
            pokeRedfish(peer, u"/control/system-uuid/1/" + uuid);
            const Status shown = lookAt(*redfish);
            QVERIFY2(shown.asks_its_server, qPrintable(shown.error.message));
            QCOMPARE(shown.asked_about, u"server:" + numberOf(uuid));
            asked << shown.asked_about;
        }
        pokeRedfish(peer, QStringLiteral("/control/system-uuid/1/none"));
        QVERIFY(!lookAt(*redfish).asks_its_server);
        const auto no = [&](const QString& about) {
            zorv::core::Action answer;
            answer.kind = QStringLiteral("not_its_server");
            answer.typed = about;
            std::optional<base::Result<zorv::core::Done>> got;
            redfish->act(answer, [&](base::Result<zorv::core::Done> result) { got = std::move(result); });
            [&] { QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 60000)); }();
            return got && got->ok() ? u"done: " + got->value().note : got ? zorv::test::failure(got->error()) : QString();
        };
        QVERIFY(no(asked.first()).startsWith(u"invalid: This card did not ask about that server"));
        QCOMPARE(no(asked.at(1)), QStringLiteral("done: refused from now on"));
        const Status after = lookAt(*redfish);
        QCOMPARE(after.error.code, QStringLiteral("another_machine"));
        QVERIFY(after.error.message.startsWith(u"The server at this address does not say which it is (its UUID), and its controller lists it at another place"));
    }

    // The card's question answered: Yes takes the server's number, No refuses the server from
    // now on, and an answer about another server changes nothing.
    void theCardsQuestionIsAnswered_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("state"); // of the next look
        QTest::newRow("yes") << "its_server" << serverOf(1) << "done: known by its number from now on" << "online";
        QTest::newRow("no") << "not_its_server" << serverOf(1) << "done: refused from now on" << "error";
        QTest::newRow("yes about another") << "its_server" << serverOf(2)
            << "invalid: This card does not ask about that server just now: nothing was changed. Look at the card again."
            << "error";
    }
    void theCardsQuestionIsAnswered()
    {
        QFETCH(QString, word);
        QFETCH(QString, about);
        QFETCH(QString, outcome);
        QFETCH(QString, state);
        QVERIFY(start());
        const QString zeroForm = u"server:" + QString(32, u'0') + numberOf(controllerUuid);
        auto redfish = device(zeroForm, QStringLiteral("/redfish/v1/Systems/1"));
        QSignalSpy knownAs(redfish.get(), &RedfishDevice::knownAs);
        QVERIFY(lookAt(*redfish).asks_its_server);
        zorv::core::Action answer;
        answer.kind = word;
        answer.typed = about;
        std::optional<base::Result<zorv::core::Done>> got;
        redfish->act(answer, [&](base::Result<zorv::core::Done> result) { got = std::move(result); });
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 60000));
        QCOMPARE(got->ok() ? u"done: " + got->value().note : zorv::test::failure(got->error()), outcome);
        const Status next = lookAt(*redfish);
        QCOMPARE(next.state, state);
        if (word == u"its_server" && got->ok()) {
            QVERIFY(knownAs.size() == 1 || knownAs.wait(5000));
            QCOMPARE(knownAs.at(0).at(0).toString(), zeroForm);
            QCOMPARE(knownAs.at(0).at(1).toString(), serverOf(1) + numberOf(controllerUuid));
        }
    }

    // The newer layout: a ThermalMetrics resource and one resource per fan.
    void theThermalSubsystemIsRead()
    {
        QVERIFY(start({QStringLiteral("--thermal-subsystem")}));
        auto redfish = device();
        const Status shown = lookAt(*redfish);
        QCOMPARE(shown.health.temp, std::optional<double>(48));
        QCOMPARE(shown.server->fans, 3);
        QCOMPARE(shown.server->fans_turning, 3);
        QCOMPARE(shown.server->fans_failed, 0);
    }

    // Fans read one at a time within the walk's time: the next look reads first those it
    // did not reach, and keeps the readings of the others.
    void theFanWalkKeepsItsBudget()
    {
        QVERIFY(start({QStringLiteral("--thermal-subsystem"), QStringLiteral("--fans"), QStringLiteral("6")}));
        auto redfish = device();
        QCOMPARE(lookAt(*redfish).state, QStringLiteral("online")); // the places, without waiting fans
        pokeRedfish(peer, QStringLiteral("/control/fan-wait/0.4"));
        pace.fanWalkTime = 1000;
        auto walked = device();
        QCOMPARE(lookAt(*walked).state, QStringLiteral("online"));
        const auto fanReads = [this](qsizetype from) {
            QStringList fans;
            for (const QString& line : seenByRedfish(peer).mid(from)) {
                if (line.contains(u"/ThermalSubsystem/Fans/"))
                    fans << line.section(u'/', -1);
            }
            return fans;
        };
        const qsizetype before = seenByRedfish(peer).size();
        const int firstCount = walked->status().server->fans;
        QVERIFY2(firstCount >= 1 && firstCount < 6, qPrintable(QString::number(firstCount)));
        const int secondCount = lookAt(*walked).server->fans;
        const QStringList second = fanReads(before);
        QCOMPARE(secondCount, std::min(6, firstCount + int(second.size())));
        QVERIFY(!second.isEmpty());
        QCOMPARE(second.first(), QString::number(firstCount + 1));
    }

    // afterLook answers true only when its time ran out with the look still under way, and
    // never during its call.
    void afterLookTellsWhetherTheLookRunsOn()
    {
        QVERIFY(start());
        auto redfish = device();
        std::optional<bool> idle;
        redfish->afterLook(1000, [&](bool on) { idle = on; });
        QVERIFY(!idle);
        QVERIFY(QTest::qWaitFor([&] { return idle.has_value(); }, 5000));
        QCOMPARE(*idle, false);
        std::optional<bool> early;
        std::optional<bool> late;
        redfish->look();
        redfish->afterLook(0, [&](bool on) { early = on; });
        redfish->afterLook(60000, [&](bool on) { late = on; });
        QVERIFY(QTest::qWaitFor([&] { return late.has_value(); }, 60000));
        QCOMPARE(early, std::optional<bool>(true));
        QCOMPARE(late, std::optional<bool>(false));
    }

    // A controller that names its firmware version only in the update service's inventory:
    // the one enabled image related to the manager gives it, and images that leave it in
    // doubt give none.
    void theVersionIsFoundInTheInventory_data()
    {
        QTest::addColumn<QStringList>("pokes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("members");
        QTest::newRow("the running image") << QStringList() << QStringLiteral("2.14.1") << 3;
        QTest::newRow("two running, alike") << QStringList{"/control/image/bmc_backup/Enabled/2.14.1"}
                                            << QStringLiteral("2.14.1") << 3;
        QTest::newRow("two running, not alike") << QStringList{"/control/image/bmc_backup/Enabled/2.13.0"} << QString() << 3;
        QStringList many;
        for (int i = 0; i < 14; ++i)
            many << QStringLiteral("/control/image/other%1/StandbyOffline/1.0").arg(i);
        QTest::newRow("seventeen images") << many << QString() << 0;
    }
    void theVersionIsFoundInTheInventory()
    {
        QFETCH(QStringList, pokes);
        QFETCH(QString, version);
        QFETCH(int, members);
        QVERIFY(start({QStringLiteral("--version-in-inventory")}));
        for (const QString& path : pokes)
            pokeRedfish(peer, path);
        int looked = 0;
        pace.inventoryHook = [&looked] { ++looked; };
        auto redfish = device();
        QCOMPARE(lookAt(*redfish).about.version, version);
        QCOMPARE(looked, members);
        QCOMPARE(seenByRedfish(peer).count(QStringLiteral("GET /redfish/v1/UpdateService/FirmwareInventory")), 1);
    }

    // A controller that cannot be reached is asked again only after a back-off that doubles
    // with each failure counted; meanwhile a look ends at once without a request. The last good
    // status stands in for the failures until it is as old as it may be, then the failure shows.
    void aFailureToReachBacksOffBehindTheLastGoodStatus()
    {
        QVERIFY(start());
        qint64 now = 0;
        pace.clock = [&now] { return now; };
        pace.reachBackoffBase = 400;
        auto redfish = device();
        QCOMPARE(lookAt(*redfish).state, QStringLiteral("online"));
        pokeRedfish(peer, QStringLiteral("/control/drop/redfish/v1/Systems/1"));
        const auto reads = [this] { return seenByRedfish(peer).count(QStringLiteral("GET /redfish/v1/Systems/1")); };
        const qsizetype before = reads();
        now = 1000;
        Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("online")); // the last good one
        const qsizetype failed = reads();
        QVERIFY(failed > before);
        now = 1200;
        shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("online"));
        QCOMPARE(reads(), failed); // within the back-off: not asked
        now = 1450;
        shown = lookAt(*redfish);
        const qsizetype again = reads();
        QVERIFY(again > failed);
        QCOMPARE(shown.state, QStringLiteral("online"));
        now = 1900; // the second back-off is 800 ms
        shown = lookAt(*redfish);
        QCOMPARE(reads(), again);
        QCOMPARE(shown.state, QStringLiteral("online"));
        now = 45000; // as old as the good look may be
        shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("offline"));
        QCOMPARE(shown.error.code, QStringLiteral("dropped"));
    }

    // A controller back after an outage long enough to show it offline shows online at the
    // first look after its return, its words and its last seen time agreeing with each other:
    // the wall looks when the driver says a look is due, on the driver's own paces.
    void aControllerBackAfterAnOutageShowsAtItsNextLook()
    {
        qint64 now = 0;
        auto redfish = seenThenGone(now);
        QVERIFY(redfish);
        Status shown;
        while (now < 120000) {
            now += 500;
            if (redfish->lookDue())
                shown = lookAt(*redfish);
        }
        QCOMPARE(shown.state, QStringLiteral("offline"));
        QVERIFY2(peer.comeBack(), qPrintable(peer.trouble()));
        QStringList states;
        const qint64 back = now;
        while (now < back + 60000 && shown.state != QLatin1String("online")) {
            now += 500;
            if (redfish->lookDue()) {
                shown = lookAt(*redfish);
                states << QStringLiteral("%1 s: %2 %3").arg((now - back) / 1000.0).arg(shown.state, shown.error.message);
            }
        }
        QCOMPARE(shown.state, QStringLiteral("online"));
        QVERIFY2(states.size() == 1, qPrintable(states.join(u"; ")));
    }

    // A controller that answers another request while its card says it is unreachable is
    // looked at again at the stale pace, not a whole look pace later.
    void anAnswerWhileUnreachableBringsTheNextLookSooner()
    {
        qint64 now = 0;
        auto redfish = seenThenGone(now);
        QVERIFY(redfish);
        now = 50000; // past the time the good status may stand in
        Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, QStringLiteral("offline"));
        QCOMPARE(redfish->lookDueIn(), std::optional<qint64>(pace.lookEvery + 1));
        QVERIFY2(peer.comeBack(), qPrintable(peer.trouble()));
        now += 1000; // the back-off of the one failure counted has passed
        const auto root = zorv::test::oneAnswer<QJsonObject>(
            [&](auto answer) { redfish->read(QStringLiteral("/redfish/v1/"), true, false, 0, std::move(answer)); }, 60000);
        QVERIFY(root.ok());
        QCOMPARE(redfish->status().last_seen_ago, 0);
        QCOMPARE(redfish->lookDueIn(), std::optional<qint64>(pace.staleLookEvery + 1 - 1000));
        now += *redfish->lookDueIn();
        QVERIFY(redfish->lookDue());
        QCOMPARE(lookAt(*redfish).state, QStringLiteral("online"));
    }

    // One failed look at a given age of the last good one, on the driver's paces: a failure to
    // answer in time hides behind the good status for 45 s and brings the next look 4 s later;
    // an untrusted certificate shows at once.
    void aFailedLookAtAnAgeOfTheGoodOne_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("nextIn");
        QTest::newRow("timeout 30 s after") << QStringLiteral("slow") << qint64(30000) << QStringLiteral("online")
                                            << QString() << qint64(4000);
        QTest::newRow("timeout 46 s after") << QStringLiteral("slow") << qint64(46000) << QStringLiteral("offline")
                                            << QStringLiteral("timeout") << qint64(10000);
        QTest::newRow("another certificate 1 s after") << QStringLiteral("certificate") << qint64(1000)
                                                       << QStringLiteral("error") << QStringLiteral("cert_mismatch")
                                                       << qint64(10000);
    }
    void aFailedLookAtAnAgeOfTheGoodOne()
    {
        QFETCH(QString, trouble);
        QFETCH(qint64, at);
        QFETCH(QString, state);
        QFETCH(QString, code);
        QFETCH(qint64, nextIn);
        const bool certificate = trouble == u"certificate";
        // A controller that closes every connection, each showing another certificate once switched on.
        peer.stop();
        QVERIFY2(certificate ? zorv::test::startRedfishShowing(peer, controllerUuid, QStringLiteral("self-plain"),
                                                               QStringLiteral("self"),
                                                               {QStringLiteral("--closes"), QStringLiteral("--later-after"),
                                                                QStringLiteral("0")})
                             : start(),
                 qPrintable(peer.trouble()));
        if (certificate)
            pokeRedfish(peer, QStringLiteral("/control/later-certificate/off"));
        qint64 now = 5000;
        pace.clock = [&now] { return now; };
        pace.wait = 1500; // a read that does not answer within these times out (the slow one answers after 3 s)
        pace.transfer = 1500;
        auto redfish = device();
        QCOMPARE(lookAt(*redfish).state, QStringLiteral("online"));
        const Status good = redfish->status();
        pokeRedfish(peer, certificate ? QStringLiteral("/control/later-certificate/on")
                                      : QStringLiteral("/control/slow/redfish/v1/Systems/1"));
        now += at;
        const Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, state);
        QCOMPARE(shown.error.code, code);
        if (code.isEmpty())
            QCOMPARE(shown.about.model, good.about.model);
        else
            QVERIFY(!shown.error.message.isEmpty());
        now += nextIn;
        QVERIFY(!redfish->lookDue());
        QCOMPARE(redfish->lookDueIn(), std::optional<qint64>(1));
        now += 1;
        QVERIFY(redfish->lookDue());
        QCOMPARE(redfish->lookDueIn(), std::optional<qint64>(0));
    }

    // Failed looks in a row, each at the stale pace after the last: the good status stands in
    // for all of them while it is younger than 45 s, counted from that good look, and the
    // failure shows once it is older.
    void failuresInARowHideBehindTheGoodStatusForItsTime()
    {
        QVERIFY(start());
        qint64 now = 0;
        pace.clock = [&now] { return now; };
        auto redfish = device();
        QCOMPARE(lookAt(*redfish).state, QStringLiteral("online"));
        pokeRedfish(peer, QStringLiteral("/control/drop/redfish/v1/Systems/1"));
        QStringList states;
        QList<qint64> times;
        now = 30000;
        while (now < 60000) {
            const Status shown = lookAt(*redfish);
            states << shown.state + u' ' + shown.error.code;
            times << now;
            const std::optional<qint64> in = redfish->lookDueIn();
            QVERIFY(in);
            now += *in;
            QVERIFY(redfish->lookDue());
        }
        QCOMPARE(times, (QList<qint64>{30000, 34001, 38002, 42003, 46004, 56005}));
        QCOMPARE(states, (QStringList{"online ", "online ", "online ", "online ", "offline dropped", "offline dropped"}));
    }

    // A second look while one is under way sends nothing and ends once.
    void oneLookAtATime()
    {
        QVERIFY(start());
        auto redfish = device();
        QSignalSpy looked(redfish.get(), &RedfishDevice::looked);
        redfish->look();
        redfish->look();
        QVERIFY(looked.wait(60000));
        QTest::qWait(200);
        QCOMPARE(looked.size(), 1);
        QCOMPARE(seenByRedfish(peer).count(QStringLiteral("GET /redfish/v1/Systems")), 1);
    }

    // The status made of a ComputerSystem and its sensors.
    void statusOfTheServer()
    {
        const QJsonObject system{{"PowerState", "PoweringOn"}, {"Status", QJsonObject{{"HealthRollup", ""}, {"Health", "Critical"}}},
                                 {"ProcessorSummary", QJsonObject{{"Count", 2.5}, {"Model", " EPYC 7543 , 32 cores"}}}};
        const QList<redfish::Temperature> temperatures{{"CPU2", 60, false}, {"Ambient", 70, false}, {"VRM", 50, true}};
        const QList<redfish::Fan> fans{{"FanA", 3000, false, false}, {"FanB", std::nullopt, true, false}};
        const redfish::Looked critical = redfish::statusOf(system, temperatures, fans, "1.0", {}, false);
        QCOMPARE(critical.status.state, QStringLiteral("error"));
        QCOMPARE(critical.status.error.message, QStringLiteral("The server reports a critical fault (CPU2, Ambient, FanA)"));
        QCOMPARE(critical.criticalNow, std::optional<QString>(QStringLiteral(" (CPU2, Ambient, FanA)")));
        QCOMPARE(critical.status.health.temp, std::optional<double>(60));
        QCOMPARE(critical.status.atx.power, std::optional<bool>(true));
        QCOMPARE(critical.status.server->processor, QStringLiteral("EPYC 7543"));
        QCOMPARE(critical.status.server->processors, 0);
        QCOMPARE(critical.status.server->fans_turning, 1);
        QCOMPARE(critical.status.server->fans_failed, 2);
        QVERIFY(!critical.status.server->locator);
        QCOMPARE(critical.status.can, std::optional<QStringList>({"power", "reset", "power_state", "reboot"}));

        const redfish::Looked unknown = redfish::statusOf(QJsonObject{{"Status", QJsonObject{{"Health", "Critical"}}}}, {}, {}, {}, {}, false);
        QCOMPARE(unknown.status.error.message, QStringLiteral("The server reports a critical fault"));
        const redfish::Looked quiet = redfish::statusOf(QJsonObject{}, {}, {}, {}, {}, false);
        QCOMPARE(quiet.status.state, QStringLiteral("online"));
        QVERIFY(!quiet.status.atx.power);
        QVERIFY(!quiet.status.video.signal);
        QVERIFY(!quiet.criticalNow);
    }

    // The light that can be switched, by either member.
    void theLocatorIsRead_data()
    {
        QTest::addColumn<QJsonObject>("system");
        QTest::addColumn<QString>("found"); // "none", or lit, light and dark bodies
        QTest::newRow("active member") << QJsonObject{{"LocationIndicatorActive", true}, {"IndicatorLED", "Off"}}
                                       << R"(lit {"LocationIndicatorActive":true} {"LocationIndicatorActive":false})";
        QTest::newRow("the older light") << QJsonObject{{"IndicatorLED", "Blinking"}}
                                         << R"(lit {"IndicatorLED":"Lit"} {"IndicatorLED":"Off"})";
        QTest::newRow("lit and blinking only")
            << QJsonObject{{"IndicatorLED", "Lit"}, {"IndicatorLED@Redfish.AllowableValues", QJsonArray{"Lit", "Blinking"}}}
            << R"(dark {"IndicatorLED":"Blinking"} {"IndicatorLED":"Lit"})";
        QTest::newRow("off only") << QJsonObject{{"IndicatorLED", "Off"}, {"IndicatorLED@Redfish.AllowableValues", QJsonArray{"Off"}}}
                                  << "none";
        QTest::newRow("an unknown word") << QJsonObject{{"IndicatorLED", "Unknown"}} << "none";
        QTest::newRow("no light") << QJsonObject{} << "none";
    }
    void theLocatorIsRead()
    {
        QFETCH(QJsonObject, system);
        QFETCH(QString, found);
        const auto locator = redfish::locatorOf(system);
        const auto text = [](const QJsonObject& body) { return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)); };
        const QString shown = locator
            ? QStringList{locator->lit ? "lit" : "dark", text(locator->lightBody), text(locator->darkBody)}.join(u' ')
            : QStringLiteral("none");
        QCOMPARE(shown, found);
    }

    // One fan of a ThermalSubsystem.
    void fansAreRead_data()
    {
        QTest::addColumn<QJsonObject>("fan");
        QTest::addColumn<QString>("read");
        const QJsonObject on{{"State", "Enabled"}};
        QTest::newRow("both") << QJsonObject{{"Status", on}, {"SpeedPercent", QJsonObject{{"SpeedRPM", 1200}, {"Reading", 40}}}} << "1200 rpm";
        QTest::newRow("a share") << QJsonObject{{"Status", on}, {"SpeedPercent", QJsonObject{{"Reading", 40}}}} << "40 %";
        QTest::newRow("no reading, in rpm") << QJsonObject{{"Status", on}, {"SpeedPercent", QJsonObject{{"SpeedRPM", QJsonValue()}, {"Reading", 101}}}}
                                            << "- rpm";
        QTest::newRow("disabled") << QJsonObject{{"Status", QJsonObject{{"State", "Disabled"}}}, {"SpeedPercent", QJsonObject{}}} << "none";
        QTest::newRow("no speed") << QJsonObject{{"Status", on}} << "none";
    }
    void fansAreRead()
    {
        QFETCH(QJsonObject, fan);
        QFETCH(QString, read);
        const auto got = redfish::fanOf(fan);
        QCOMPARE(got ? (got->reading ? QString::number(*got->reading) : QStringLiteral("-")) + (got->percent ? " %" : " rpm")
                     : QStringLiteral("none"),
                 read);
    }
};

QTEST_GUILESS_MAIN(TestRedfishLooks)
#include "tst_redfish_looks.moc"
