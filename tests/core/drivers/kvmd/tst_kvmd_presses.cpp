// The kvmd driver's actions, power-board presses and Fingerbot presses against the fake kvmd of
// tests/peers/kvmd/: the request the fake saw and how its answer was judged. The holds run on
// a clock the test moves; the fake's presses take a few milliseconds of its own.
#include "core/actions/action.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/board_holds.h"
#include "core/wall/wall_records.h"
#include "support/kvmd_rig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using zorv::base::Result;
using zorv::core::Action;
using zorv::core::BoardHolds;
using zorv::core::Done;
using zorv::core::KvmdDevice;
using zorv::core::KvmdPace;
using zorv::core::Status;
using zorv::test::KvmdFake;

using Probe = zorv::core::KvmdDeviceProbe;

Q_DECLARE_METATYPE(zorv::core::Action)

namespace {

constexpr int longEnough = 20000;

const char* const pressUnderWay =
    "busy: A power button of this machine is being pressed at this moment. Wait for it to finish.";

// "done: <note>" or "<code>: <message>".
QString told(const Result<Done>& result)
{
    if (result.ok())
        return QStringLiteral("done: ") + result->note;
    return result.error().codeText() + QStringLiteral(": ") + result.error().messageText();
}

Action kind(const QString& word)
{
    return Action(word);
}

// A status as a look would have settled it: the board and its power light, the screen.
Status lookedAs(std::optional<bool> power, std::optional<bool> picture, int ports = 0)
{
    Status status;
    status.state = QStringLiteral("online");
    status.atx.enabled = true;
    status.atx.power = power;
    status.video.signal = picture;
    for (int i = 0; i < ports; ++i)
        status.ports.list.append(zorv::core::KvmPort{QStringLiteral("Port %1").arg(i), false});
    return status;
}

// The fake kvmd, a device on it, and holds on the test's clock.
struct Rig {
    KvmdFake fake;
    std::shared_ptr<BoardHolds> holds = std::make_shared<BoardHolds>();
    qint64 time = 1000000;
    KvmdPace pace;
    std::unique_ptr<KvmdDevice> device;

    bool start(const QStringList& more = {})
    {
        if (!fake.start({}, QStringList{QStringLiteral("--press-ms"), "20"} + more)) {
            qWarning() << fake.trouble();
            return false;
        }
        holds->clock = [this] { return time; };
        pace.boardHolds = holds;
        pace.pacing = std::make_shared<zorv::core::SignInPacing>(64, nullptr);
        pace.wait = 3000;
        pace.boardClickTimeout = 1500;
        // The device lets a hold run out on a timer as well as on the holds' clock: a long
        // press shorter than a real one keeps that timer's wait short, and still apart from
        // the short press and the click's time-out.
        pace.boardLongPress = 1200;
        pace.boardWatchFor = 600;
        pace.boardLookAgain = 20;
        pace.pairedAnswerWithin = 3000;
        pace.fingerbotClickSlack = 1000;
        device = another();
        return true;
    }

    std::unique_ptr<KvmdDevice> another()
    {
        return std::make_unique<KvmdDevice>(KvmdDevice::WayIn{fake.url(), QStringLiteral("admin"), false, {}},
                                            QStringLiteral("test"), pace);
    }

    // POST of a /fake/ path with a JSON body; false when the fake did not take it.
    [[nodiscard]] bool post(const QString& path, const QJsonObject& order) { return fake.tell(path, order); }

    // The fake answers the next request of the path so instead of its own way.
    [[nodiscard]] bool answer(const QString& path, int status, const QJsonValue& json, int delayMs = 0)
    {
        QJsonObject order{{"path", path}, {"status", status}, {"json", json}, {"times", 1}};
        if (delayMs > 0)
            order.insert(QStringLiteral("delay_ms"), delayMs);
        return post(QStringLiteral("/fake/answer"), order);
    }

    // The device's requests the fake saw, sign-in aside.
    QStringList seen()
    {
        QStringList requests = fake.requestsSeen();
        requests.removeIf([](const QString& one) { return one.contains(QLatin1String("/api/auth/")); });
        return requests;
    }

    std::shared_ptr<std::optional<Result<Done>>> begin(KvmdDevice& on, const Action& action)
    {
        auto outcome = std::make_shared<std::optional<Result<Done>>>();
        on.act(action, [outcome](Result<Done> result) { *outcome = std::move(result); });
        return outcome;
    }

    QString act(KvmdDevice& on, const Action& action)
    {
        const auto outcome = begin(on, action);
        if (!QTest::qWaitFor([&] { return outcome->has_value(); }, longEnough))
            return QStringLiteral("no answer");
        return told(**outcome);
    }

    BoardHolds::Key key() const { return Probe::holdKey(*device); }
    // A clear hold of this length is in force and no press is under way.
    bool heldClearFor(qint64 ms) const
    {
        return !holds->underWay(key()) && !holds->isUnclear(key()) && holds->left(key()) == ms;
    }
};

} // namespace

class KvmdPressesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyAction_data();
    void everyAction();
    void aPortSwitchTakesTheNewInput();
    void theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows_data();
    void theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows();
    void aClickAnswerDecidesTheHold_data();
    void aClickAnswerDecidesTheHold();
    void aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched_data();
    void aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched();
    void aSecondPressIsRefusedWhileOneIsUnderWay();
    void aBusyBoardIsNotPressed();
    void aDeviceGoneWithAPressOutLeavesTheKvmHeldUnclear();
    void anEqualBoardEventIsNoChange();
    void aFingerbotPressAndItsBattery();
    void aKvmWithoutFingerbotIsToldSoAndNotAskedAgainAtOnce();
    void aFingerbotClickAnswerDecidesTheHold_data();
    void aFingerbotClickAnswerDecidesTheHold();
};

void KvmdPressesTest::everyAction_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("answerPath"); // the fake answers this path as told; empty: its own way
    QTest::addColumn<int>("answerStatus");
    QTest::addColumn<QJsonValue>("answerBody");
    QTest::addColumn<QString>("request");    // the last request the fake saw; empty: none at all
    QTest::addColumn<QString>("outcome");

    const QJsonValue none;
    const QString shortcut = QStringLiteral("POST /api/hid/events/send_shortcut?keys=");
    QTest::newRow("keys") << Action::keys("ControlLeft,KeyA") << "" << 0 << none << shortcut + "ControlLeft,KeyA"
                          << "done: ";
    QTest::newRow("ctrl_alt_del") << kind("ctrl_alt_del") << "" << 0 << none
                                  << shortcut + "ControlLeft,AltLeft,Delete" << "done: ";
    QTest::newRow("2000 characters with enter") << Action::text(QString(2000, u'a'), true) << "" << 0 << none
                                                << "POST /api/hid/print?limit=0" << "done: ";
    QTest::newRow("wol") << Action::wake("aa-bb-cc-dd-ee-ff") << "" << 0 << none
                         << "POST /api/wol/wake?mac=aa-bb-cc-dd-ee-ff" << "done: ";
    QTest::newRow("reboot") << kind("reboot") << "" << 0 << none << "POST /api/upgrade/reboot" << "done: ";
    QTest::newRow("jiggler_on") << kind("jiggler_on") << "" << 0 << none << "POST /api/hid/set_params?jiggler=1"
                                << "done: ";
    QTest::newRow("jiggler_off") << kind("jiggler_off") << "" << 0 << none << "POST /api/hid/set_params?jiggler=0"
                                 << "done: ";
    QTest::newRow("port") << Action::port(1) << "" << 0 << none << "POST /api/switch/set_active?port=1" << "done: ";

    const QJsonObject notDone{{"ok", false}, {"result", QJsonObject{{"error", "HidError"}, {"error_msg", "HID is offline"}}}};
    QTest::newRow("200 that says not done") << Action::keys("ControlLeft,KeyA") << "/api/hid/events/send_shortcut"
                                            << 200 << QJsonValue(notDone) << shortcut + "ControlLeft,KeyA"
                                            << "action_failed: HID is offline";
    QTest::newRow("503") << kind("jiggler_on") << "/api/hid/set_params" << 503 << none
                         << "POST /api/hid/set_params?jiggler=1" << "action_unknown: The device refused (HTTP 503)";
    QTest::newRow("reboot refused") << kind("reboot") << "/api/upgrade/reboot" << 409 << QJsonValue(notDone)
                                    << "POST /api/upgrade/reboot" << "action_failed: HID is offline";
    QTest::newRow("reboot unanswered") << kind("reboot") << "/api/upgrade/reboot" << -1 << none
                                       << "POST /api/upgrade/reboot" << "done: ";

    QTest::newRow("no such port") << Action::port(2) << "" << 0 << none << "" << "invalid: This KVM has no such port";
    QTest::newRow("power key") << Action::keys("ControlLeft,Power") << "" << 0 << none << ""
                               << "invalid: The keyboard's Power key is not sent. A machine's power is under Power.";
    QTest::newRow("2001 characters") << Action::text(QString(2001, u'a'), false) << "" << 0 << none << ""
                                     << "invalid: Text must be 1 to 2000 characters";
    QTest::newRow("unknown") << kind("power_on") << "" << 0 << none << "" << "invalid: This KVM cannot do that";
}

void KvmdPressesTest::everyAction()
{
    QFETCH(Action, action);
    QFETCH(QString, answerPath);
    QFETCH(int, answerStatus);
    QFETCH(QJsonValue, answerBody);
    QFETCH(QString, request);
    QFETCH(QString, outcome);
    Rig rig;
    QVERIFY(rig.start());
    Probe::looked(*rig.device, lookedAs(true, true, 2));
    if (answerStatus == -1)
        QVERIFY(rig.answer(answerPath, 200, QJsonValue(), rig.pace.wait + 3000)); // answered long after the time-out
    else if (!answerPath.isEmpty())
        QVERIFY(rig.answer(answerPath, answerStatus, answerBody));
    QCOMPARE(rig.act(*rig.device, action), outcome);
    const QStringList seen = rig.seen();
    QCOMPARE(seen.isEmpty() ? QString() : seen.last(), request);
}

void KvmdPressesTest::aPortSwitchTakesTheNewInput()
{
    Rig rig;
    QVERIFY(rig.start());
    Probe::looked(*rig.device, lookedAs(true, true, 2));
    QSignalSpy changed(rig.device.get(), &KvmdDevice::statusChanged);
    QVERIFY(!rig.device->lookDue());
    QCOMPARE(rig.act(*rig.device, Action::port(1)), QStringLiteral("done: "));
    QCOMPARE(rig.device->status().ports.active, 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(rig.device->lookDue());
}

void KvmdPressesTest::theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("severalInputs");
    QTest::addColumn<bool>("refused");
    QTest::newRow("atx_power") << "atx_power" << false << true;
    QTest::newRow("atx_power, several inputs") << "atx_power" << true << true;
    QTest::newRow("fingerbot_power") << "fingerbot_power" << false << true;
    QTest::newRow("atx_power_long") << "atx_power_long" << false << false;
    QTest::newRow("atx_reset") << "atx_reset" << false << false;
}

void KvmdPressesTest::theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows()
{
    QFETCH(QString, word);
    QFETCH(bool, severalInputs);
    QFETCH(bool, refused);
    Rig rig;
    QVERIFY(rig.start());
    Probe::looked(*rig.device, lookedAs(false, true));
    if (severalInputs)
        Probe::severalInputs(*rig.device);
    const auto outcome = rig.begin(*rig.device, kind(word));
    if (refused) {
        QVERIFY(!outcome->has_value());
        QTRY_VERIFY(outcome->has_value());
        const QString said = told(**outcome);
        QVERIFY2(said.startsWith(QLatin1String("power_unknown: Nothing was pressed: whether this machine is on is not "
                                               "known.")),
                 qPrintable(said));
        QCOMPARE(said.contains(QLatin1String("several inputs")), severalInputs);
        QVERIFY(rig.seen().isEmpty());
        QCOMPARE(rig.holds->left(rig.key()), 0);
        return;
    }
    // Sent with the power taken as not known, and answered without a watch.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(word == "atx_power_long" ? rig.pace.boardLongPress : 500), longEnough);
    rig.time += 10000;
    QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), longEnough);
    QCOMPARE(told(**outcome), QStringLiteral("done: "));
    const QStringList seen = rig.seen();
    QCOMPARE(seen.last(), word == "atx_reset" ? QStringLiteral("POST /api/atx/click?button=reset")
                                              : QStringLiteral("POST /api/atx/click?button=power_long"));
}

void KvmdPressesTest::aClickAnswerDecidesTheHold_data()
{
    QTest::addColumn<int>("status"); // -1: no answer within the click's time-out
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("left");    // the hold after the answer
    QTest::addColumn<bool>("unclear");

    const QJsonValue none;
    QTest::newRow("409") << 409 << QJsonValue(QJsonObject{{"ok", false},
                                     {"result", QJsonObject{{"error_msg", "Performing another ATX operation"}}}})
                         << "action_failed: Performing another ATX operation" << qint64(0) << false;
    QTest::newRow("200 that says not done") << 200 << QJsonValue(QJsonObject{{"ok", false}, {"result", QJsonObject()}})
                                            << "action_failed: The device refused (HTTP 200)" << qint64(0) << false;
    QTest::newRow("500") << 500 << none
                         << "action_unknown: The KVM's answer to the press says neither that it pressed nor that it "
                            "did not (HTTP 500). It may have: look at the machine before pressing again."
                         << qint64(2000) << true;
    QTest::newRow("no answer") << -1 << none
                               << "timeout: The KVM did not say whether its board pressed the button. It may have: "
                                  "look at the machine before pressing again."
                               << qint64(2000) << true;
}

void KvmdPressesTest::aClickAnswerDecidesTheHold()
{
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, outcome);
    QFETCH(qint64, left);
    QFETCH(bool, unclear);
    Rig rig;
    QVERIFY(rig.start());
    if (status == -1)
        QVERIFY(rig.answer(QStringLiteral("/api/atx/click"), 200, QJsonValue(), rig.pace.boardClickTimeout + 3000));
    else
        QVERIFY(rig.answer(QStringLiteral("/api/atx/click"), status, body));
    QCOMPARE(rig.act(*rig.device, kind("atx_reset")), outcome);
    QCOMPARE(rig.holds->left(rig.key()), left);
    QCOMPARE(rig.holds->isUnclear(rig.key()), unclear);
    QCOMPARE(rig.seen().last(), QStringLiteral("POST /api/atx/click?button=reset"));
    if (left == 0) { // nothing is held: the next press goes at once
        const auto again = rig.begin(*rig.device, kind("atx_reset"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500), longEnough);
        rig.time += 500;
        QTRY_VERIFY_WITH_TIMEOUT(again->has_value(), longEnough);
        QCOMPARE(told(**again), QStringLiteral("done: "));
    }
}

void KvmdPressesTest::aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("on");        // the power light before the press
    QTest::addColumn<bool>("effect");    // the press changes the light
    QTest::addColumn<bool>("boardGoes"); // the board is not enabled any more once the press is done
    QTest::addColumn<QString>("outcome");
    QTest::newRow("press from off, light comes on") << "atx_power" << false << true << false << "done: ";
    QTest::newRow("press from off, never shows") << "atx_power" << false << false << false
                                                 << "done: pressed, but the computer is still off";
    QTest::newRow("press from off, board silent") << "atx_power" << false << false << true
                                                  << "done: pressed; its board has not said since";
    QTest::newRow("hold from on, light goes off") << "atx_power_long" << true << true << false << "done: ";
    QTest::newRow("hold from on, never shows") << "atx_power_long" << true << false << false
                                               << "done: held, but the computer is still on";
    QTest::newRow("press from on is not watched") << "atx_power" << true << false << false << "done: ";
}

void KvmdPressesTest::aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched()
{
    QFETCH(QString, word);
    QFETCH(bool, on);
    QFETCH(bool, effect);
    QFETCH(bool, boardGoes);
    QFETCH(QString, outcome);
    Rig rig;
    QVERIFY(rig.start());
    Probe::looked(*rig.device, lookedAs(on, false)); // the screen shows nothing: the light is believed
    QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"power", on}, {"effect", effect}}));
    const auto answer = rig.begin(*rig.device, kind(word));
    const qint64 pressMs = word == "atx_power_long" ? rig.pace.boardLongPress : rig.pace.boardShortPress;
    // The click was answered: the button counts as held for the press time, and nothing is
    // answered until that time has passed on the holds' clock.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(pressMs), longEnough);
    QVERIFY(rig.seen().contains("POST /api/atx/click?button=" + QString(word == "atx_power" ? "power" : "power_long")));
    if (boardGoes)
        QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"enabled", false}}));
    QTest::qWait(50);
    QVERIFY(!answer->has_value());
    rig.time += pressMs;
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), longEnough);
    QCOMPARE(told(**answer), outcome);
}

void KvmdPressesTest::aSecondPressIsRefusedWhileOneIsUnderWay()
{
    Rig rig;
    QVERIFY(rig.start());
    const std::unique_ptr<KvmdDevice> other = rig.another(); // the same KVM through another device object
    Probe::versionEndpoint(*other, true);
    const auto first = rig.begin(*rig.device, kind("atx_reset"));
    QCOMPARE(rig.act(*rig.device, kind("atx_power")), QString::fromLatin1(pressUnderWay));
    QCOMPARE(rig.act(*other, kind("atx_power")), QString::fromLatin1(pressUnderWay));
    QCOMPARE(rig.act(*other, kind("fingerbot_power")), QString::fromLatin1(pressUnderWay));
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500), longEnough);
    // The first press is answered but the button still counts as held.
    QCOMPARE(rig.act(*rig.device, kind("atx_reset")), QString::fromLatin1(pressUnderWay));
    QCOMPARE(rig.act(*other, kind("atx_reset")),
             QStringLiteral("busy: Its power board is still holding a button it was told to press. Try again in 1 "
                            "seconds."));
    QCOMPARE(rig.act(*other, kind("fingerbot_power")),
             QStringLiteral("busy: Its power board is still holding a button it was told to press. Try again in 1 "
                            "seconds."));
    rig.time += 500;
    QTRY_VERIFY_WITH_TIMEOUT(first->has_value(), longEnough);
    QCOMPARE(told(**first), QStringLiteral("done: "));
    QCOMPARE(rig.seen().count("POST /api/atx/click?button=reset"), 1);
    const auto next = rig.begin(*other, kind("atx_reset")); // the earlier hold ran out
    QTRY_VERIFY_WITH_TIMEOUT(rig.seen().count("POST /api/atx/click?button=reset") == 2, longEnough);
}

void KvmdPressesTest::aBusyBoardIsNotPressed()
{
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"busy", true}}));
    QCOMPARE(rig.act(*rig.device, kind("atx_reset")),
             QStringLiteral("busy: The KVM's power board is pressing a button at this moment (from its own page, or "
                            "another program). Wait for it to finish."));
    QCOMPARE(rig.seen(), QStringList{"GET /api/atx"});
    QCOMPARE(rig.holds->left(rig.key()), 0);
    QVERIFY(!rig.holds->underWay(rig.key()));
}

void KvmdPressesTest::aDeviceGoneWithAPressOutLeavesTheKvmHeldUnclear()
{
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.answer(QStringLiteral("/api/atx/click"), 200, QJsonValue(), 5000));
    const auto never = rig.begin(*rig.device, kind("atx_reset"));
    const qint64 sentFor = 500 + rig.pace.boardClickTimeout;
    QTRY_VERIFY_WITH_TIMEOUT(rig.holds->underWay(rig.key()) && rig.holds->left(rig.key()) == sentFor, longEnough);
    const BoardHolds::Key key = rig.key();
    rig.device.reset();
    QVERIFY(!rig.holds->underWay(key));
    QVERIFY(rig.holds->isUnclear(key));
    QCOMPARE(rig.holds->left(key), sentFor);
    QCOMPARE(rig.act(*rig.another(), kind("atx_reset")),
             QStringLiteral("busy: Its power board may still be pressing a button: its last press got no clear "
                            "answer. Look at the machine; try again in 3 seconds."));
    QVERIFY(!never->has_value());
}

void KvmdPressesTest::anEqualBoardEventIsNoChange()
{
    KvmdDevice device(KvmdDevice::WayIn{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("admin"), false, {}},
                      QString(), KvmdPace());
    QSignalSpy said(&device, &KvmdDevice::boardSaid);
    const QByteArray on = "{\"event_type\": \"atx\", \"event\": {\"enabled\": true, \"leds\": {\"power\": true}}}";
    Probe::hear(device, on);
    Probe::hear(device, on);
    QCOMPARE(said.count(), 1);
    QCOMPARE(Probe::boardChanges(device), quint64(1));
    Probe::hear(device, QByteArray(on).replace("true}", "false}"));
    QCOMPARE(said.count(), 2);
    Probe::hear(device, "{\"event_type\": \"atx_state\", \"event\": {\"enabled\": false}}");
    QCOMPARE(Probe::boardChanges(device), quint64(2));
}

void KvmdPressesTest::aFingerbotPressAndItsBattery()
{
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(!rig.device->status().fingerbot);
    const auto pressed = rig.begin(*rig.device, kind("fingerbot_power"));
    // Asked on a short event line whether one is paired, then clicked; a clear press holds the
    // button for the press time and the settle time.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500 + 1000), longEnough);
    QVERIFY(rig.seen().contains("POST /api/fingerbot/click?press_time=500&angle_enum=2"));
    QVERIFY(rig.seen().contains("GET /api/ws?stream=0"));
    QCOMPARE(rig.act(*rig.another(), kind("atx_reset")),
             QStringLiteral("busy: Its Fingerbot is still holding the power button it was told to press. Try again "
                            "in 2 seconds."));
    QVERIFY(!pressed->has_value());
    rig.time += 1500;
    QTRY_VERIFY_WITH_TIMEOUT(pressed->has_value(), longEnough);
    QCOMPARE(told(**pressed), QStringLiteral("done: "));
    QVERIFY(rig.device->status().fingerbot.has_value()); // known paired: the status has its part

    QSignalSpy changed(rig.device.get(), &KvmdDevice::statusChanged);
    QVERIFY(rig.post(QStringLiteral("/fake/fingerbot"), {{"battery", 19.6}}));
    Probe::askBattery(*rig.device);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, longEnough);
    zorv::core::FingerbotFacts part = *rig.device->status().fingerbot;
    QCOMPARE(part.battery, std::optional<int>(20));
    QVERIFY(part.low);
    QCOMPARE(rig.seen().last(), QStringLiteral("GET /api/fingerbot/battery"));
    Probe::askBattery(*rig.device); // not due again yet
    QTest::qWait(50);
    QCOMPARE(rig.seen().count("GET /api/fingerbot/battery"), 1);
}

void KvmdPressesTest::aKvmWithoutFingerbotIsToldSoAndNotAskedAgainAtOnce()
{
    Rig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.post(QStringLiteral("/fake/fingerbot"), {{"exist", false}}));
    QCOMPARE(rig.act(*rig.device, kind("fingerbot_power_long")),
             QStringLiteral("invalid: No Fingerbot is paired with this KVM"));
    QCOMPARE(rig.holds->left(rig.key()), 0);
    QCOMPARE(rig.act(*rig.another(), kind("fingerbot_power")),
             QStringLiteral("invalid: No Fingerbot is paired with this KVM"));
    QCOMPARE(rig.seen().count("GET /api/ws?stream=0"), 1);
    QVERIFY(!rig.seen().join(' ').contains("fingerbot/click"));

    const std::unique_ptr<KvmdDevice> comet = rig.another();
    Probe::versionEndpoint(*comet, false);
    QCOMPARE(rig.act(*comet, kind("fingerbot_power")),
             QStringLiteral("invalid: This KVM has no Fingerbot: that is a GL.iNet Comet's"));
}

void KvmdPressesTest::aFingerbotClickAnswerDecidesTheHold_data()
{
    QTest::addColumn<int>("status"); // -1: no answer within the click's time-out
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("next"); // what a press of another device object of the KVM is told next

    const QString unknown = QStringLiteral("action_unknown: The KVM's answer to the press says neither that it pressed "
                                           "nor that it did not (HTTP 200). It may have: look at the machine before "
                                           "pressing again.");
    const QString unclear = QStringLiteral("busy: The Fingerbot may still be pressing: the last press got no clear "
                                           "answer. Try again in 3 seconds.");
    QTest::newRow("404 in its words") << 404
        << QJsonValue(QJsonObject{{"ok", false}, {"result", QJsonObject{{"error", "E"}, {"error_msg", "Asleep"}}}})
        << "action_failed: The Fingerbot did not press: the KVM said \"Asleep\"" << "";
    QTest::newRow("404 without words") << 404 << QJsonValue(QJsonArray())
                                       << "action_failed: The Fingerbot did not press (the KVM answered HTTP 404)" << "";
    QTest::newRow("200 without success") << 200
        << QJsonValue(QJsonObject{{"ok", true}, {"result", QJsonObject{{"result", "failed"}}}}) << unknown << unclear;
    QTest::newRow("no answer") << -1 << QJsonValue()
                               << "timeout: The KVM did not say whether its Fingerbot pressed. It may have: look at "
                                  "the machine before pressing again."
                               << unclear;
}

void KvmdPressesTest::aFingerbotClickAnswerDecidesTheHold()
{
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, outcome);
    QFETCH(QString, next);
    Rig rig;
    QVERIFY(rig.start());
    if (status == -1)
        QVERIFY(rig.answer(QStringLiteral("/api/fingerbot/click"), 200, QJsonValue(),
                           500 + rig.pace.fingerbotClickSlack + 3000));
    else
        QVERIFY(rig.answer(QStringLiteral("/api/fingerbot/click"), status, body));
    QCOMPARE(rig.act(*rig.device, kind("fingerbot_power")), outcome);
    QVERIFY(rig.seen().contains("POST /api/fingerbot/click?press_time=500&angle_enum=2"));
    if (next.isEmpty()) {
        QCOMPARE(rig.holds->left(rig.key()), 0);
        return;
    }
    QCOMPARE(rig.holds->left(rig.key()), 500 + rig.pace.fingerbotClickSlack + rig.pace.fingerbotSettle);
    QCOMPARE(rig.act(*rig.another(), kind("fingerbot_power_long")), next);
}

QTEST_MAIN(KvmdPressesTest)
#include "tst_kvmd_presses.moc"
