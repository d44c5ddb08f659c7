// The PiKVM device's requests against the fake kvmd: one resend after a refused session, the
// reach hold of a device that does not answer, kvmd's answer envelope, and stop().
#include "core/drivers/kvmd/kvmd_replies.h"
#include "support/kvmd_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::KvmdDevice;
using zorv::core::KvmdDeviceProbe;
using namespace zorv::test;

namespace {

KvmdDevice::Ask askOf(const QString& path)
{
    KvmdDevice::Ask ask;
    ask.path = path;
    return ask;
}

Result<QJsonObject> asked(KvmdDevice& device, const KvmdDevice::Ask& ask)
{
    return answerTo<QJsonObject>([&](auto answer) { KvmdDeviceProbe::ask(device, ask, answer); });
}

} // namespace

class TestKvmdRequests : public KvmdRigTest {
    Q_OBJECT

private Q_SLOTS:
    void refusedSessionIsRenewedOnce_data();
    void refusedSessionIsRenewedOnce();
    void sessionRefusedTwice();
    void reachHold();
    void askReadsTheEnvelope_data();
    void askReadsTheEnvelope();
    void stopAnswersOwedRequests();
    void answerResults_data();
    void answerResults();
    void refusals_data();
    void refusals();
    void eventLineTargets_data();
    void eventLineTargets();
};

void TestKvmdRequests::refusedSessionIsRenewedOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
}

void TestKvmdRequests::refusedSessionIsRenewedOnce()
{
    QFETCH(int, status);
    const auto device = rig.device();
    QVERIFY(asked(*device, askOf(QStringLiteral("/api/hid"))).ok());
    const QByteArray first = KvmdDeviceProbe::token(*device);
    const int logins = rig.count(QStringLiteral("POST /api/auth/login"));
    const int infos = rig.count(QStringLiteral("GET /api/info"));

    QVERIFY(rig.tell({{"path", "/api/info"}, {"status", status}, {"json", QJsonObject{{"ok", false}}}, {"times", 1}}));
    const Result<QJsonObject> got = asked(*device, askOf(QStringLiteral("/api/info")));
    QCOMPARE(codeOf(got), QStringLiteral("ok"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins + 1);
    QCOMPARE(rig.count(QStringLiteral("GET /api/info")), infos + 2);
    QVERIFY(KvmdDeviceProbe::token(*device) != first);
}

void TestKvmdRequests::sessionRefusedTwice()
{
    const auto device = rig.device();
    QVERIFY(rig.tell({{"path", "/api/info"}, {"status", 401}, {"json", QJsonObject{{"ok", false}}}}));
    const int infos = rig.count(QStringLiteral("GET /api/info"));
    const Result<QJsonObject> got = asked(*device, askOf(QStringLiteral("/api/info")));
    QCOMPARE(codeOf(got), QStringLiteral("auth_failed"));
    QCOMPARE(messageOf(got), QStringLiteral("Device keeps rejecting the session"));
    QCOMPARE(rig.count(QStringLiteral("GET /api/info")), infos + 2);

    // The failure is held for the failure base: no sign-in, no request.
    const int logins = rig.count(QStringLiteral("POST /api/auth/login"));
    rig.clock += rig.paces.retryWait - 1;
    QCOMPARE(messageOf(asked(*device, askOf(QStringLiteral("/api/hid")))),
             QStringLiteral("Device keeps rejecting the session"));
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins);
    rig.clock += 1;
    QVERIFY(asked(*device, askOf(QStringLiteral("/api/hid"))).ok());
    QCOMPARE(rig.count(QStringLiteral("POST /api/auth/login")), logins + 1);
}

void TestKvmdRequests::reachHold()
{
    const auto device = rig.device();
    QVERIFY(asked(*device, askOf(QStringLiteral("/api/hid"))).ok());
    QVERIFY(rig.set({{"drop", true}}));
    const auto sent = [&] { return rig.count(QStringLiteral("GET /api/info")); };
    const KvmdDevice::Ask info = askOf(QStringLiteral("/api/info"));

    // Successive holds of a silent device: 1000, 2000, 4000, 8000, then the cap.
    for (const qint64 hold : {1000, 2000, 4000, 8000, 15000, 15000}) {
        const int before = sent();
        const Result<QJsonObject> failed = asked(*device, info);
        QVERIFY2(codeOf(failed) == u"dropped" || codeOf(failed) == u"timeout", qPrintable(codeOf(failed)));
        QVERIFY(sent() > before);
        QCOMPARE(KvmdDeviceProbe::heldFor(*device), hold);
        // While the hold runs nothing goes out: the latest failure comes back at once.
        rig.clock += hold - 1;
        const int during = sent();
        QCOMPARE(asked(*device, info).error(), failed.error());
        QCOMPARE(sent(), during);
        rig.clock += 1;
    }

    // An even-when-down request goes out during a hold; its failure does not lengthen it.
    QVERIFY(!asked(*device, info).ok());
    const qint64 held = KvmdDeviceProbe::heldFor(*device);
    KvmdDevice::Ask anyway = info;
    anyway.evenWhenDown = true;
    rig.clock += 10;
    const int before = sent();
    QVERIFY(!asked(*device, anyway).ok());
    QVERIFY(sent() > before);
    QCOMPARE(KvmdDeviceProbe::heldFor(*device), held - 10);
    QVERIFY(KvmdDeviceProbe::downFromEvenWhenDown(*device));

    // A request that does not count toward the hold neither starts nor lengthens one.
    rig.clock += held;
    const int count = KvmdDeviceProbe::downCount(*device);
    KvmdDevice::Ask uncounted = info;
    uncounted.countsReach = false;
    QVERIFY(!asked(*device, uncounted).ok());
    QCOMPARE(KvmdDeviceProbe::downCount(*device), count);
    QVERIFY(KvmdDeviceProbe::heldFor(*device) <= 0);

    // One answer starts the count anew.
    QVERIFY(rig.set({{"drop", false}}));
    QVERIFY(asked(*device, info).ok());
    QCOMPARE(KvmdDeviceProbe::heldFor(*device), 0);
    QVERIFY(rig.set({{"drop", true}}));
    QVERIFY(!asked(*device, info).ok());
    QCOMPARE(KvmdDeviceProbe::heldFor(*device), 1000);
}

void TestKvmdRequests::askReadsTheEnvelope_data()
{
    QTest::addColumn<QJsonObject>("told");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("server error") << QJsonObject{{"status", 500}, {"text", "oops"}} << "bad_response"
                                  << "/api/info failed (HTTP 500)";
    QTest::newRow("array") << QJsonObject{{"status", 200}, {"json", QJsonArray{1, 2}}} << "bad_response"
                           << "/api/info returned unexpected data";
    QTest::newRow("result not an object")
        << QJsonObject{{"status", 200}, {"json", QJsonObject{{"ok", true}, {"result", 5}}}} << "bad_response"
        << "/api/info returned unexpected data";
    QTest::newRow("refused with ok false, status 200")
        << QJsonObject{{"status", 200}, {"json", QJsonObject{{"ok", false}, {"result", QJsonObject()}}}} << "ok" << "";
    QTest::newRow("sent to https")
        << QJsonObject{{"status", 302}, {"text", ""}, {"headers", QJsonObject{{"Location", "https://127.0.0.1:8443/"}}}}
        << "https_only"
        << "This KVM answers on HTTPS: its plain address sends everybody to https://127.0.0.1:8443. To use it "
           "there, type https://127.0.0.1:8443";
    QTest::newRow("sent elsewhere")
        << QJsonObject{{"status", 302}, {"text", ""}, {"headers", QJsonObject{{"Location", "https://other.test/"}}}}
        << "bad_response" << "/api/info failed (HTTP 302)";
}

void TestKvmdRequests::askReadsTheEnvelope()
{
    QFETCH(QJsonObject, told);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const auto device = rig.device();
    told.insert(QStringLiteral("path"), QStringLiteral("/api/info"));
    QVERIFY(rig.tell(told));
    const Result<QJsonObject> got = asked(*device, askOf(QStringLiteral("/api/info")));
    QCOMPARE(codeOf(got), code);
    QCOMPARE(messageOf(got), message);
    // A device that sends its plain address to HTTPS loses its session.
    QCOMPARE(KvmdDeviceProbe::token(*device).isEmpty(), code == u"https_only");
}

void TestKvmdRequests::stopAnswersOwedRequests()
{
    QVERIFY(rig.tell({{"path", "/api/auth/login"}, {"delay_ms", 300}, {"times", 1}}));
    const auto device = rig.device();
    const int infos = rig.count(QStringLiteral("GET /api/info"));
    KvmdDevice::Ask owed = askOf(QStringLiteral("/api/info"));
    owed.owed = true;
    QList<Result<KvmdDevice::Reply>> answers;
    KvmdDeviceProbe::request(*device, owed, [&](Result<KvmdDevice::Reply> got) { answers.append(std::move(got)); });
    KvmdDeviceProbe::request(*device, askOf(QStringLiteral("/api/hid")), [&](Result<KvmdDevice::Reply> got) {
        answers.append(std::move(got));
    });
    device->stop();
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().error().codeText(), QStringLiteral("stopped"));
    device->stop();
    QCOMPARE(answers.size(), 1);
    // The request that was not owed goes on once the token comes; the owed one is never sent.
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 2; }, 60000));
    QVERIFY(answers.last().ok());
    QCOMPARE(rig.count(QStringLiteral("GET /api/info")), infos);
}

void TestKvmdRequests::answerResults_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("result") << QByteArray(R"({"ok":false,"result":{"a":1}})") << QString();
    QTest::newRow("no result") << QByteArray(R"({"ok":true})") << "The device returned unexpected data";
    QTest::newRow("not json") << QByteArray("<html>") << "The device returned unexpected data";
    QByteArray large = R"({"result":{"a":")" + QByteArray(2097152, 'a') + R"("}})";
    QTest::newRow("over 2 MiB") << large << "The device sent far more data than this program accepts";
}

void TestKvmdRequests::answerResults()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    const Result<QJsonObject> got = zorv::core::kvmdAnswerResult(body);
    QCOMPARE(got.ok() ? QString() : got.error().messageText(), message);
    if (got.ok())
        QCOMPARE(got.value().value(u"a").toInt(), 1);
}

void TestKvmdRequests::refusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("message") << QByteArray(R"({"result":{"error":"E","error_msg":"Busy\tnow"}})") << "Busy now";
    QTest::newRow("empty message, word") << QByteArray(R"({"result":{"error":"AtxOperationError","error_msg":""}})")
                                         << "AtxOperationError";
    QTest::newRow("neither") << QByteArray(R"({"result":{}})") << "The device refused (HTTP 400)";
    QTest::newRow("not kvmd") << QByteArray("<html>") << "The device refused (HTTP 400)";
}

void TestKvmdRequests::refusals()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    const Error refusal = zorv::core::kvmdRefusal(400, body);
    QCOMPARE(refusal.codeText(), QStringLiteral("action_failed"));
    QCOMPARE(refusal.messageText(), message);
}

void TestKvmdRequests::eventLineTargets_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("inQuery");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("cookie only") << QByteArray("1") << false << QByteArray("/api/ws?stream=1");
    QTest::newRow("events, token in the query") << QByteArray("1") << true
                                                << QByteArray("/api/ws?stream=1&auth_token=a%2Bb/c=");
    QTest::newRow("pairing question, token in the query") << QByteArray("0") << true
                                                          << QByteArray("/api/ws?stream=0&auth_token=a%2Bb/c=");
}

void TestKvmdRequests::eventLineTargets()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, inQuery);
    QFETCH(QByteArray, target);
    QCOMPARE(zorv::core::kvmdEventLineTarget(stream.constData(), "a+b/c=", inQuery), target);
}

QTEST_GUILESS_MAIN(TestKvmdRequests)
#include "tst_kvmd_requests.moc"
