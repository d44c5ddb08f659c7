// The server client's road, its doubt and its session, against the fake Zorv server.
#include "base/wipe.h"
#include "core/actions/action.h"
#include "core/actions/own_action.h"
#include "core/net/tls_checks.h"
#include "core/server/server_client.h"
#include "support/one_answer.h"
#include "zorv_fake.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

using namespace zorv;
using core::ServerClient;
using test::ZorvFake;
using test::failure;

namespace {

constexpr int longEnough = 30000;

// The wrong-certificate race: rounds of questions and sign-ins, this many of each kind in flight
// at once, so that the server client's connections are made and reused many times over.
constexpr int racingRounds = 60;
constexpr int racingEachKind = 4;

template <typename T>
base::Result<T> answerOf(const std::function<void(ServerClient::Answer<T>)>& send,
                         const std::function<void()>& meanwhile = {})
{
    return test::oneAnswer<T>(send, longEnough, meanwhile);
}

base::Result<core::Wall> wallOf(ServerClient& client)
{
    return answerOf<core::Wall>([&](auto answer) { client.askWall(std::move(answer)); });
}

base::Result<core::Account> signInOf(ServerClient& client, const QString& name, QString password, QString code = {},
                                     bool remember = false)
{
    return answerOf<core::Account>([&](auto answer) {
        client.signIn(name, base::WipedText(password), base::WipedText(code), remember, std::move(answer));
    });
}

template <typename T>
QString said(const base::Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : failure(result.error());
}

// A client at a fake of its own.
struct Rig {
    ZorvFake fake;
    ServerClient client;

    bool start(const QStringList& more = {}, const QString& certificate = {})
    {
        return fake.start(certificate, more) && client.setAddress(fake.address()).ok();
    }
};

// Blocks the wipe watcher saw, as their lengths, each checked to be all zero.
QList<qint64> wiped;
bool allZero = true;
void watchWipes(const void* block, qint64 length)
{
    const auto* bytes = static_cast<const char*>(block);
    for (qint64 i = 0; i < length; ++i)
        allZero = allZero && bytes[i] == 0;
    wiped.append(length);
}

} // namespace

class ServerClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { core::tlsReady(); }

    // What one misbehaving answer to the wall becomes, and whether it puts the client in doubt.
    void resultRules_data()
    {
        QTest::addColumn<QJsonObject>("plan");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("doubt");
        const QJsonObject busy{{"code", "busy"}, {"message", "Not now."}};
        QTest::newRow("own refusal") << QJsonObject{{"status", 409}, {"body", busy}} << "busy: Not now." << false;
        QTest::newRow("own refusal with a colon in its code")
            << QJsonObject{{"status", 403}, {"body", QJsonObject{{"code", "devozid:x"}, {"message", "No."}}}}
            << "refused: No." << false;
        QTest::newRow("own 401") << QJsonObject{{"status", 401}, {"body", busy}} << "devozid:signed_out: You are signed out."
                                 << false;
        QTest::newRow("a proxy's 401") << QJsonObject{{"status", 401}, {"foreign", true}}
                                       << "refused: The server refused (401) and did not say why." << true;
        QTest::newRow("a proxy's 502") << QJsonObject{{"status", 502}, {"foreign", true}}
                                       << "refused: The server refused (502) and did not say why." << true;
        QTest::newRow("over the cap") << QJsonObject{{"oversize", 2097153}}
                                      << "too_large: The server's answer is larger than this program takes." << true;
        QTest::newRow("over the cap without a length")
            << QJsonObject{{"body", QString(2097160, u' ')}, {"chunked", true}}
            << "too_large: The server's answer is larger than this program takes." << true;
        QTest::newRow("broken off") << QJsonObject{{"body", "{\"devices\":[]}"}, {"length", 500}}
                                    << "devozid:unreachable: Zorv's answer broke off before all of it had come." << true;
        QTest::newRow("not understood") << QJsonObject{{"body", "{\"devices\":{}}"}}
                                        << "bad_answer: The server answered in a way this program does not understand."
                                        << true;
        QTest::newRow("one machine twice")
            << QJsonObject{{"body", "{\"devices\":[{\"id\":\"a\"},{\"id\":\"a\"}]}"}}
            << "bad_answer: The server answered in a way this program does not understand." << true;
        QTest::newRow("exactly the cap") << QJsonObject{{"body", QString(u"{\"devices\":[]}" + QString(2097152 - 14, u' '))}}
                                         << "ok" << false;
    }
    void resultRules()
    {
        QFETCH(QJsonObject, plan);
        QFETCH(QString, outcome);
        QFETCH(bool, doubt);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        fake.plan(QStringLiteral("/api/v1/wall"), plan);
        QCOMPARE(said(wallOf(client)), outcome);
        QCOMPARE(client.doubting(), doubt);
    }

    // An answer that never ends, chunked or without a length, is let go at the road's limit
    // rather than read until the clocks give up, on every road a question, a sign-in or a
    // picture takes.
    void endlessAnswersStopAtTheLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("outcome");
        const QString tooLarge = QStringLiteral("too_large: The server's answer is larger than this program takes.");
        const struct {
            const char* road;
            const char* path;
            QString outcome;
        } roads[] = {
            // What answers the check by which a doubt ends with more than a health answer holds is no Zorv.
            {"health", "/healthz", QStringLiteral("bad_answer: The server answered in a way this program does not understand.")},
            {"session", "/api/v1/session", tooLarge},
            {"sign-in", "/api/v1/login", tooLarge},
            {"wall", "/api/v1/wall", tooLarge},
            {"snapshot", "/api/v1/devices/m1/snapshot", tooLarge},
        };
        for (const auto& road : roads) {
            for (const char* kind : {"chunked", "plain"})
                QTest::addRow("%s, %s", road.road, kind) << QString::fromLatin1(road.path) << road.outcome;
        }
    }
    void endlessAnswersStopAtTheLimit()
    {
        QFETCH(QString, path);
        QFETCH(QString, outcome);
        const bool chunked = QString::fromLatin1(QTest::currentDataTag()).endsWith(u"chunked");
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ServerClient& client = rig.client;
        client.setSession("session-of-the-user");
        rig.fake.plan(path, {{"endless", chunked ? "chunked" : "plain"}});
        // Once the answer is coming, the GUI thread is held busy for a second, as on a loaded
        // machine: a client that leaves the taking to the network stack's own thread has it read
        // on meanwhile (gigabytes on this line). Not for the sign-in: a request with a body waits
        // for that thread to hand over its last bytes first, however small the reply's window.
        const bool withBody = path == u"/api/v1/login";
        const std::function<void()> busy = [&] {
            if (withBody)
                return;
            QVERIFY(QTest::qWaitFor([&] { return rig.fake.endlessSent() > 0; }, longEnough));
            QThread::msleep(1000);
        };
        QString got;
        if (path == u"/healthz")
            got = said(answerOf<core::Health>([&](auto answer) { client.askHealth(std::move(answer)); }, busy));
        else if (path == u"/api/v1/session")
            got = said(answerOf<core::Session>([&](auto answer) { client.askSession(std::move(answer)); }, busy));
        else if (path == u"/api/v1/login")
            got = said(answerOf<core::Account>(
                [&](auto answer) {
                    QString password = QStringLiteral("test");
                    client.signIn(QStringLiteral("admin"), base::WipedText(password), {}, false, std::move(answer));
                },
                busy));
        else if (path == u"/api/v1/wall")
            got = said(answerOf<core::Wall>([&](auto answer) { client.askWall(std::move(answer)); }, busy));
        else
            got = said(answerOf<core::Snapshot>(
                [&](auto answer) { client.askSnapshot(QStringLiteral("m1"), 320, 0, std::move(answer)); }, busy));
        QCOMPARE(got, outcome);
        const qint64 sent = rig.fake.endlessSent();
        // What the server could write before it was let go: the limit, the window the reply holds,
        // what the sockets hold and what the network stack's own thread read before it began on
        // the answer.
        QVERIFY2(sent < core::answerLimit + (qint64(1) << (withBody ? 30 : 28)), qPrintable(QString::number(sent)));
    }

    void droppedConnectionIsNotReached()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        // The network layer itself tries a GET once more on a fresh connection.
        fake.plan(QStringLiteral("/api/v1/wall"), {{"drop", true}}, 4);
        const base::Result<core::Wall> wall = wallOf(client);
        QVERIFY(!wall.ok());
        QVERIFY2(wall.error().messageText().startsWith(u"Zorv could not be reached: "), qPrintable(said(wall)));
        QVERIFY(client.doubting());
    }

    // A GET under way when doubt begins is taken back and asked again once the health check
    // says the server is there; the requests held meanwhile go out in the order asked.
    void doubtTakesBackGets()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        fake.plan(QStringLiteral("/api/v1/session"), {{"delay_ms", 2000}});
        fake.plan(QStringLiteral("/api/v1/wall"), {{"status", 502}, {"foreign", true}});

        std::optional<base::Result<core::Session>> session;
        client.askSession([&](base::Result<core::Session> got) { session = std::move(got); });
        QTRY_COMPARE_WITH_TIMEOUT(fake.count(QStringLiteral("GET /api/v1/session")), 1, longEnough);
        QVERIFY(!wallOf(client).ok());
        QVERIFY(client.doubting());
        const base::Result<core::Wall> held = wallOf(client); // asked while in doubt: waits for the check
        QCOMPARE(said(held), QStringLiteral("devozid:signed_out: You are signed out."));
        QTRY_VERIFY_WITH_TIMEOUT(session.has_value(), longEnough);
        QCOMPARE(said(*session), QStringLiteral("ok"));
        QVERIFY(!client.doubting());
        QStringList seen = fake.seen();
        QCOMPARE(seen.mid(0, 3), (QStringList{"GET /api/v1/session", "GET /api/v1/wall", "GET /healthz"}));
        seen = seen.mid(3);
        seen.sort();
        QCOMPARE(seen, (QStringList{"GET /api/v1/session", "GET /api/v1/wall"}));
    }

    // A GET is sent at most four times: the fourth taking back ends it.
    void getsAreAskedAgainThreeTimes()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        fake.plan(QStringLiteral("/api/v1/session"), {{"delay_ms", 3000}}, 4);
        fake.plan(QStringLiteral("/api/v1/wall"), {{"status", 502}, {"foreign", true}}, 4);
        std::optional<base::Result<core::Session>> session;
        client.askSession([&](base::Result<core::Session> got) { session = std::move(got); });
        for (int sent = 1; sent <= 4; ++sent) {
            QTRY_COMPARE_WITH_TIMEOUT(fake.count(QStringLiteral("GET /api/v1/session")), sent, longEnough);
            QVERIFY(!session.has_value());
            client.askWall([](base::Result<core::Wall>) {});
            QTRY_COMPARE_WITH_TIMEOUT(fake.count(QStringLiteral("GET /api/v1/wall")), sent, longEnough);
        }
        QTRY_VERIFY_WITH_TIMEOUT(session.has_value(), longEnough);
        QCOMPARE(said(*session), QStringLiteral("devozid:unreachable: Zorv did not answer: contact with it was lost meanwhile."));
        QCOMPARE(fake.count(QStringLiteral("GET /api/v1/session")), 4);
    }

    // A sign-in that went out is never taken back nor sent again.
    void changesAreNeverSentTwice()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        QCOMPARE(said(answerOf<core::Session>([&](auto a) { client.askSession(std::move(a)); })), QStringLiteral("ok"));
        fake.plan(QStringLiteral("/api/v1/login"), {{"delay_ms", 2000}, {"status", 200},
                                                    {"body", QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}}});
        fake.plan(QStringLiteral("/api/v1/wall"), {{"status", 502}, {"foreign", true}});
        std::optional<base::Result<core::Account>> account;
        QString password = QStringLiteral("test");
        client.signIn({}, base::WipedText(password), {}, false, [&](auto got) { account = std::move(got); });
        QTRY_COMPARE_WITH_TIMEOUT(fake.count(QStringLiteral("POST /api/v1/login")), 1, longEnough);
        QVERIFY(!wallOf(client).ok());
        QTRY_VERIFY_WITH_TIMEOUT(account.has_value(), longEnough);
        QCOMPARE(said(*account), QStringLiteral("ok"));
        QCOMPARE(fake.count(QStringLiteral("POST /api/v1/login")), 1);
    }

    // Held requests fail with what the check found when it did not find this program's Zorv.
    void failedCheckFailsTheHeld_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<QJsonObject>("healthPlan");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("another version") << QJsonObject{{"api", QJsonArray{"v2"}}} << QJsonObject()
            << "devozid:other_version: This Zorv speaks v2 of its API, and this program speaks v1. One of the two has to be updated.";
        QTest::newRow("no Zorv") << QJsonObject() << QJsonObject{{"status", 404}, {"foreign", true}}
            << "devozid:not_sent: Zorv is not there to be asked. Nothing was sent. (The server answered in a way this program does not understand.)";
    }
    void failedCheckFailsTheHeld()
    {
        QFETCH(QJsonObject, state);
        QFETCH(QJsonObject, healthPlan);
        QFETCH(QString, outcome);
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        fake.plan(QStringLiteral("/api/v1/wall"), {{"status", 502}, {"foreign", true}});
        QVERIFY(!wallOf(client).ok());
        fake.tell(QStringLiteral("/fake/state"), state);
        if (!healthPlan.isEmpty())
            fake.plan(QStringLiteral("/healthz"), healthPlan);
        fake.clear();
        QCOMPARE(said(wallOf(client)), outcome);
        QCOMPARE(fake.seen(), QStringList{"GET /healthz"});
        QVERIFY(client.doubting());
    }

    // A new address fails what is held, once each, and the old check's answer changes nothing.
    void newAddressFailsTheHeld()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        fake.plan(QStringLiteral("/api/v1/wall"), {{"status", 502}, {"foreign", true}});
        QVERIFY(!wallOf(client).ok());
        fake.plan(QStringLiteral("/healthz"), {{"delay_ms", 1000}});
        const base::Result<core::Wall> held = answerOf<core::Wall>([&](auto answer) { client.askWall(std::move(answer)); },
            [&] { QVERIFY(client.setAddress(QStringLiteral("http://127.0.0.2:9")).ok()); });
        QCOMPARE(said(held), QStringLiteral("devozid:not_sent: Another Zorv was named before this was sent. Nothing was sent."));
        QVERIFY(!client.doubting());
        QTest::qWait(1500);
        QVERIFY(!client.doubting());
        QCOMPARE(fake.count(QStringLiteral("GET /api/v1/wall")), 1);
    }

    void signInAndSession()
    {
        Rig rig;
        QVERIFY2(rig.start({QStringLiteral("--code"), QStringLiteral("123456"), QStringLiteral("--users"), QStringLiteral("2")}),
                 qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        const base::Result<core::Session> before = answerOf<core::Session>([&](auto a) { client.askSession(std::move(a)); });
        QVERIFY(before.ok() && before->askName && !before->user);

        QCOMPARE(said(signInOf(client, {}, QStringLiteral("test"))), QStringLiteral("name_required: Say who you are."));
        QCOMPARE(said(signInOf(client, QStringLiteral("admin"), QStringLiteral("nope"))),
                 QStringLiteral("bad_password: That name or password is not right."));
        QCOMPARE(said(signInOf(client, QStringLiteral("admin"), QStringLiteral("test"))),
                 QStringLiteral("code_required: Type the code from your authenticator app."));
        QCOMPARE(said(signInOf(client, QStringLiteral("admin"), QStringLiteral("test"), QStringLiteral("654321"))),
                 QStringLiteral("bad_code: That code is not right."));
        QVERIFY(!client.hasSession());
        QCOMPARE(said(wallOf(client)), QStringLiteral("devozid:signed_out: You are signed out."));

        wiped.clear();
        allZero = true;
        base::setWipeWatcher(watchWipes);
        const base::Result<core::Account> account =
            signInOf(client, QStringLiteral("admin"), QStringLiteral("test"), QStringLiteral("123456"), true);
        QTRY_VERIFY_WITH_TIMEOUT(wiped.contains(qint64(
            QByteArrayLiteral("{\"code\":\"123456\",\"name\":\"admin\",\"password\":\"test\",\"remember\":true}").size())), longEnough);
        base::setWipeWatcher(nullptr);
        QVERIFY(allZero);
        QVERIFY(account.ok());
        QCOMPARE(account->role, QStringLiteral("admin"));
        QVERIFY(client.hasSession());
        const QJsonObject login = fake.requests().last().toObject();
        QCOMPARE(login[u"body"].toObject()[u"remember"], QJsonValue(true));
        QCOMPARE(login[u"headers"].toObject()[u"Content-Type"].toString(), QStringLiteral("application/json"));

        const base::Result<core::Wall> wall = wallOf(client);
        QVERIFY(wall.ok());
        QCOMPARE(wall->machines.size(), 3);
        const QJsonObject asked = fake.requests().last().toObject();
        QCOMPARE(asked[u"cookie"].toString().toLatin1(), client.session());
        QCOMPARE(asked[u"headers"].toObject()[u"X-ZORV"].toString(), QStringLiteral("1"));
        const base::Result<core::Session> after = answerOf<core::Session>([&](auto a) { client.askSession(std::move(a)); });
        QCOMPARE(after->user->name, QStringLiteral("admin"));

        // Signing out forgets the token at once; the server still hears which session ends.
        const QByteArray token = client.session();
        QVERIFY(answerOf<void>([&](auto a) {
            client.signOut(std::move(a));
            QVERIFY(!client.hasSession());
        }).ok());
        QCOMPARE(fake.requests().last().toObject()[u"cookie"].toString().toLatin1(), token);
        QCOMPARE(said(wallOf(client)), QStringLiteral("devozid:signed_out: You are signed out."));
    }

    // A refusal with Retry-After holds the next sign-in here, without sending it.
    void signInWaitsAsTold()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        fake.plan(QStringLiteral("/api/v1/login"),
                  {{"status", 429}, {"body", QJsonObject{{"code", "rate_limited"}, {"message", "Slow down."}}},
                   {"headers", QJsonObject{{"Retry-After", " 5 "}}}});
        QCOMPARE(said(signInOf(client, {}, QStringLiteral("test"))), QStringLiteral("rate_limited: Slow down."));
        QCOMPARE(said(signInOf(client, {}, QStringLiteral("test"))),
                 QStringLiteral("rate_limited: Too many attempts. Try again in 5 s."));
        QCOMPARE(fake.count(QStringLiteral("POST /api/v1/login")), 1);

        // A proxy's refusal with the same header holds nothing.
        QVERIFY(client.setAddress(QStringLiteral("http://127.0.0.1:1")).ok());
        QVERIFY(client.setAddress(fake.address()).ok());
        fake.plan(QStringLiteral("/api/v1/login"), {{"status", 503}, {"foreign", true},
                                                    {"headers", QJsonObject{{"Retry-After", "5"}}}});
        QVERIFY(!signInOf(client, {}, QStringLiteral("test")).ok());
        fake.clear();
        // In doubt after the proxy's page, the sign-in waits for the check and then goes out.
        QCOMPARE(said(signInOf(client, {}, QStringLiteral("test"))), QStringLiteral("ok"));
        QCOMPARE(fake.seen(), (QStringList{"GET /healthz", "POST /api/v1/login"}));
    }

    void displayLinks()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        const auto open = [&](const QByteArray& key) {
            return answerOf<core::Account>([&](auto a) { client.openDisplay(key, std::move(a)); });
        };
        fake.plan(QStringLiteral("/api/v1/display"),
                  {{"status", 401}, {"body", QJsonObject{{"code", "bad_key"}, {"message", "Wait."}}},
                   {"headers", QJsonObject{{"Retry-After", "600"}}}});
        QVERIFY(!open("zorv_" + QByteArray(32, 'k')).ok());
        QCOMPARE(client.displayWait(), 300000);
        QCOMPARE(said(open("zorv_" + QByteArray(32, 'x'))), QStringLiteral("bad_key: That display link is not known."));
        QCOMPARE(client.displayWait(), 0);
        const base::Result<core::Account> shown = open("zorv_" + QByteArray(32, 'k'));
        QVERIFY(shown.ok() && shown->token);
        QVERIFY(client.hasSession());
        QVERIFY(wallOf(client).ok());
    }

    // First use shows the certificate and sends nothing; a pinned one is let in; another one
    // is refused before a byte of the sign-in goes out.
    void certificatePinning()
    {
        Rig rig;
        QVERIFY2(rig.start({}, QStringLiteral("self-plain")), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        QCOMPARE(said(answerOf<core::Session>([&](auto a) { client.askSession(std::move(a)); })),
                 QStringLiteral("devozid:certificate_unknown: This Zorv shows a certificate that the system does not know."));
        QCOMPARE(client.shownDigest(), ZorvFake::digestOf(QStringLiteral("self-plain")));
        QVERIFY(!client.doubting());
        QVERIFY(fake.seen().isEmpty());

        client.setCertificate(client.shownDigest());
        QCOMPARE(said(signInOf(client, {}, QStringLiteral("test"))), QStringLiteral("ok"));
        QVERIFY(wallOf(client).ok());

        fake.showCertificate(QStringLiteral("self"));
        fake.clear();
        client.setCertificate(QByteArray(ZorvFake::digestOf(QStringLiteral("self-plain")))); // unchanged: same pin
        QCOMPARE(said(signInOf(client, {}, QStringLiteral("test"))),
                 QStringLiteral("devozid:certificate_changed: This Zorv shows another certificate than the one it is known by."));
        QCOMPARE(client.shownDigest(), ZorvFake::digestOf(QStringLiteral("self")));
        QVERIFY(fake.seen().isEmpty());
    }

    void snapshots()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        QVERIFY(signInOf(client, {}, QStringLiteral("test")).ok());
        const auto snap = [&](const QString& id, int width, double seconds) {
            return answerOf<core::Snapshot>([&](auto a) { client.askSnapshot(id, width, seconds, std::move(a)); });
        };
        base::Result<core::Snapshot> picture = snap(QStringLiteral("m1"), 0, 5000);
        QVERIFY(picture.ok());
        QVERIFY(picture->picture.startsWith("\xff\xd8") && picture->signal && !picture->still);
        QCOMPARE(fake.requests().last()[u"query"].toString(), QStringLiteral("w=1&age=3600.00"));
        QVERIFY(snap(QStringLiteral("m2"), 20000, -2).ok());
        QCOMPARE(fake.requests().last()[u"query"].toString(), QStringLiteral("w=16384&age=0.00"));

        fake.tell(QStringLiteral("/fake/state"), {{"signal", false}, {"still", true}, {"age", 42}});
        picture = snap(QStringLiteral("m3"), 320, 0.5);
        QVERIFY(picture.ok() && !picture->signal && picture->still);
        QCOMPARE(picture->age, std::optional<int>(42));
        QCOMPARE(fake.requests().last()[u"query"].toString(), QStringLiteral("w=320&age=0.50"));

        QCOMPARE(said(snap(QStringLiteral("a/b c"), 100, 1)), QStringLiteral("not_found: There is no such machine."));
        QCOMPARE(fake.requests().last()[u"raw"].toString().section(u'?', 0, 0),
                 QStringLiteral("/api/v1/devices/a%2Fb%20c/snapshot"));

        // A picture that is no picture puts the client in doubt.
        fake.plan(QStringLiteral("/api/v1/devices/m1/snapshot"), {{"body", "<html></html>"}});
        QCOMPARE(said(snap(QStringLiteral("m1"), 100, 1)),
                 QStringLiteral("bad_answer: The server answered in a way this program does not understand."));
        QVERIFY(client.doubting());
    }

    // A machine whose every picture is refused (larger than the road takes) is no healthy card
    // with a black picture: from the second refusal in a row its status says why there is none,
    // until a picture comes again; another machine's status is its own.
    void refusedPicturesSayWhy()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ServerClient& client = rig.client;
        QVERIFY(signInOf(client, {}, QStringLiteral("test")).ok());
        const auto snap = [&] {
            return answerOf<core::Snapshot>([&](auto a) { client.askSnapshot(QStringLiteral("m1"), 320, 0, std::move(a)); });
        };
        const auto status = [&](const QString& id) {
            const auto all = answerOf<QHash<QString, core::Status>>([&](auto a) { client.askStatus(std::move(a)); });
            return all.ok() ? all->value(id) : core::Status{};
        };
        const QString tooLarge = QStringLiteral("too_large: The server's answer is larger than this program takes.");
        rig.fake.plan(QStringLiteral("/api/v1/devices/m1/snapshot"), {{"endless", "chunked"}}, 2);
        QCOMPARE(said(snap()), tooLarge);
        QCOMPARE(status(QStringLiteral("m1")).state, QStringLiteral("online"));
        QCOMPARE(said(snap()), tooLarge);
        const core::Status refused = status(QStringLiteral("m1"));
        QCOMPARE(refused.state, QStringLiteral("error"));
        QCOMPARE(refused.error, (core::CodeAndMessage{"too_large",
                                                      "Its screen is not shown: The server's answer is larger than this program takes."}));
        QCOMPARE(status(QStringLiteral("m2")).state, QStringLiteral("online"));
        QVERIFY(snap().ok());
        QCOMPARE(status(QStringLiteral("m1")).state, QStringLiteral("online"));
        QCOMPARE(status(QStringLiteral("m1")).error, core::CodeAndMessage{});
    }

    // Actions, the wall's order, views, saved actions, computers to wake and console pages.
    void actions()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        QVERIFY(signInOf(client, {}, QStringLiteral("test")).ok());
        core::Action typing = core::Action::text(QStringLiteral("abc"), true);
        typing.watching = true;
        const base::Result<core::Done> done =
            answerOf<core::Done>([&](auto a) { client.act(QStringLiteral("m2"), typing, std::move(a)); });
        QVERIFY(done.ok());
        QCOMPARE(done->note, QStringLiteral("Done: text."));
        const QJsonObject sent = fake.requests().last().toObject();
        QCOMPARE(sent[u"raw"].toString(), QStringLiteral("/api/v1/devices/m2/actions"));
        QCOMPARE(sent[u"body"].toObject(),
                 (QJsonObject{{"action", "text"}, {"enter", true}, {"text", "abc"}, {"watching", true}}));

        // An answer that cannot say whether the action was done.
        fake.plan(QStringLiteral("/api/v1/devices/m1/actions"), {{"body", QJsonObject{{"ok", false}}}});
        QCOMPARE(said(answerOf<core::Done>([&](auto a) { client.act(QStringLiteral("m1"), core::Action("power_on"), std::move(a)); })),
                 QStringLiteral("devozid:unreachable: Zorv said yes, and what it said with that is not understood."));
        QVERIFY(client.doubting());
        fake.plan(QStringLiteral("/api/v1/devices/m1/actions"), {{"status", 504}, {"foreign", true}});
        QCOMPARE(said(answerOf<core::Done>([&](auto a) { client.act(QStringLiteral("m1"), core::Action("power_on"), std::move(a)); })),
                 QStringLiteral("devozid:unreachable: Zorv did not answer: what stands before it reported an error (504)."));
        fake.plan(QStringLiteral("/api/v1/devices/m1/actions"),
                  {{"status", 500}, {"body", QJsonObject{{"code", "oops"}, {"message", "It broke."}}}});
        QCOMPARE(said(answerOf<core::Done>([&](auto a) { client.act(QStringLiteral("m1"), core::Action("power_on"), std::move(a)); })),
                 QStringLiteral("internal: It broke."));
        QVERIFY(client.saysUnreachable(QStringLiteral("m1"), base::Error("internal", "x")));
        QVERIFY(!client.saysUnreachable(QStringLiteral("m1"), base::Error("bad_answer", "x")));

        const base::Result<QList<QString>> order = answerOf<QList<QString>>(
            [&](auto a) { client.arrange({QStringLiteral("m3"), QStringLiteral("m1")}, std::move(a)); });
        QCOMPARE(order.ok() ? *order : QList<QString>(), (QList<QString>{"m3", "m1", "m2"}));
        QCOMPARE(fake.requests().last()[u"verb"].toString(), QStringLiteral("PUT"));
        QCOMPARE(wallOf(client)->machines.first().id, QStringLiteral("m3"));
        QCOMPARE(said(answerOf<QString>([&](auto a) { client.setView(QStringLiteral("m1"), QStringLiteral("camera"), std::move(a)); })),
                 QStringLiteral("bad_view: That is no view."));
        QCOMPARE(*answerOf<QString>([&](auto a) { client.setView(QStringLiteral("m1"), QStringLiteral("live"), std::move(a)); }),
                 QStringLiteral("live"));
        QCOMPARE(*answerOf<QUrl>([&](auto a) { client.askConsole(QStringLiteral("m1"), std::move(a)); }),
                 QUrl(QStringLiteral("https://10.0.0.1/console/m1")));
        const base::Result<QList<core::WakeTarget>> targets =
            answerOf<QList<core::WakeTarget>>([&](auto a) { client.askWakeTargets(QStringLiteral("m1"), std::move(a)); });
        QCOMPARE(targets->size(), 2);
        const base::Result<QList<core::SavedAction>> saved =
            answerOf<QList<core::SavedAction>>([&](auto a) { client.askSavedActions(std::move(a)); });
        QCOMPARE(saved->size(), 2);
        QVERIFY(saved->at(1).kind == core::ActionKind::Text && saved->at(1).enter);
    }

    // History requests go one at a time, each after the wait the answer before asked for; one
    // queued before a sign-out is never sent.
    void historyInTurn()
    {
        Rig rig;
        QVERIFY2(rig.start(), qPrintable(rig.fake.trouble()));
        ZorvFake& fake = rig.fake;
        ServerClient& client = rig.client;
        QVERIFY(signInOf(client, {}, QStringLiteral("test")).ok());
        const QString history = QStringLiteral("/api/v1/devices/m1/history");
        fake.plan(history, {{"delay_ms", 400}});
        fake.plan(history, {{"status", 503}, {"body", QJsonObject{{"code", "busy"}, {"message", "Later."}}},
                            {"headers", QJsonObject{{"Retry-After", "1"}}}});
        std::optional<base::Result<core::HistorySummary>> first, second;
        std::optional<base::Result<core::HistorySamples>> samples;
        client.askHistory(QStringLiteral("m1"), [&](auto got) { first = std::move(got); });
        client.askHistory(QStringLiteral("m1"), [&](auto got) { second = std::move(got); });
        client.askHistorySamples(QStringLiteral("m1"), [&](auto got) { samples = std::move(got); });
        QTRY_VERIFY_WITH_TIMEOUT(samples.has_value(), longEnough);
        QVERIFY(first->ok() && first->value().sensors == QStringList{"CPU"});
        QCOMPARE(said(*second), QStringLiteral("busy: Later."));
        QVERIFY(samples->ok() && samples->value().series.size() == 1);
        QVERIFY(!client.doubting());

        QList<double> at;
        for (const QJsonValue& one : fake.requests())
            if (one[u"path"].toString() == history)
                at << one[u"at"].toDouble();
        QCOMPARE(at.size(), 3);
        QVERIFY2(at[1] - at[0] >= 0.35, "the second was sent before the first was answered");
        QVERIFY2(at[2] - at[1] >= 0.95, "the server's Retry-After was not kept");

        // While a history ask waits out a Retry-After, activity and pictures go out at once.
        fake.plan(history, {{"status", 429}, {"body", QJsonObject{{"code", "busy"}, {"message", "Later."}}},
                            {"headers", QJsonObject{{"Retry-After", "30"}}}});
        QVERIFY(!answerOf<core::HistorySummary>([&](auto a) { client.askHistory(QStringLiteral("m1"), std::move(a)); }).ok());
        std::optional<base::Result<core::HistorySummary>> waiting;
        client.askHistory(QStringLiteral("m1"), [&](auto got) { waiting = std::move(got); });
        const base::Result<core::DeviceActivity> activity =
            answerOf<core::DeviceActivity>([&](auto a) { client.askDeviceActivity(QStringLiteral("m1"), std::move(a)); });
        QVERIFY(activity.ok());
        QCOMPARE(activity->entries.size(), 2);
        QCOMPARE(activity->entries[0].text, QStringLiteral("Done then."));
        QCOMPARE(activity->entries[1].picture, QStringLiteral("17"));
        const base::Result<QByteArray> picture = answerOf<QByteArray>(
            [&](auto a) { client.askAlertPicture(QStringLiteral("m1"), activity->entries[1].picture, std::move(a)); });
        QVERIFY(picture.ok() && picture->startsWith("\xff\xd8"));
        for (const QString& number : {QString(), QStringLiteral("1a"), QStringLiteral(" 1"), QString(17, u'1')})
            QCOMPARE(said(answerOf<QByteArray>([&](auto a) { client.askAlertPicture(QStringLiteral("m1"), number, std::move(a)); })),
                     QStringLiteral("invalid: That picture is not one the server names. Nothing was asked."));
        QVERIFY(!waiting.has_value());
        QCOMPARE(fake.count(QStringLiteral("GET ") + history), 4);
        // A new address lets go of what waits, failed; the queue starts afresh.
        QVERIFY(client.setAddress(QStringLiteral("http://127.0.0.1:1")).ok());
        QTRY_VERIFY_WITH_TIMEOUT(waiting.has_value(), longEnough);
        QCOMPARE(said(*waiting), QStringLiteral("devozid:not_sent: Another Zorv was named before this was sent. Nothing was sent."));
        QVERIFY(client.setAddress(fake.address()).ok());
        QVERIFY(signInOf(client, {}, QStringLiteral("test")).ok());

        // Queued behind one under way, then signed out: never sent.
        fake.plan(history, {{"delay_ms", 400}});
        std::optional<base::Result<core::HistorySummary>> under, queued;
        client.askHistory(QStringLiteral("m1"), [&](auto got) { under = std::move(got); });
        client.askHistory(QStringLiteral("m1"), [&](auto got) { queued = std::move(got); });
        client.signOut([](base::Result<void>) {});
        QTRY_VERIFY_WITH_TIMEOUT(queued.has_value(), longEnough);
        QCOMPARE(said(*queued), QStringLiteral("devozid:not_sent: Another Zorv was named, or you were signed out, "
                                               "before this was asked. Nothing was sent."));
        QTRY_VERIFY_WITH_TIMEOUT(under.has_value(), longEnough);
        QCOMPARE(fake.count(QStringLiteral("GET ") + history), 5);

        // A new address fails what waits in the queue.
        fake.plan(history, {{"delay_ms", 400}});
        QVERIFY(signInOf(client, {}, QStringLiteral("test")).ok());
        client.askHistory(QStringLiteral("m1"), [&](auto got) { under = std::move(got); });
        const base::Result<core::HistorySummary> left = answerOf<core::HistorySummary>(
            [&](auto answer) { client.askHistory(QStringLiteral("m1"), std::move(answer)); },
            [&] { QVERIFY(client.setAddress(QStringLiteral("http://127.0.0.1:1")).ok()); });
        QCOMPARE(said(left), QStringLiteral("devozid:not_sent: Another Zorv was named before this was sent. Nothing was sent."));
    }

    void addressRules()
    {
        ServerClient client;
        QCOMPARE(client.setAddress(QStringLiteral("zorv.lan:8787")).ok(), true);
        QCOMPARE(client.address(), QUrl(QStringLiteral("https://zorv.lan:8787/")));
        QVERIFY(!client.setAddress(QStringLiteral("ftp://zorv.lan")).ok());
        QCOMPARE(client.address(), QUrl(QStringLiteral("https://zorv.lan:8787/")));
        client.setSession("tok en");
        QVERIFY(!client.hasSession());
        client.setSession("token");
        QVERIFY(client.hasSession());
        QVERIFY(client.setAddress(QStringLiteral("http://zorv.lan:8787")).ok());
        QVERIFY(!client.hasSession());
    }

    // Nothing of a request goes out on a connection before its certificate was held to the
    // pin: a server that shows another certificate, one that the system trusts, hears neither
    // the session cookie of the questions nor the password of the sign-in racing them, round
    // after round, over TLS 1.2 and 1.3. (It trusts the test root from here on.)
    void aWrongCertificateHearsNothing_data() { test::addTlsRows(); }
    void aWrongCertificateHearsNothing()
    {
        QFETCH(QString, tls);
        QVERIFY(!test::certificateFolder().isEmpty());
        test::trustTestRoot();
        test::TestPeer peer;
        QVERIFY2(test::startWronglyCertifiedPeer(peer, tls), qPrintable(peer.trouble()));
        ServerClient client;
        QVERIFY(client.setAddress(peer.url(QStringLiteral("https")).toString()).ok());
        client.setCertificate(test::certificatePin(QStringLiteral("self")));
        client.setSession("session-of-the-user");
        const QString refused =
            QStringLiteral("devozid:certificate_changed: This Zorv shows another certificate than the one it is known by.");
        for (int round = 0; round < racingRounds; ++round) {
            QStringList answers;
            const auto take = [&answers](const auto& got) { answers << said(got); };
            for (int i = 0; i < racingEachKind; ++i) {
                client.askSession(take);
                client.askWall(take);
                QString password = QStringLiteral("not to be heard");
                client.signIn(QStringLiteral("admin"), base::WipedText(password), {}, false, take);
            }
            QVERIFY(QTest::qWaitFor([&] { return answers.size() == 3 * racingEachKind; }, longEnough));
            QVERIFY2(answers.count(refused) == answers.size(),
                     qPrintable(QStringLiteral("round %1: ").arg(round) + answers.join(QStringLiteral(" | "))));
        }
        QCOMPARE(test::heardBy(peer), QStringLiteral("nothing"));
    }
};

QTEST_GUILESS_MAIN(ServerClientTest)
#include "tst_server_client.moc"
