// Looks at the fake kvmd: the card's status built from a table of device answers, the state
// words of failed looks, and what a device object remembers from one look to the next.
#include "core/drivers/kvmd/kvmd_kept.h"
#include "support/kvmd_rig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using zorv::core::KvmdDevice;
using zorv::core::Status;
using namespace zorv::test;

namespace {

QString flag(const std::optional<bool>& value)
{
    return value ? QString::number(int(*value)) : QStringLiteral("?");
}

// The parts of a status that looks fill, in one line.
QString described(const Status& status)
{
    QString text = status.state + u" signal=" + flag(status.video.signal);
    text += QStringLiteral(" %1x%2").arg(status.video.width).arg(status.video.height);
    text += u" keyboard=" + flag(status.usb.keyboard);
    text += u" temp=" + (status.health.temp ? QString::number(*status.health.temp) : QStringLiteral("?"));
    text += u" board=" + QString::number(int(status.atx.enabled)) + u" power=" + flag(status.atx.power);
    if (!status.ports.list.isEmpty())
        text += QStringLiteral(" ports=%1@%2").arg(status.ports.list.size()).arg(status.ports.active);
    if (!status.atx.note.code.isEmpty())
        text += u" note=" + status.atx.note.code;
    if (!status.error.code.isEmpty())
        text += u" error=" + status.error.code;
    return text;
}

QJsonObject result(const QJsonObject& inside)
{
    return {{"ok", true}, {"result", inside}};
}

QJsonObject streamerOf(const QJsonObject& source, const QJsonValue& hdmiSignal = QJsonValue::Undefined)
{
    QJsonObject streamer{{"source", source}};
    if (!hdmiSignal.isUndefined())
        streamer.insert(u"hdmi", QJsonObject{{"signal", hdmiSignal}});
    return {{"streamer", streamer}};
}

const QJsonObject fullHd{{"online", true}, {"resolution", QJsonObject{{"width", 1920}, {"height", 1080}}}};
const QJsonObject twoPorts{{"model", QJsonObject{{"ports", QJsonArray{QJsonObject{{"name", "A"}}, QJsonObject{{"name", "B"}}}}}},
                           {"summary", QJsonObject{{"active_port", 1}}}};
const QJsonObject noSwitch{{"model", QJsonObject{{"ports", QJsonArray()}}}};

bool looked(KvmdDevice& device)
{
    QSignalSpy done(&device, &KvmdDevice::looked);
    device.look();
    return done.wait(60000);
}

} // namespace

class TestKvmdLooks : public KvmdRigTest {
    Q_OBJECT

public:
    // The Comet's kvmd (its version call, its query token), and a screen that stays as it is.
    TestKvmdLooks() { fakeMode = kvmdComet + kvmdStill; }

private Q_SLOTS:
    void aPlainPiKvmTellsItsModelInItsInformation_data();
    void aPlainPiKvmTellsItsModelInItsInformation();
    void statusFromAnswers_data();
    void statusFromAnswers();
    void stateWordsOfFailures_data();
    void stateWordsOfFailures();
    void boardIsRemembered();
    void inputSwitchHidesTheKeyboardUntilOnline();
    void severalInputsOutliveTheDeviceObject();
    void looksKeepTheirPace();

private:
    bool tellAnswers(const QJsonObject& answers);
};

// Each member: a path and either a result (answered 200 in kvmd's envelope), a status number,
// or a whole told answer (an object with "status").
bool TestKvmdLooks::tellAnswers(const QJsonObject& answers)
{
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        QJsonObject told = !it->isObject() ? QJsonObject{{"status", it->toInt()}, {"text", "no"}}
            : it->toObject().contains(u"status") ? it->toObject()
                                                 : QJsonObject{{"status", 200}, {"json", result(it->toObject())}};
        told.insert(u"path", it.key());
        if (!rig.tell(told))
            return false;
    }
    return true;
}

void TestKvmdLooks::statusFromAnswers_data()
{
    QTest::addColumn<QJsonObject>("answers");
    QTest::addColumn<QString>("status");

    const QJsonObject hid{{"keyboard", QJsonObject{{"online", true}}}, {"mouse", QJsonObject{{"absolute", true}}}};
    const QJsonObject info{{"hw", QJsonObject{{"health", QJsonObject{{"temp", QJsonObject{{"cpu", 47.5}}}}}}}};
    const QJsonObject boardOn{{"enabled", true}, {"leds", QJsonObject{{"power", true}}}};
    const QJsonObject boardOff{{"enabled", true}, {"leds", QJsonObject{{"power", false}}}};

    QTest::newRow("everything") << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/info", info},
                                               {"/api/hid", hid}, {"/api/atx", boardOn}, {"/api/switch", twoPorts}}
                                << "online signal=1 1920x1080 keyboard=1 temp=47.5 board=1 power=1 ports=2@1";
    QTest::newRow("hdmi says no signal")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd, false)}, {"/api/switch", noSwitch}}
        << "no_signal signal=0 1920x1080 keyboard=1 temp=47.5 board=1 power=0";
    QTest::newRow("source offline, no size")
        << QJsonObject{{"/api/streamer", streamerOf({{"online", false}})}, {"/api/atx", 500}, {"/api/switch", noSwitch}}
        << "no_signal signal=0 0x0 keyboard=1 temp=47.5 board=0 power=?";
    QTest::newRow("nothing said of the signal")
        << QJsonObject{{"/api/streamer", QJsonObject{}}, {"/api/switch", noSwitch}}
        << "online signal=? 0x0 keyboard=1 temp=47.5 board=1 power=0";
    QTest::newRow("info, hid and atx fail")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/info", 500}, {"/api/hid", 404}, {"/api/atx", 503},
                       {"/api/switch", 500}}
        << "online signal=1 1920x1080 keyboard=? temp=? board=0 power=?";
    QTest::newRow("health empty, hw health read")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/switch", noSwitch},
                       {"/api/info", QJsonObject{{"health", QJsonObject()},
                                                 {"hw", QJsonObject{{"health", QJsonObject{{"temp", QJsonObject{{"cpu", 50}}}}}}}}}}
        << "online signal=1 1920x1080 keyboard=1 temp=50 board=1 power=0 note=power_led_unwired";
    QTest::newRow("temperature out of range, keyboard not a bool")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/switch", noSwitch},
                       {"/api/info", QJsonObject{{"health", QJsonObject{{"temp", QJsonObject{{"cpu", 301}}}}}}},
                       {"/api/hid", QJsonObject{{"keyboard", QJsonObject{{"online", "yes"}}}}}}
        << "online signal=1 1920x1080 keyboard=? temp=? board=1 power=0 note=power_led_unwired";
    QTest::newRow("power light off while the screen shows")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/atx", boardOff}, {"/api/switch", noSwitch}}
        << "online signal=1 1920x1080 keyboard=1 temp=47.5 board=1 power=0 note=power_led_unwired";
    QTest::newRow("power light off, several inputs")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/atx", boardOff}, {"/api/switch", twoPorts}}
        << "online signal=1 1920x1080 keyboard=1 temp=47.5 board=1 power=0 ports=2@1";
    QTest::newRow("board switched off")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)}, {"/api/atx", QJsonObject{{"enabled", false}}},
                       {"/api/switch", noSwitch}}
        << "online signal=1 1920x1080 keyboard=1 temp=47.5 board=0 power=?";
    QTest::newRow("one port is no switch")
        << QJsonObject{{"/api/streamer", streamerOf(fullHd)},
                       {"/api/switch", QJsonObject{{"model", QJsonObject{{"ports", QJsonArray{QJsonObject()}}}},
                                                   {"summary", QJsonObject{{"active_port", 0}}}}}}
        << "online signal=1 1920x1080 keyboard=1 temp=47.5 board=1 power=0 note=power_led_unwired";
}

void TestKvmdLooks::statusFromAnswers()
{
    QFETCH(QJsonObject, answers);
    QFETCH(QString, status);
    QVERIFY(tellAnswers(answers));
    const auto device = rig.device();
    QCOMPARE(device->status().state, QStringLiteral("connecting"));
    QVERIFY(looked(*device));
    const Status shown = device->status();
    QCOMPARE(described(shown), status);
    QCOMPARE(shown.about.model, QStringLiteral("v4plus"));
    QCOMPARE(shown.about.version, QStringLiteral("3.291"));
    QVERIFY(shown.last_seen_ago.has_value());
}

void TestKvmdLooks::aPlainPiKvmTellsItsModelInItsInformation_data()
{
    QTest::addColumn<QJsonValue>("info"); // "/api/info"'s result; none: the fake's own
    QTest::addColumn<QString>("about");
    QTest::newRow("kvmd 4.x") << QJsonValue() << "PiKVM v4plus 4.197";
    QTest::newRow("platform under system")
        << QJsonValue(QJsonObject{{"system", QJsonObject{{"kvmd", QJsonObject{{"version", "4.201"}}},
                                                         {"platform", QJsonObject{{"model", "v3"}}}}}})
        << "PiKVM v3 4.201";
    QTest::newRow("only the computer inside")
        << QJsonValue(QJsonObject{{"hw", QJsonObject{{"platform", QJsonObject{{"model", QJsonValue()},
                                                                              {"base", "Raspberry Pi 4 Model B"}}}}},
                                  {"system", QJsonObject{{"kvmd", QJsonObject{{"version", 3.2}}}}}})
        << "Raspberry Pi 4 Model B 3.2";
    QTest::newRow("nothing said") << QJsonValue(QJsonObject{}) << " ";
}

// A plain PiKVM has no version call: the card's model and version come from "/api/info".
void TestKvmdLooks::aPlainPiKvmTellsItsModelInItsInformation()
{
    QFETCH(QJsonValue, info);
    QFETCH(QString, about);
    KvmdRig plain;
    QVERIFY2(plain.start() && plain.fresh(), qPrintable(plain.trouble()));
    if (info.isObject())
        QVERIFY(plain.tell({{"path", "/api/info"}, {"status", 200},
                            {"json", QJsonObject{{"ok", true}, {"result", info}}}}));
    const auto device = plain.device();
    QVERIFY(looked(*device));
    const Status shown = device->status();
    QCOMPARE(shown.state, QStringLiteral("online"));
    QCOMPARE(shown.about.model + u' ' + shown.about.version, about);
    QCOMPARE(plain.count(QStringLiteral("GET /api/upgrade/version")), 1);
}

void TestKvmdLooks::stateWordsOfFailures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QJsonObject>("answers");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("code");

    QTest::newRow("wrong password") << "nope" << QJsonObject() << false << "auth" << "auth_failed";
    QTest::newRow("no password") << "" << QJsonObject() << false << "auth" << "no_password";
    QTest::newRow("login answered 500") << "test" << QJsonObject{{"/api/auth/login", 500}} << false << "error"
                                        << "no_sign_in";
    QTest::newRow("streamer answered 500") << "test" << QJsonObject{{"/api/streamer", 500}} << false << "offline"
                                           << "bad_response";
    QTest::newRow("plain address sent to https")
        << "test"
        << QJsonObject{{"/api/streamer", QJsonObject{{"status", 308}, {"text", ""},
                                                      {"headers", QJsonObject{{"Location", "https://127.0.0.1/"}}}}}}
        << false << "error" << "https_only";
    QTest::newRow("nobody there") << "test" << QJsonObject() << true << "offline" << "unreachable";
}

void TestKvmdLooks::stateWordsOfFailures()
{
    QFETCH(QString, password);
    QFETCH(QJsonObject, answers);
    QFETCH(bool, unreachable);
    QFETCH(QString, state);
    QFETCH(QString, code);
    QVERIFY(tellAnswers(answers));
    KvmdDevice::WayIn way = rig.way();
    if (unreachable)
        way.address.setPort(closedPort());
    KvmdDevice device(way, password, rig.paces);
    device.useClock([this] { return rig.clock; });
    QVERIFY(looked(device));
    QCOMPARE(device.status().state, state);
    QCOMPARE(device.status().error.code, code);
}

void TestKvmdLooks::boardIsRemembered()
{
    const auto device = rig.device();
    QVERIFY(tellAnswers({{"/api/atx", QJsonObject{{"enabled", true}, {"leds", QJsonObject{{"power", true}}}}}}));
    QVERIFY(looked(*device));
    QCOMPARE(described(device->status()), QStringLiteral("online signal=1 1920x1080 keyboard=1 temp=47.5 board=1 power=1 ports=2@0"));

    // Looks without a board state keep the board a while, and its power a shorter while.
    QVERIFY(tellAnswers({{"/api/atx", 500}}));
    rig.clock += 9000;
    QVERIFY(looked(*device));
    QCOMPARE(device->status().atx.enabled, true);
    QCOMPARE(device->status().atx.power, std::optional<bool>(true));
    rig.clock += 21000;
    QVERIFY(looked(*device));
    QCOMPARE(device->status().atx.enabled, true);
    QCOMPARE(device->status().atx.power, std::nullopt);
    rig.clock += 31000;
    QVERIFY(looked(*device));
    QCOMPARE(device->status().atx.enabled, false);
}

void TestKvmdLooks::inputSwitchHidesTheKeyboardUntilOnline()
{
    const auto device = rig.device();
    const auto switchTo = [&](int port, bool keyboard) {
        QJsonObject ports = twoPorts;
        ports.insert(u"summary", QJsonObject{{"active_port", port}});
        return tellAnswers({{"/api/switch", ports},
                            {"/api/hid", QJsonObject{{"keyboard", QJsonObject{{"online", keyboard}}}}}});
    };
    // The first look that sees a switch marks nothing as changed.
    QVERIFY(switchTo(0, false));
    QVERIFY(looked(*device));
    QCOMPARE(device->status().usb.keyboard, std::optional<bool>(false));
    QVERIFY(switchTo(1, false));
    QVERIFY(looked(*device));
    QCOMPARE(device->status().ports.active, 1);
    QCOMPARE(device->status().usb.keyboard, std::nullopt);
    QVERIFY(looked(*device));
    QCOMPARE(device->status().usb.keyboard, std::nullopt);
    QVERIFY(switchTo(1, true));
    QVERIFY(looked(*device));
    QCOMPARE(device->status().usb.keyboard, std::optional<bool>(true));
    QVERIFY(switchTo(1, false));
    QVERIFY(looked(*device));
    QCOMPARE(device->status().usb.keyboard, std::optional<bool>(false));
}

void TestKvmdLooks::severalInputsOutliveTheDeviceObject()
{
    const auto kept = std::make_shared<zorv::core::KvmdKept>();
    const QJsonObject boardOff{{"enabled", true}, {"leds", QJsonObject{{"power", false}}}};
    {
        const auto first = rig.device();
        first->takeSwitchKeyHolder(kept);
        QVERIFY(tellAnswers({{"/api/atx", boardOff}}));
        QVERIFY(looked(*first));
        QVERIFY(!kept->severalInputsKey.isEmpty());
        // A later look without ports keeps the note away.
        QVERIFY(tellAnswers({{"/api/switch", noSwitch}}));
        rig.clock += rig.paces.rareAskEvery + 1;
        QVERIFY(looked(*first));
        QVERIFY(first->status().ports.list.isEmpty());
        QCOMPARE(first->status().atx.note.code, QString());
    }
    const auto again = rig.device();
    again->takeSwitchKeyHolder(kept);
    QVERIFY(looked(*again));
    QCOMPARE(again->status().atx.note.code, QString());

    // Another address is another KVM: its key does not match.
    const auto other = std::make_shared<zorv::core::KvmdKept>();
    other->severalInputsKey = "http://elsewhere windows";
    const auto fresh = rig.device();
    fresh->takeSwitchKeyHolder(other);
    QVERIFY(looked(*fresh));
    QCOMPARE(fresh->status().atx.note.code, QStringLiteral("power_led_unwired"));
}

void TestKvmdLooks::looksKeepTheirPace()
{
    const auto device = rig.device();
    QVERIFY(device->lookDue());
    std::optional<bool> waited;
    device->afterLook(600, [&](bool stillLooking) { waited = stillLooking; });
    QVERIFY(!waited.has_value()); // never before afterLook returns
    QVERIFY(QTest::qWaitFor([&] { return waited.has_value(); }, 5000));
    QCOMPARE(*waited, false);

    // A second look while one runs changes nothing; the look's end answers afterLook.
    waited.reset();
    QSignalSpy done(device.get(), &KvmdDevice::looked);
    device->look();
    device->look();
    device->afterLook(60000, [&](bool stillLooking) { waited = stillLooking; });
    QVERIFY(done.wait(60000));
    QCOMPARE(waited, std::optional<bool>(false));
    // The look does not wait for its read of the drive. When that answer comes after the look
    // settled, the card's media changed and a look is due at once; one more look settles it.
    QTRY_VERIFY_WITH_TIMEOUT(!zorv::core::KvmdDeviceProbe::driveAsking(*device), 60000);
    if (device->lookDue()) {
        device->look();
        QVERIFY(done.wait(60000));
    }

    QVERIFY(!device->lookDue());
    rig.clock += rig.paces.lookEvery;
    QVERIFY(!device->lookDue());
    rig.clock += 1;
    QVERIFY(device->lookDue());
}

QTEST_GUILESS_MAIN(TestKvmdLooks)
#include "tst_kvmd_looks.moc"
