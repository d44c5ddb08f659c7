// The PiKVM device signs in against the fake kvmd: one login for many askers, the sign-in
// pacing across device objects, the login's answers read into tokens and failures.
#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "support/hostile_front.h"
#include "support/kvmd_rig.h"

#include <QJsonArray>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::KvmdDevice;
using zorv::core::KvmdDeviceProbe;
using namespace zorv::test;

namespace {

Result<QByteArray> tokenOf(KvmdDevice& device)
{
    return answerTo<QByteArray>([&](auto answer) { device.withToken(answer); });
}

} // namespace

class TestKvmdSignIn : public KvmdRigTest {
    Q_OBJECT

private Q_SLOTS:
    void oneLoginServesEveryAsker();
    void wrongPasswordWaits();
    void secondDeviceWaitsForTheFirst();
    void loginAnswers_data();
    void loginAnswers();
    void loginOutcomeOutlivesTheDevice_data();
    void loginOutcomeOutlivesTheDevice();
    void unreachableDeviceIsHeldDown();
    void noPassword();
    void plainAddressSentToHttps();
    void forgottenSignInsTryAgain();
    void identify_data();
    void identify();
    void tokensOfLoginAnswers_data();
    void tokensOfLoginAnswers();
    void signInSwitchedOff();
    void userNameOutsideKvmdsRule();
    void sessionsEndByThemselves();
    void refusedAnswersArePaced_data();
    void refusedAnswersArePaced();
};

void TestKvmdSignIn::oneLoginServesEveryAsker()
{
    const auto device = rig.device();
    const int loginsBefore = rig.count(QStringLiteral("POST /api/auth/login"));
    QList<int> order;
    QList<QByteArray> tokens;
    for (int i = 0; i < 10; ++i) {
        device->withToken([&, i](Result<QByteArray> got) {
            order.append(i);
            tokens.append(got.ok() ? got.value() : QByteArray());
        });
    }
    QVERIFY(QTest::qWaitFor([&] { return order.size() == 10; }, 60000));
    QCOMPARE(order, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY(!tokens.first().isEmpty());
    QCOMPARE(tokens.count(tokens.first()), 10);
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), loginsBefore + 1);
}

void TestKvmdSignIn::wrongPasswordWaits()
{
    const auto device = rig.device(QStringLiteral("not the password"));
    const int loginsBefore = rig.count(QStringLiteral("POST /api/auth/login"));
    const Result<QByteArray> first = tokenOf(*device);
    QCOMPARE(codeOf(first), QStringLiteral("auth_failed"));
    QCOMPARE(messageOf(first), QStringLiteral("Login rejected - check the username and password"));

    // While the pacing makes the password wait, nothing is sent: the same failure comes back.
    rig.clock += rig.paces.wrongPasswordWait / 2;
    const Result<QByteArray> again = tokenOf(*device);
    QCOMPARE(codeOf(again), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), loginsBefore + 1);

    // A new device object of the same KVM and password waits just the same.
    const auto another = rig.device(QStringLiteral("not the password"));
    QCOMPARE(codeOf(tokenOf(*another)), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), loginsBefore + 1);

    // Once the wait is over the password is tried again.
    rig.clock += rig.paces.wrongPasswordWait * 4;
    QCOMPARE(codeOf(tokenOf(*device)), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), loginsBefore + 2);
}

void TestKvmdSignIn::secondDeviceWaitsForTheFirst()
{
    QVERIFY(rig.tell({{"path", "/api/auth/login"}, {"delay_ms", 700}, {"times", 1}}));
    const auto first = rig.device();
    const auto second = rig.device();
    QSignalSpy waits(second.get(), &KvmdDevice::waitsForAnotherSignIn);
    const int loginsBefore = rig.count(QStringLiteral("POST /api/auth/login"));

    std::optional<Result<QByteArray>> firstToken;
    std::optional<Result<QByteArray>> secondToken;
    first->withToken([&](Result<QByteArray> got) { firstToken = std::move(got); });
    // The first login is under way before the second device asks.
    QVERIFY(QTest::qWaitFor([&] { return rig.count(QStringLiteral("POST /api/auth/login")) > loginsBefore; }, 20000));
    second->withToken([&](Result<QByteArray> got) {
        QVERIFY(firstToken.has_value()); // it waited for the first sign-in to end
        secondToken = std::move(got);
    });
    QVERIFY(QTest::qWaitFor([&] { return secondToken.has_value(); }, 60000));
    QCOMPARE(waits.size(), 1);
    QVERIFY(firstToken->ok());
    QVERIFY(secondToken->ok());
    // The second signed in by itself: its own session.
    QVERIFY(firstToken->value() != secondToken->value());
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), loginsBefore + 2);
}

void TestKvmdSignIn::loginAnswers_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    const QString longToken(513, u'a');
    QTest::newRow("token too long")
        << QJsonObject{{"status", 200}, {"json", QJsonObject{{"ok", true}, {"result", QJsonObject{{"token", longToken}}}}}}
        << "no_sign_in"
        << "The device does not sign Zorv in (Login succeeded but the device returned no session token). It is asked "
           "again shortly.";
    QTest::newRow("server error")
        << QJsonObject{{"status", 500}, {"text", "oops"}} << "no_sign_in"
        << "The device does not sign Zorv in (Login failed (HTTP 500)). It is asked again shortly.";
    QTest::newRow("forbidden") << QJsonObject{{"status", 403}, {"json", QJsonObject{{"ok", false}}}} << "auth_failed"
                               << "Login rejected - check the username and password";
    QTest::newRow("unauthorized") << QJsonObject{{"status", 401}, {"text", ""}} << "auth_failed"
                                  << "Login rejected - check the username and password";
    QTest::newRow("token in the cookie alone")
        << QJsonObject{{"status", 200},
                       {"json", QJsonObject{{"ok", true}, {"result", QJsonObject{{"token", false}}}}},
                       {"headers", QJsonObject{{"Set-Cookie", "auth_token=cookie.Token-1; Path=/"}}}}
        << "ok" << "";
}

void TestKvmdSignIn::loginAnswers()
{
    QFETCH(QJsonObject, told);
    QFETCH(QString, code);
    QFETCH(QString, message);
    told.insert(QStringLiteral("path"), QStringLiteral("/api/auth/login"));
    told.insert(QStringLiteral("times"), 1);
    QVERIFY(rig.tell(told));
    const auto device = rig.device();
    const Result<QByteArray> got = tokenOf(*device);
    QCOMPARE(codeOf(got), code);
    QCOMPARE(messageOf(got), message);
    if (got.ok())
        QCOMPARE(got.value(), QByteArray("cookie.Token-1"));
}

void TestKvmdSignIn::loginOutcomeOutlivesTheDevice_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("wrongCount");
    QTest::newRow("signed in") << "test" << 0;
    QTest::newRow("wrong password") << "nope" << 1;
}

void TestKvmdSignIn::loginOutcomeOutlivesTheDevice()
{
    QFETCH(QString, password);
    QFETCH(int, wrongCount);
    QVERIFY(rig.tell({{"path", "/api/auth/login"}, {"delay_ms", 500}, {"times", 1}}));
    auto device = rig.device(password);
    const auto key = zorv::core::SignInPacing::keyOf(u"login", rig.address(), u"admin", password);
    bool called = false;
    const int loginsBefore = rig.count(QStringLiteral("POST /api/auth/login"));
    device->withToken([&](Result<QByteArray>) { called = true; });
    QVERIFY(QTest::qWaitFor([&] { return rig.count(QStringLiteral("POST /api/auth/login")) > loginsBefore; }, 20000));
    QVERIFY(rig.pacing->anotherUnderWay(key));
    device.reset();
    // The login's answer still tells the pacing, and nothing of the device is called.
    QVERIFY(QTest::qWaitFor([&] { return !rig.pacing->anotherUnderWay(key); }, 20000));
    QCOMPARE(rig.pacing->wrongCount(key), wrongCount);
    QVERIFY(!called);
}

void TestKvmdSignIn::unreachableDeviceIsHeldDown()
{
    // The check before the login finds nobody: no password goes out, the pacing is untouched
    // and the device is held down.
    KvmdDevice::WayIn way = rig.way();
    way.address.setPort(closedPort());
    KvmdDevice device(way, QStringLiteral("test"), rig.paces);
    device.useClock([this] { return rig.clock; });
    const Result<QByteArray> got = tokenOf(device);
    QCOMPARE(codeOf(got), QStringLiteral("unreachable"));
    const auto key = zorv::core::SignInPacing::keyOf(u"login", way.address, u"admin", u"test");
    QCOMPARE(rig.pacing->waitLeft(key), 0);
    QCOMPARE(rig.pacing->wrongCount(key), 0);
    // The failure to reach it holds the device down.
    QVERIFY(KvmdDeviceProbe::heldFor(device) > 0);
}

void TestKvmdSignIn::noPassword()
{
    const auto device = rig.device(QString());
    const Result<QByteArray> got = tokenOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("no_password"));
    QCOMPARE(messageOf(got), QStringLiteral("No password saved for this device"));
}

void TestKvmdSignIn::plainAddressSentToHttps()
{
    QVERIFY(rig.tell({{"path", "/api/auth/check"},
                      {"status", 301},
                      {"text", ""},
                      {"headers", QJsonObject{{"Location", "https://127.0.0.1:9443/"}}}}));
    const auto device = rig.device();
    const int checks = rig.count(QStringLiteral("GET /api/auth/check"));
    const int logins = rig.count(QStringLiteral("POST /api/auth/login"));
    const Result<QByteArray> got = tokenOf(*device);
    QCOMPARE(codeOf(got), QStringLiteral("https_only"));
    QVERIFY(messageOf(got).endsWith(u"type https://127.0.0.1:9443"));
    // Held for the failure base without asking: no password went out.
    rig.clock += rig.paces.retryWait - 1;
    QCOMPARE(tokenOf(*device).error(), got.error());
    QCOMPARE(rig.count(QStringLiteral("GET /api/auth/check")), checks + 1);
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins);
}

void TestKvmdSignIn::forgottenSignInsTryAgain()
{
    const auto device = rig.device(QStringLiteral("old"));
    QCOMPARE(codeOf(tokenOf(*device)), QStringLiteral("auth_failed"));
    const int logins = rig.count(QStringLiteral("POST /api/auth/login"));
    QCOMPARE(codeOf(tokenOf(*device)), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins);
    // The wall forgets what that password earned (the KVM was edited): it is tried at once.
    KvmdDevice::forgetSignIns(rig.way(), QStringLiteral("old"), rig.paces);
    QCOMPARE(codeOf(tokenOf(*device)), QStringLiteral("auth_failed"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins + 1);
}

void TestKvmdSignIn::identify_data()
{
    QTest::addColumn<bool>("comet");
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("identity");
    QTest::newRow("comet") << true << QJsonObject() << "v4plus 3.291 pikvm.test";
    QTest::newRow("comet without hostname request")
        << true << QJsonObject{{"path", "/api/system/get_hostname"}, {"status", 404}, {"text", ""}} << "v4plus 3.291 ";
    // A plain PiKVM tells its model and version in its information, and has no hostname call.
    QTest::newRow("pikvm") << false << QJsonObject() << "PiKVM v4plus 4.197 ";
    QTest::newRow("pikvm without information")
        << false << QJsonObject{{"path", "/api/info"}, {"status", 500}, {"text", ""}} << "  ";
    QTest::newRow("check refused")
        << false << QJsonObject{{"path", "/api/auth/check"}, {"status", 500}, {"text", ""}} << "bad_response";
}

void TestKvmdSignIn::identify()
{
    QFETCH(bool, comet);
    QFETCH(QJsonObject, told);
    QFETCH(QString, identity);
    KvmdRig cometRig;
    if (comet)
        QVERIFY2(cometRig.start({}, kvmdComet) && cometRig.fresh(), qPrintable(cometRig.trouble()));
    KvmdRig& rig = comet ? cometRig : this->rig;
    if (!told.isEmpty())
        QVERIFY(rig.tell(told));
    const auto device = rig.device();
    const auto got = answerTo<KvmdDevice::Identity>([&](auto answer) { device->identify(answer); });
    QCOMPARE(got.ok() ? got->model + u' ' + got->version + u' ' + got->hostname : codeOf(got), identity);
    if (!comet)
        QCOMPARE(rig.count(QStringLiteral("GET /api/system/get_hostname")), 0);
    // It answered, and was never looked at.
    QCOMPARE(device->status().state, QStringLiteral("connecting"));
    const std::optional<std::int32_t> ago = device->status().last_seen_ago;
    QVERIFY(ago && *ago >= 0 && *ago <= 1);
}

// A PiKVM whose sign-in is switched off answers the login 200 with no cookie and takes every
// call without one: it is signed in without a token, and asked for one again once it refuses.
void TestKvmdSignIn::signInSwitchedOff()
{
    KvmdRig open;
    QVERIFY2(open.start({}, {QStringLiteral("--no-auth")}) && open.fresh(), qPrintable(open.trouble()));
    const auto device = open.device();
    const Result<QByteArray> got = tokenOf(*device);
    QVERIFY2(got.ok(), qPrintable(messageOf(got)));
    QVERIFY(got->isEmpty());
    QSignalSpy looked(device.get(), &KvmdDevice::looked);
    device->look();
    QVERIFY(looked.wait(20000));
    QCOMPARE(device->status().state, QStringLiteral("online"));
    QCOMPARE(device->status().about.version, QStringLiteral("4.197"));
    const auto picture = answerTo<zorv::core::Snapshot>([&](auto answer) { device->askSnapshot(640, answer); });
    QVERIFY2(picture.ok(), qPrintable(messageOf(picture)));
    QCOMPARE(open.count(QStringLiteral("POST /api/auth/login")), 1);

    // Its lines go without a cookie: the event line that wakes a sleeping streamer, and the console.
    QVERIFY(open.set({{"asleep", true}}));
    open.clock += 60000; // past the kept pictures
    const auto idle = answerTo<zorv::core::Snapshot>([&](auto answer) { device->askSnapshot(480, answer); });
    QCOMPARE(codeOf(idle), QStringLiteral("no_stream"));
    QVERIFY(KvmdDeviceProbe::awakeLineOpen(*device));
    QVERIFY(QTest::qWaitFor([&] { return open.count(QStringLiteral("GET /api/ws?stream=1")) > 0; }, 20000));
    Result<zorv::core::Snapshot> woken = Error("test:none", "");
    QVERIFY(QTest::qWaitFor([&] {
        open.clock += open.paces.askBackoffBase;
        woken = answerTo<zorv::core::Snapshot>([&](auto answer) { device->askSnapshot(480, answer); });
        return woken.ok();
    }, 30000));
    std::optional<Result<std::unique_ptr<zorv::core::KvmdConsoleLine>>> console;
    bool opened = false;
    device->openConsole([&](Result<std::unique_ptr<zorv::core::KvmdConsoleLine>> line) {
        if (line.ok())
            connect(line.value().get(), &zorv::core::KvmdConsoleLine::opened, [&] { opened = true; });
        console = std::move(line);
    });
    QTRY_VERIFY_WITH_TIMEOUT(console.has_value(), 20000);
    QVERIFY2(console->ok(), qPrintable(messageOf(*console)));
    QTRY_VERIFY_WITH_TIMEOUT(opened, 20000);
    QVERIFY(open.set({{"asleep", false}}));

    // Its sign-in switched on again: the refused call signs in and goes once more.
    QVERIFY(open.set({{"no_auth", false}}));
    const auto info = answerTo<QJsonObject>([&](auto answer) {
        KvmdDevice::Ask ask;
        ask.path = QStringLiteral("/api/info");
        KvmdDeviceProbe::ask(*device, ask, answer);
    });
    QVERIFY2(info.ok(), qPrintable(messageOf(info)));
    QCOMPARE(open.count(QStringLiteral("POST /api/auth/login")), 2);
    QCOMPARE(KvmdDeviceProbe::token(*device).size(), 64);
}

// kvmd refuses a user name outside its rule with 400 before it looks at the password.
void TestKvmdSignIn::userNameOutsideKvmdsRule()
{
    KvmdDevice::WayIn way = rig.way();
    way.user = QStringLiteral("Admin");
    KvmdDevice device(way, QStringLiteral("test"), rig.paces);
    device.useClock([this] { return rig.clock; });
    const Result<QByteArray> got = tokenOf(device);
    QCOMPARE(codeOf(got), QStringLiteral("auth_failed"));
    QVERIFY2(messageOf(got).startsWith(u"The KVM takes no user name \"Admin\": a PiKVM's user names are lower-case"_qs),
             qPrintable(messageOf(got)));
    // Held: asked again at once, nothing goes out.
    const int logins = rig.count(QStringLiteral("POST /api/auth/login"));
    QCOMPARE(tokenOf(device).error(), got.error());
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins);
}

// The program never gives a session back: each lasts a day on the device, so that those of its
// earlier starts end, and the device's refusal of one past its end signs in again unseen.
void TestKvmdSignIn::sessionsEndByThemselves()
{
    const auto sessions = [this] { return rig.read(QStringLiteral("/fake/sessions")).value("sessions").toArray(); };
    QList<std::shared_ptr<KvmdDevice>> starts;
    for (int i = 0; i < 3; ++i) {
        starts.append(rig.device());
        QVERIFY2(tokenOf(*starts.last()).ok(), "no sign-in");
    }
    QCOMPARE(sessions().size(), 3);
    for (const QJsonValue& session : sessions()) {
        QCOMPARE(session.toObject().value("expire").toInt(), 86400);
        QVERIFY(session.toObject().value("left").toInt() >= 86399);
    }
    const int logins = rig.count(QStringLiteral("POST /api/auth/login"));

    QVERIFY(rig.post(QStringLiteral("/fake/clock"), {{"ahead", 86398}}));
    const auto info = [&](KvmdDevice& device) {
        return answerTo<QJsonObject>([&](auto answer) {
            KvmdDevice::Ask ask;
            ask.path = QStringLiteral("/api/info");
            KvmdDeviceProbe::ask(device, ask, answer);
        });
    };
    QVERIFY(info(*starts.last()).ok());
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins);

    QVERIFY(rig.post(QStringLiteral("/fake/clock"), {{"ahead", 2}}));
    const Result<QJsonObject> after = info(*starts.last());
    QVERIFY2(after.ok(), qPrintable(messageOf(after)));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins + 1);
    QCOMPARE(sessions().size(), 1);
}

// A login answered with what this program refuses, a head without end as a body without end, is
// a try that came to nothing, paced as one: a card asking for its token every second of a
// minute sends the password no sooner than the pacing lets it.
void TestKvmdSignIn::refusedAnswersArePaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    QTest::newRow("a head without end") << "head" << "no_sign_in";
    QTest::newRow("a body without end") << "plain" << "no_sign_in";
}

void TestKvmdSignIn::refusedAnswersArePaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    HostileFront front;
    QVERIFY2(front.start(rig.address().port(), 64 * 1048576), qPrintable(front.trouble()));
    QVERIFY(front.plan("POST", QStringLiteral("/api/auth/login"), kind, QStringLiteral("application/json"), true));
    KvmdDevice::WayIn way = rig.way();
    way.address = front.url();
    KvmdDevice device(way, QStringLiteral("test"), rig.paces);
    device.useClock([this] { return rig.clock; });

    const qint64 start = rig.clock;
    QList<qint64> logins; // test-clock times at which a login went
    QStringList codes;
    while (rig.clock - start < 60000) {
        codes << codeOf(tokenOf(device));
        for (int sent = front.answers(); logins.size() < sent;)
            logins.append(rig.clock - start);
        rig.clock += 1000;
    }
    qInfo("%s: %lld logins in 60 s", QTest::currentDataTag(), qint64(logins.size()));
    QVERIFY2(!logins.isEmpty(), "no login went");
    QCOMPARE(logins.first(), 0);
    QStringList at;
    for (const qint64 t : logins)
        at << QString::number(t);
    for (qsizetype i = 1; i < logins.size(); ++i)
        QVERIFY2(logins[i] - logins[i - 1] >= rig.paces.retryWait, qPrintable(u"logins at ms " + at.join(u", ")));
    // Told as a sign-in that came to nothing, in the words of what refused the answer.
    QCOMPARE(codes.count(code), codes.size());
}

void TestKvmdSignIn::tokensOfLoginAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("cookies");
    QTest::addColumn<QByteArray>("token");

    QTest::newRow("result token") << QByteArray(R"({"result":{"token":"abc"}})") << QStringList{"auth_token=zzz"}
                                  << QByteArray("abc");
    QTest::newRow("token of 512") << QByteArray(R"({"result":{"token":")" + QByteArray(512, 'x') + R"("}})")
                                  << QStringList() << QByteArray(512, 'x');
    QTest::newRow("token of 513") << QByteArray(R"({"result":{"token":")" + QByteArray(513, 'x') + R"("}})")
                                  << QStringList{"auth_token=zzz"} << QByteArray();
    QTest::newRow("token with a space") << QByteArray(R"({"result":{"token":"a b"}})") << QStringList() << QByteArray();
    QTest::newRow("number token, cookies not read") << QByteArray(R"({"result":{"token":7}})")
                                                    << QStringList{"auth_token=zzz"} << QByteArray();
    QTest::newRow("token 0, one cookie") << QByteArray(R"({"result":{"token":0}})") << QStringList{"auth_token=zzz"}
                                         << QByteArray("zzz");
    QTest::newRow("no token, two cookies") << QByteArray(R"({"result":{}})")
                                           << QStringList{"auth_token=a", "auth_token=b"} << QByteArray();
    QTest::newRow("other cookie") << QByteArray("not json") << QStringList{"Auth_Token=a"} << QByteArray();
    QTest::newRow("cookie of bad shape") << QByteArray() << QStringList{"auth_token=a;b"} << QByteArray();
}

void TestKvmdSignIn::tokensOfLoginAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, cookies);
    QFETCH(QByteArray, token);
    QList<QNetworkCookie> made;
    for (const QString& cookie : cookies) {
        const qsizetype equals = cookie.indexOf(u'=');
        made.append(QNetworkCookie(cookie.left(equals).toLatin1(), cookie.mid(equals + 1).toLatin1()));
    }
    QCOMPARE(zorv::core::tokenOf(body, made), token);
}

QTEST_GUILESS_MAIN(TestKvmdSignIn)
#include "tst_kvmd_sign_in.moc"
