// The Redfish driver's road to its controller, against the fake controller of
// tests/peers/bmc/redfish_peer.py over HTTPS: the one session and its sign-in, which goes only
// to the controller checked on the same connection, the renewal after a 401, refused paths,
// time limits, and the card's state words.
#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/rules/redfish_paths.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/wall_records.h"

#include "support/one_answer.h"
#include "support/redfish_fake.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

namespace base = zorv::base;
using zorv::core::RedfishDevice;
using zorv::core::RedfishPace;
using zorv::core::SignInPacing;
using zorv::test::TestPeer;
using zorv::test::pokeRedfish;
using zorv::test::seenByRedfish;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");
// The number a card keeps of its controller: the start of the SHA-256 of the UUID's text.
const QString controllerNumber = QString::fromLatin1(
    QCryptographicHash::hash(controllerUuid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
const QString serverNumber =
    zorv::core::redfish::numberOf(QJsonValue(QStringLiteral("4c4c4544-0042-3010-8000-000000000001")));
const QString sessions = QStringLiteral("POST /redfish/v1/SessionService/Sessions");

base::Result<QJsonObject> readOf(RedfishDevice& device, const QString& path, bool mayBeRefused = false,
                                 qint64 until = 0)
{
    return zorv::test::oneAnswer<QJsonObject>(
        [&](auto done) { device.read(path, true, mayBeRefused, until, std::move(done)); }, 60000);
}

QString outcomeOf(const base::Result<QJsonObject>& result)
{
    return result.ok() ? QStringLiteral("read %1").arg(result->value(QLatin1String("@odata.id")).toString())
                       : zorv::test::failure(result.error());
}

} // namespace

class TestRedfishRequests : public QObject {
    Q_OBJECT

    TestPeer peer;
    RedfishPace pace;

    std::unique_ptr<RedfishDevice> device(const QString& machine = {}, const QString& password = QStringLiteral("test"),
                                          const QByteArray& pin = zorv::test::certificatePin(QStringLiteral("self-plain")))
    {
        RedfishDevice::Where where{peer.url(QStringLiteral("https")), QStringLiteral("admin"), true, pin, machine, {}, false};
        return std::make_unique<RedfishDevice>(where, password, pace);
    }

    // Ends a look and gives the card's status.
    static zorv::core::Status lookAt(RedfishDevice& device)
    {
        bool ended = false;
        QObject::connect(&device, &RedfishDevice::looked, &device, [&] { ended = true; });
        device.look();
        [&] { QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000)); }();
        return device.status();
    }

private Q_SLOTS:
    void initTestCase() { zorv::test::trustTestRoot(); }
    void init()
    {
        QVERIFY2(zorv::test::startRedfish(peer, controllerUuid), qPrintable(peer.trouble()));
        pace = RedfishPace();
        pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
    }
    void cleanup() { peer.stop(); }

    // Ten reads asked while no session is held make one sign-in, and all of them go on with
    // it.
    void readsShareOneSignIn()
    {
        auto redfish = device();
        QStringList order;
        for (int i = 0; i < 10; ++i)
            redfish->read(QStringLiteral("/redfish/v1/Systems"), true, false, 0, [&order, i](base::Result<QJsonObject> got) {
                order << (got.ok() ? QString::number(i) : zorv::test::failure(got.error()));
            });
        QVERIFY(QTest::qWaitFor([&] { return order.size() == 10; }, 60000));
        order.sort();
        QCOMPARE(order, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(sessions), 1);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/Systems")), 10);
        // The root was read on the sign-in's own connection, before the password went.
        QVERIFY(log.indexOf(QStringLiteral("GET /redfish/v1/")) < log.indexOf(sessions));
    }

    // A card that knows its controller's number sends the password only to a controller that
    // gives that number, read on the connection the password then goes on.
    void thePasswordGoesOnlyToTheCardsController_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("signIns");
        QTest::newRow("its own") << controllerUuid << QStringLiteral("read /redfish/v1/Systems") << 1;
        QTest::newRow("its own, in capitals") << controllerUuid.toUpper() << QStringLiteral("read /redfish/v1/Systems") << 1;
        QTest::newRow("another") << QStringLiteral("11111111-2222-3333-4444-555555555555")
                                 << QStringLiteral("another_machine: Another server answers at this address") << 0;
        QTest::newRow("none") << QStringLiteral("none")
                              << QStringLiteral("another_machine: The controller at this address does not say which it is") << 0;
    }
    void thePasswordGoesOnlyToTheCardsController()
    {
        QFETCH(QString, uuid);
        QFETCH(QString, outcome);
        QFETCH(int, signIns);
        pokeRedfish(peer, QStringLiteral("/control/uuid/") + uuid);
        auto redfish = device(u"server:" + serverNumber + controllerNumber);
        QVERIFY2(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"))).startsWith(outcome),
                 qPrintable(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")))));
        QCOMPARE(seenByRedfish(peer).count(sessions), signIns);
    }

    // A controller that closes its connections (after the root only, or after every answer, as
    // an HTTP/1.0 web server does) is signed in on a new connection held to the certificate
    // under which its root was read and checked again: whether the card knows the controller's
    // number or is being added. The session works and goes back when the device goes.
    void aControllerThatClosesIsSignedIn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("roots");
        QTest::newRow("kept alive") << QString() << true << 1;
        QTest::newRow("root closes, card of the controller") << QStringLiteral("/control/root-closes/on") << true << 2;
        QTest::newRow("root closes, first add") << QStringLiteral("/control/root-closes/on") << false << 2;
        QTest::newRow("HTTP/1.0, card of the controller") << QStringLiteral("/control/closes/on") << true << 2;
        QTest::newRow("HTTP/1.0, first add") << QStringLiteral("/control/closes/on") << false << 2;
    }
    void aControllerThatClosesIsSignedIn()
    {
        QFETCH(QString, mode);
        QFETCH(bool, known);
        QFETCH(int, roots);
        if (!mode.isEmpty())
            pokeRedfish(peer, mode);
        auto redfish = device(known ? u"server:" + serverNumber + controllerNumber : QString());
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"))), QStringLiteral("read /redfish/v1/Systems"));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/")), roots);
        QCOMPARE(log.count(sessions), 1);
        QVERIFY(log.lastIndexOf(QStringLiteral("GET /redfish/v1/")) < log.indexOf(sessions));
        QCOMPARE(zorv::test::sessionsOfRedfish(peer), 1);
        redfish.reset();
        QVERIFY(QTest::qWaitFor([&] { return zorv::test::sessionsOfRedfish(peer) == 0; }, 20000));
    }

    // A controller that takes one connection at a time: a card's reads asked together all
    // come, and the connections they went on are closed a few seconds after the last, so the
    // controller answers others again (a connection held idle would lock them out for minutes).
    void aControllerServingOneConnectionAtATimeIsLeftFree()
    {
        TestPeer controller;
        QVERIFY2(zorv::test::startRedfish(controller, controllerUuid, {QStringLiteral("--one-at-a-time")}),
                 qPrintable(controller.trouble()));
        RedfishDevice::Where where{controller.url(QStringLiteral("https")), QStringLiteral("admin"), true,
                                   zorv::test::certificatePin(QStringLiteral("self-plain")), QString(), {}, false};
        RedfishDevice redfish(where, QStringLiteral("test"), pace);
        for (int round = 0; round < 2; ++round) {
            QStringList order;
            for (int i = 0; i < 6; ++i) {
                const QString path = i % 2 ? QStringLiteral("/redfish/v1/Systems") : QStringLiteral("/redfish/v1/Managers");
                redfish.read(path, true, false, 0, [&order, i](base::Result<QJsonObject> got) {
                    order << (got.ok() ? QString::number(i) : zorv::test::failure(got.error()));
                });
            }
            QVERIFY(QTest::qWaitFor([&] { return order.size() == 6; }, 60000));
            order.sort();
            QCOMPARE(order, (QStringList{"0", "1", "2", "3", "4", "5"}));
            QCOMPARE(zorv::test::sessionsOfRedfish(controller), 1);
        }
    }

    // A card left to the system's checks, of a controller that closes every connection: the
    // password goes on a new connection held to the certificate the root's connection showed,
    // so a controller that shows another one there (also one the system trusts), or one over
    // plain HTTP where nothing can be held, is not sent it.
    void aCardOnTheSystemsWordHoldsItsSignInToOneCertificate_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("later");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("signIns");
        QTest::newRow("the same trusted certificate") << QStringLiteral("by-root") << QString()
                                                      << QStringLiteral("read /redfish/v1/Systems") << 1;
        QTest::newRow("another trusted certificate next") << QStringLiteral("by-root") << QStringLiteral("by-intermediate-chain")
            << QStringLiteral("cert_mismatch: Certificate does not match") << 0;
        QTest::newRow("plain HTTP") << QString() << QString()
            << QStringLiteral("no_sign_in: The controller closes the connection after every answer") << 0;
    }
    void aCardOnTheSystemsWordHoldsItsSignInToOneCertificate()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, later);
        QFETCH(QString, outcome);
        QFETCH(int, signIns);
        TestPeer controller;
        QVERIFY2(zorv::test::startRedfishShowing(controller, controllerUuid, certificate, later, {QStringLiteral("--closes")}),
                 qPrintable(controller.trouble()));
        const QString scheme = certificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
        RedfishDevice redfish({controller.url(scheme), QStringLiteral("admin"), false, {}, QString(), {}, false},
                              QStringLiteral("test"), pace);
        const QString got = outcomeOf(readOf(redfish, QStringLiteral("/redfish/v1/Systems")));
        QVERIFY2(got.startsWith(outcome), qPrintable(got));
        const QStringList log = seenByRedfish(controller);
        QVERIFY2(log.contains(QStringLiteral("GET /redfish/v1/")), qPrintable(log.join(u", ")));
        QCOMPARE(log.count(sessions), signIns);
    }

    // The root read again on the new connection must give the number the first one gave: a
    // controller that answers with another one between the two is not sent the password.
    void aControllerThatChangesBetweenConnectionsIsNotSentThePassword_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("first add") << false
            << QStringLiteral("no_sign_in: The device does not sign Zorv in (its controller gave another number");
        QTest::newRow("card of the controller") << true
            << QStringLiteral("another_machine: Another server answers at this address");
    }
    void aControllerThatChangesBetweenConnectionsIsNotSentThePassword()
    {
        QFETCH(bool, known);
        QFETCH(QString, outcome);
        pokeRedfish(peer, QStringLiteral("/control/root-closes/on"));
        pokeRedfish(peer, QStringLiteral("/control/next-uuid/11111111-2222-3333-4444-555555555555"));
        auto redfish = device(known ? u"server:" + serverNumber + controllerNumber : QString());
        const QString got = outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")));
        QVERIFY2(got.startsWith(outcome), qPrintable(got));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/")), 2);
        QCOMPARE(log.count(sessions), 0);
    }

    // A session the controller answers 204 with its token and path is taken; one it makes but
    // answers with a token this program does not take is refused and still given back.
    void everySessionMadeIsTakenOrGivenBack_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("201 Created") << QStringLiteral("201") << QStringLiteral("read /redfish/v1/Systems");
        QTest::newRow("204 No Content") << QStringLiteral("204") << QStringLiteral("read /redfish/v1/Systems");
        QTest::newRow("a token too long") << QStringLiteral("long-token")
            << QStringLiteral("no_sign_in: The device does not sign Zorv in (Login failed (HTTP 201)). It is asked again shortly.");
    }
    void everySessionMadeIsTakenOrGivenBack()
    {
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        pokeRedfish(peer, u"/control/sessions-answer/" + answer);
        auto redfish = device(u"server:" + serverNumber + controllerNumber);
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"))), outcome);
        if (outcome.startsWith(u"read"))
            QCOMPARE(zorv::test::sessionsOfRedfish(peer), 1);
        else
            QVERIFY(QTest::qWaitFor([&] { return zorv::test::sessionsOfRedfish(peer) == 0; }, 20000));
        redfish.reset();
        QVERIFY(QTest::qWaitFor([&] { return zorv::test::sessionsOfRedfish(peer) == 0; }, 20000));
        QCOMPARE(seenByRedfish(peer).count(sessions), 1);
    }

    // Every request says which OData version it speaks, and those under the session carry
    // its token; the sign-in carries none.
    void theHeadersRedfishAsksAreSent()
    {
        auto redfish = device();
        QVERIFY(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")).ok());
        const QStringList sent = zorv::test::headersSentToRedfish(peer);
        QVERIFY2(sent.contains(QStringLiteral("GET /redfish/v1/ token=no if-match=none odata-version=4.0")), qPrintable(sent.join(u'|')));
        QVERIFY2(sent.contains(QStringLiteral("POST /redfish/v1/SessionService/Sessions token=no if-match=none odata-version=4.0")),
                 qPrintable(sent.join(u'|')));
        QVERIFY2(sent.contains(QStringLiteral("GET /redfish/v1/Systems token=yes if-match=none odata-version=4.0")),
                 qPrintable(sent.join(u'|')));
        redfish.reset();
        QVERIFY(QTest::qWaitFor([&] {
            return zorv::test::headersSentToRedfish(peer).contains(
                QStringLiteral("DELETE /redfish/v1/SessionService/Sessions/1 token=yes if-match=none odata-version=4.0"));
        }, 20000));
    }

    // The sign-in's answer is waited for by its own time, not the service root's.
    void theSignInKeepsItsOwnTime()
    {
        pokeRedfish(peer, QStringLiteral("/control/slow/redfish/v1/SessionService/Sessions"));
        pace.connect = 1000;
        pace.wait = 5000;
        pace.signInTime = 300;
        pace.rootTime = 10000;
        auto redfish = device();
        QElapsedTimer took;
        took.start();
        const auto got = readOf(*redfish, QStringLiteral("/redfish/v1/Systems"));
        QVERIFY(!got.ok());
        QCOMPARE(got.error().codeText(), QStringLiteral("no_sign_in"));
        QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
    }

    // A sign-in's answer that comes after its device is gone still finds the device's own
    // sign-in pacing, and gives the session back.
    void aLateSignInOutlivesItsDevice()
    {
        pokeRedfish(peer, QStringLiteral("/control/slow/redfish/v1/SessionService/Sessions"));
        auto redfish = device();
        const std::weak_ptr<SignInPacing> pacing = pace.pacing;
        pace.pacing.reset();
        redfish->read(QStringLiteral("/redfish/v1/Systems"), true, false, 0, [](base::Result<QJsonObject>) {});
        QVERIFY(QTest::qWaitFor([&] { return seenByRedfish(peer).contains(sessions); }, 20000));
        redfish.reset();
        QVERIFY(!pacing.expired());
        QVERIFY(QTest::qWaitFor([&] { return pacing.expired(); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return zorv::test::sessionsOfRedfish(peer) == 0; }, 20000));
        QVERIFY(seenByRedfish(peer).contains(QStringLiteral("DELETE /redfish/v1/SessionService/Sessions/1")));
    }

    // The controller ends its sessions (it restarted): the next read signs in once more and
    // is sent again under the new session.
    void anEndedSessionIsRenewedOnce()
    {
        auto redfish = device();
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"))), QStringLiteral("read /redfish/v1/Systems"));
        pokeRedfish(peer, QStringLiteral("/control/expire"));
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"))), QStringLiteral("read /redfish/v1/Systems"));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(sessions), 2);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/Systems")), 3);
    }

    // A 401 under a good session, then again under the new one: the controller keeps
    // rejecting the session, and the next request waits without a sign-in.
    void aSessionRejectedTwiceWaits()
    {
        pokeRedfish(peer, QStringLiteral("/control/refuse/redfish/v1/AccountService"));
        auto redfish = device();
        QVERIFY(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")).ok());
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/AccountService"))),
                 QStringLiteral("auth_failed: The controller keeps rejecting the session"));
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"))),
                 QStringLiteral("auth_failed: The controller keeps rejecting the session"));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(sessions), 2);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/AccountService")), 2);
    }

    // A path closed to this account under a session that just answered is refused, and read
    // again without a request.
    void aRefusedPathIsNotAskedAgain()
    {
        pokeRedfish(peer, QStringLiteral("/control/refuse/redfish/v1/AccountService"));
        auto redfish = device();
        QVERIFY(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")).ok());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/AccountService"), true)),
                     QStringLiteral("auth_failed: The controller does not let this account read that"));
        const QStringList log = seenByRedfish(peer);
        QCOMPARE(log.count(QStringLiteral("GET /redfish/v1/AccountService")), 1);
        QCOMPARE(log.count(sessions), 1);
    }

    // A read with 300 ms left is given up within its time though the controller takes 3 s;
    // one whose time is over before it could go is not sent.
    void aReadKeepsItsTimeLimit()
    {
        pokeRedfish(peer, QStringLiteral("/control/slow/redfish/v1/Managers"));
        auto redfish = device();
        QVERIFY(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")).ok());
        QElapsedTimer took;
        took.start();
        const auto late = readOf(*redfish, QStringLiteral("/redfish/v1/Managers"), false, redfish->elapsed() + 300);
        QCOMPARE(late.ok() ? QString() : late.error().codeText(), QStringLiteral("timeout"));
        QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(outcomeOf(readOf(*redfish, QStringLiteral("/redfish/v1/Systems"), false, redfish->elapsed() - 1)),
                 QStringLiteral("too_late: Not asked: its time was over before it could go."));
    }

    // The card's state words: no password, a certificate not the pinned one, a controller
    // that is not there, and a good look.
    void theCardShowsItsState_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("wrongPin");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code");
        const auto row = [](const char* name, const char* password, bool wrongPin, bool gone, const char* state,
                            const char* code) {
            QTest::newRow(name) << QString::fromLatin1(password) << wrongPin << gone << QString::fromLatin1(state)
                                << QString::fromLatin1(code);
        };
        row("good", "test", false, false, "online", "");
        row("no password", "", false, false, "auth", "no_password");
        row("wrong password", "nope", false, false, "auth", "auth_failed");
        row("another certificate", "test", true, false, "error", "cert_mismatch");
        row("gone", "test", false, true, "offline", "unreachable");
    }
    void theCardShowsItsState()
    {
        QFETCH(QString, password);
        QFETCH(bool, wrongPin);
        QFETCH(bool, gone);
        QFETCH(QString, state);
        QFETCH(QString, code);
        auto redfish = device({}, password, wrongPin ? QByteArray(32, 'x') : zorv::test::certificatePin(QStringLiteral("self-plain")));
        const zorv::core::Status fresh = redfish->status();
        QCOMPARE(fresh.state, QStringLiteral("connecting"));
        QVERIFY(!fresh.picture);
        QVERIFY(!fresh.last_seen_ago);
        QVERIFY(redfish->lookDue());
        if (gone)
            peer.stop();
        const zorv::core::Status shown = lookAt(*redfish);
        QCOMPARE(shown.state, state);
        QCOMPARE(shown.error.code, code);
        QVERIFY(!shown.picture);
        QVERIFY(!redfish->lookDue());
        if (password.isEmpty() || wrongPin)
            QVERIFY(!seenByRedfish(peer).contains(sessions));
    }

    // The session goes back to the controller when the device goes.
    void theSessionIsGivenBack()
    {
        auto redfish = device();
        QVERIFY(readOf(*redfish, QStringLiteral("/redfish/v1/Systems")).ok());
        redfish.reset();
        QVERIFY(QTest::qWaitFor([&] { return seenByRedfish(peer).contains(QStringLiteral("DELETE /redfish/v1/SessionService/Sessions/1")); }, 20000));
    }

    // Answers read as Redfish resources.
    void answersAreRead_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a resource") << 200 << QByteArray(R"({"@odata.id":"/redfish/v1/Systems"})") << QStringLiteral("read /redfish/v1/Systems");
        QTest::newRow("an error beside its own link") << 200 << QByteArray(R"({"@odata.id":"/redfish/v1/X","error":{}})")
                                                    << QStringLiteral("read /redfish/v1/X");
        QTest::newRow("created") << 201 << QByteArray("{}") << QStringLiteral("bad_response: /p failed (HTTP 201)");
        QTest::newRow("a list") << 200 << QByteArray("[]") << QStringLiteral("bad_response: /p returned unexpected data");
        QTest::newRow("an error") << 200 << QByteArray(R"({"error":{"message":"No  such\tthing"}})")
                                  << QStringLiteral("bad_response: /p answered an error: No such thing");
        QTest::newRow("an error without a word") << 200 << QByteArray(R"({"error":{}})")
                                                 << QStringLiteral("bad_response: /p answered an error: without a word");
    }
    void answersAreRead()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QCOMPARE(outcomeOf(zorv::core::redfish::answerObject(QStringLiteral("/p"), status, body)), outcome);
    }

    // The session's own path from a sign-in's answer.
    void theSessionPathIsRead_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        const QByteArray member = "/redfish/v1/SessionService/Sessions/7";
        QTest::newRow("a member") << member << QByteArray() << QString::fromLatin1(member);
        QTest::newRow("a whole address") << QByteArray("https://bmc.example/redfish/v1/SessionService/Sessions/7") << QByteArray()
                                         << QString::fromLatin1(member);
        QTest::newRow("with its slash") << member + '/' << QByteArray() << QString::fromLatin1(member + '/');
        QTest::newRow("the collection, body taken") << QByteArray("/redfish/v1/SessionService/Sessions/")
                                                    << QByteArray(R"({"@odata.id":"/redfish/v1/SessionService/Sessions/9"})")
                                                    << QStringLiteral("/redfish/v1/SessionService/Sessions/9");
        QTest::newRow("a further part") << member + "/x" << QByteArray() << QString();
        QTest::newRow("elsewhere") << QByteArray("/redfish/v1/Systems/1") << QByteArray() << QString();
    }
    void theSessionPathIsRead()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QCOMPARE(zorv::core::redfish::sessionPathOf(location, body), path);
    }
};

QTEST_GUILESS_MAIN(TestRedfishRequests)
#include "tst_redfish_requests.moc"
