// Power presses, a restart of the controller and the locator light of a Redfish server,
// against the fake controller of tests/peers/bmc/redfish_peer.py: the reset type each sends
// among those the controller allows (listed in the action or behind an ActionInfo), what is
// answered without sending anything, following a switch on or off, and the light's entity tag.
#include "core/actions/action.h"
#include "core/drivers/redfish/redfish_commands.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/rules/redfish_paths.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/wall_records.h"

#include "support/one_answer.h"
#include "support/redfish_fake.h"

#include <QJsonValue>
#include <QTest>

namespace base = zorv::base;
namespace redfish = zorv::core::redfish;
using zorv::core::Action;
using zorv::core::Done;
using zorv::core::RedfishDevice;
using zorv::core::RedfishPace;
using zorv::core::SignInPacing;
using zorv::test::TestPeer;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");
const QString reset = QStringLiteral("POST /redfish/v1/Systems/1/Actions/ComputerSystem.Reset ");

QString outcomeOf(const base::Result<Done>& result)
{
    if (!result.ok())
        return zorv::test::failure(result.error());
    return QStringLiteral("done: ") + result->note;
}

} // namespace

class TestRedfishPresses : public QObject {
    Q_OBJECT

    TestPeer peer;

    std::unique_ptr<RedfishDevice> device(const QString& machine = {})
    {
        RedfishPace pace;
        pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
        pace.pressFollowTime = 1500;
        pace.pressFollowPace = 200;
        RedfishDevice::Where where{peer.url(QStringLiteral("https")), QStringLiteral("admin"), true,
                                   zorv::test::certificatePin(QStringLiteral("self-plain")), machine, {}, false};
        return std::make_unique<RedfishDevice>(where, QStringLiteral("test"), pace);
    }

    static base::Result<Done> pressOn(RedfishDevice& device, const QString& word)
    {
        Action action;
        action.kind = word;
        return zorv::test::oneAnswer<Done>([&](auto done) { device.act(action, std::move(done)); }, 60000);
    }

private Q_SLOTS:
    void init() { QVERIFY2(zorv::test::startRedfish(peer, controllerUuid), qPrintable(peer.trouble())); }
    void cleanup() { peer.stop(); }

    // Each press with the reset type it sends, or what it is answered without sending one.
    void everyPressSendsWhatTheControllerAllows_data()
    {
        QTest::addColumn<QStringList>("pokes");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("outcome"); // its beginning
        QTest::addColumn<QStringList>("sent");
        const QString off = QStringLiteral("/control/set/1/PowerState/\"Off\"");
        const auto type = [](const char* name) -> QString { return reset + QStringLiteral("{\"ResetType\":\"%1\"}").arg(QLatin1String(name)); };
        QTest::newRow("shut down") << QStringList() << QString() << "power_off" << "done: " << QStringList{type("GracefulShutdown")};
        QTest::newRow("on already") << QStringList() << QString() << "power_on" << "done: already on" << QStringList();
        QTest::newRow("on while powering on") << QStringList{"/control/set/1/PowerState/\"PoweringOn\""} << QString()
                                              << "power_on" << "done: already on" << QStringList();
        QTest::newRow("off already") << QStringList{off} << QString() << "power_off" << "done: already off" << QStringList();
        QTest::newRow("on, followed") << QStringList{off} << QString() << "power_on" << "done: " << QStringList{type("On")};
        QTest::newRow("the button on an off server") << QStringList{off} << QString() << "atx_power" << "done: "
                                                     << QStringList{type("On")};
        QTest::newRow("held button") << QStringList() << QString() << "atx_power_long" << "done: " << QStringList{type("ForceOff")};
        QTest::newRow("reset, preference decides") << QStringList{"/control/allow/PowerCycle,ForceRestart"} << QString()
                                                   << "atx_reset" << "done: " << QStringList{type("ForceRestart")};
        QTest::newRow("reset, the second choice") << QStringList{"/control/allow/PowerCycle,ForceOff"} << QString()
                                                  << "atx_reset" << "done: " << QStringList{type("PowerCycle")};
        QTest::newRow("reset, nothing it allows") << QStringList{"/control/allow/On"} << QString() << "atx_reset"
                                                  << "action_failed: This controller does not offer ForceRestart" << QStringList();
        QTest::newRow("an empty list") << QStringList{"/control/allow/none"} << QString() << "atx_reset" << "done: "
                                       << QStringList{type("ForceRestart")};
        QTest::newRow("an ActionInfo") << QStringList{"/control/allow/PowerCycle", "/control/action-info/on"} << QString()
                                       << "atx_reset" << "done: " << QStringList{type("PowerCycle")};
        QTest::newRow("a state of no known word") << QStringList{"/control/set/1/PowerState/\"on\""} << QString() << "power_on"
                                                  << "action_failed: The controller says the server is \"on\", neither on nor off: nothing was sent"
                                                  << QStringList();
        QTest::newRow("no state, held button") << QStringList{"/control/set/1/PowerState/null"} << QString() << "atx_power_long"
                                               << "done: " << QStringList{type("ForceOff")};
        QTest::newRow("stuck on") << QStringList{"/control/stuck/on"} << QString() << "atx_power_long"
                                  << "action_failed: The controller accepted this, but the server is still on. The command was not carried out."
                                  << QStringList{type("ForceOff")};
        const QString another = QStringLiteral("server:") + redfish::numberOf(QJsonValue(QStringLiteral("11111111-2222-3333-4444-555555555555")));
        QTest::newRow("another server") << QStringList() << another
                                        << "power_off" << "another_machine: Another server answers at this address" << QStringList();
        QTest::newRow("a word of another family") << QStringList() << QString() << "Power_On"
                                                  << "invalid: A management controller cannot do that" << QStringList();
        QTest::newRow("the light") << QStringList() << QString() << "locate_on" << "done: "
                                   << QStringList{"PATCH /redfish/v1/Systems/1 {\"IndicatorLED\":\"Lit\"}"};
        QTest::newRow("no light") << QStringList{"/control/set/1/IndicatorLED/\"Unknown\""} << QString() << "locate_on"
                                  << "action_failed: This controller has no locator light to switch" << QStringList();
    }
    void everyPressSendsWhatTheControllerAllows()
    {
        QFETCH(QStringList, pokes);
        QFETCH(QString, machine);
        QFETCH(QString, word);
        QFETCH(QString, outcome);
        QFETCH(QStringList, sent);
        for (const QString& path : pokes)
            zorv::test::pokeRedfish(peer, path);
        auto redfish = device(machine);
        const QString got = outcomeOf(pressOn(*redfish, word));
        QVERIFY2(outcome == u"done: " ? got == outcome : got.startsWith(outcome), qPrintable(got));
        QCOMPARE(zorv::test::sentToRedfish(peer), sent);
    }

    // A restart of the controller whose connection ends before its answer may have been done:
    // it is not told as done.
    void aRestartWithoutAnswerMayHaveBeenDone()
    {
        auto redfish = device();
        const base::Result<Done> got = pressOn(*redfish, QStringLiteral("reboot"));
        QVERIFY(!got.ok());
        QCOMPARE(got.error().codeText(), QStringLiteral("timeout"));
        QVERIFY2(got.error().messageText().contains(u"it may have been done"), qPrintable(got.error().messageText()));
        QCOMPARE(zorv::test::sentToRedfish(peer),
                 QStringList{"POST /redfish/v1/Managers/1/Actions/Manager.Reset {\"ResetType\":\"ForceRestart\"}"});
    }

    // The light's PATCH goes with the entity tag of the read; a controller that refuses it
    // (another tag meanwhile, or none where one is needed) gets one more PATCH with "*".
    void theLightKeepsToItsEntityTag()
    {
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/if-match/on"));
        auto redfish = device();
        QCOMPARE(outcomeOf(pressOn(*redfish, QStringLiteral("locate_on"))), QStringLiteral("done: "));
        QCOMPARE(outcomeOf(pressOn(*redfish, QStringLiteral("locate_off"))), QStringLiteral("done: "));
        QCOMPARE(zorv::test::sentToRedfish(peer).size(), 2);
        QCOMPARE(redfish->status().state, QStringLiteral("connecting")); // no look was asked
        QVERIFY(redfish->lookDue());
    }

    // The entity tag the light's PATCH goes with is the one the read gave, in its ETag header
    // or only in the body's "@odata.etag"; the PATCH goes under the session.
    void theLightSendsTheTagItWasGiven_data()
    {
        QTest::addColumn<bool>("header");
        QTest::newRow("ETag header") << true;
        QTest::newRow("@odata.etag only") << false;
    }
    void theLightSendsTheTagItWasGiven()
    {
        QFETCH(bool, header);
        zorv::test::pokeRedfish(peer, QStringLiteral("/control/if-match/on"));
        if (!header)
            zorv::test::pokeRedfish(peer, QStringLiteral("/control/etag-header/off"));
        auto redfish = device();
        QCOMPARE(outcomeOf(pressOn(*redfish, QStringLiteral("locate_on"))), QStringLiteral("done: "));
        QCOMPARE(zorv::test::tagsSentToRedfish(peer), QStringList{QStringLiteral("W/\"1\"")});
        QVERIFY(zorv::test::headersSentToRedfish(peer).contains(
            QStringLiteral("PATCH /redfish/v1/Systems/1 token=yes if-match=W/\"1\" odata-version=4.0")));
    }

    // Answers to commands.
    void commandsAreJudged_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("204") << 204 << QByteArray() << "";
        QTest::newRow("202") << 202 << QByteArray() << "";
        QTest::newRow("refused without words") << 412 << QByteArray() << "action_failed: The controller refused (HTTP 412)";
        QTest::newRow("refused with its words")
            << 400 << QByteArray(R"({"error":{"message":"x","@Message.ExtendedInfo":[{"Message":"Not in the list."}]}})")
            << "action_failed: Not in the list.";
        QTest::newRow("an error of its own") << 503 << QByteArray()
            << "timeout: The controller answered with an error of its own (HTTP 503): it may or may not have been done. Look at the server before pressing again.";
        QTest::newRow("a move") << 301 << QByteArray()
            << "timeout: The controller answered with an answer a command does not have (HTTP 301): it may or may not have been done. Look at the server before pressing again.";
    }
    void commandsAreJudged()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, verdict);
        const base::Result<void> judged = zorv::core::redfish::commandVerdict(status, body);
        QCOMPARE(judged.ok() ? QString() : zorv::test::failure(judged.error()), verdict);
    }
};

QTEST_GUILESS_MAIN(TestRedfishPresses)
#include "tst_redfish_presses.moc"
