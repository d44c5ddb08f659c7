// The road of a Proxmox guest's driver to its host's API against the fake Proxmox VE host: the
// what-answers probe without the token, one check of the token shared by every road of one host
// and token, the host's connections shared by its roads, refusals that send nothing, and the token kept out of every word and log line.
#include "core/drivers/proxmox/proxmox_requests.h"
#include "support/heap_search.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

namespace {

using Seen = QList<QPair<QString, QString>>;

QStringList logged;

void keepLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged.append(message);
}

} // namespace

class TestProxmoxRequests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void probeThenCheckThenRequest();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void wrongTokenPacedAndNeverShown();
    void oneCheckForEveryGuestOfAHost();
    void theRoadsOfOneHostShareItsConnections();
    void heldFailureBacksOff();
    void probeRefusalBacksOff();
    void signInDeadline();
    void aSilentAnswerEndsAtTheTransferTime();
    void theSecretLivesInTheRoadAlone();

private:
    std::unique_ptr<ProxmoxRequests> road(const QString& tokenId, QString secret, bool pinned = true, QByteArray pin = {});
    base::Result<DeviceAsker::Reply> ask(ProxmoxRequests& road, const QString& path);
    Seen seenSince(qsizetype before);

    ProxmoxFake fake;
    ProxmoxPace paces;
};

void TestProxmoxRequests::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
}

void TestProxmoxRequests::init()
{
    // Each case paces its sign-ins by itself.
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    logged.clear();
    qInstallMessageHandler(keepLog);
}

void TestProxmoxRequests::cleanup()
{
    qInstallMessageHandler(nullptr);
}

std::unique_ptr<ProxmoxRequests> TestProxmoxRequests::road(const QString& tokenId, QString secret, bool pinned, QByteArray pin)
{
    const ProxmoxRequests::Place place{fake.url(), tokenId, pinned, pinned && pin.isEmpty() ? fake.pin() : pin};
    return std::make_unique<ProxmoxRequests>(place, secret, paces);
}

base::Result<DeviceAsker::Reply> TestProxmoxRequests::ask(ProxmoxRequests& road, const QString& path)
{
    ProxmoxRequests::Ask request;
    request.path = path;
    return test::oneAnswer<DeviceAsker::Reply>([&](auto answer) { road.request(request, std::move(answer)); }, 30000);
}

Seen TestProxmoxRequests::seenSince(qsizetype before)
{
    return fake.requestsSeen().mid(before);
}

void TestProxmoxRequests::probeThenCheckThenRequest()
{
    const auto before = fake.requestsSeen().size();
    const auto guest = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    QSignalSpy shown(guest.get(), &ProxmoxRequests::showedItsCertificate);
    const auto first = ask(*guest, QStringLiteral("/cluster/resources"));
    QCOMPARE(test::outcome(first), QStringLiteral("status 200"));
    QCOMPARE(guest->version(), QStringLiteral("8.2.4"));
    QVERIFY(guest->signInHolds());
    QCOMPARE(guest->generation(), 1u);
    const auto second = ask(*guest, QStringLiteral("/nodes/pve1/qemu/101/status/current"));
    QCOMPARE(test::outcome(second), QStringLiteral("status 200"));
    QCOMPARE(seenSince(before), (Seen{{"GET /api2/json/version", "none"},
                                      {"GET /api2/json/version", "good"},
                                      {"GET /api2/json/cluster/resources", "good"},
                                      {"GET /api2/json/nodes/pve1/qemu/101/status/current", "good"}}));
    QVERIFY(shown.size() <= 1);

    // A guest that is not on the node asked is Proxmox's answer, handed on as it came.
    const auto elsewhere = ask(*guest, QStringLiteral("/nodes/pve2/qemu/101/status/current"));
    QCOMPARE(test::outcome(elsewhere), QStringLiteral("status 500"));
    QCOMPARE(guest->generation(), 1u);
}

void TestProxmoxRequests::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("tokenId");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QString>("outcome");

    const QString tokenForm = QStringLiteral(
        "invalid: The user name is to be an API token's ID (user@realm!token) and the password its secret");
    QTest::newRow("no secret saved") << ProxmoxFake::tokenId() << "" << true << QByteArray()
                                     << "no_password: No password saved for this device";
    QTest::newRow("a user name, not a token") << "root@pam" << ProxmoxFake::secret() << true << QByteArray() << tokenForm;
    QTest::newRow("a password, not a secret") << ProxmoxFake::tokenId() << "hunter22" << true << QByteArray() << tokenForm;
    // The token goes only to a certificate the user trusted: not even the probe gets through.
    QTest::newRow("pinned to another certificate") << ProxmoxFake::tokenId() << ProxmoxFake::secret() << true
                                                   << test::certificatePin(QStringLiteral("by-root"))
                                                   << "cert_mismatch: ";
    QTest::newRow("a certificate the system does not trust") << ProxmoxFake::tokenId() << ProxmoxFake::secret() << false
                                                            << QByteArray() << "cert_invalid: ";
}

void TestProxmoxRequests::refusedBeforeAnythingIsSent()
{
    QFETCH(QString, tokenId);
    QFETCH(QString, secret);
    QFETCH(bool, pinned);
    QFETCH(QByteArray, pin);
    QFETCH(QString, outcome);

    const auto before = fake.requestsSeen().size();
    const auto guest = road(tokenId, secret, pinned, pin);
    const QString said = test::outcome(ask(*guest, QStringLiteral("/cluster/resources")));
    QVERIFY2(outcome.endsWith(u": ") ? said.startsWith(outcome) : said == outcome, qPrintable(said));
    QCOMPARE(seenSince(before), Seen());
    QVERIFY(!guest->signInHolds());
}

void TestProxmoxRequests::wrongTokenPacedAndNeverShown()
{
    // A canary secret: it must show in no error and no log line.
    const QString canary = QStringLiteral("c0ffee00-dead-4bee-8f00-0123456789ab");
    const auto before = fake.requestsSeen().size();
    const auto guest = road(ProxmoxFake::tokenId(), canary);
    const auto refused = ask(*guest, QStringLiteral("/cluster/resources"));
    const QString sentence = QStringLiteral(
        "auth_failed: Proxmox does not take the saved API token - check the token's ID and secret");
    QCOMPARE(test::outcome(refused), sentence);
    QCOMPARE(seenSince(before), (Seen{{"GET /api2/json/version", "none"}, {"GET /api2/json/version", "wrong"}}));

    // Within the pacing's wait the next request is refused at once, and nothing goes out.
    QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), sentence);
    const auto other = road(ProxmoxFake::tokenId(), canary);
    QCOMPARE(test::outcome(ask(*other, QStringLiteral("/version"))), sentence);
    QCOMPARE(fake.requestsSeen().size(), before + 2);

    QCOMPARE(logged, QStringList{QStringLiteral("Zorv: a Proxmox rejected the API token of a guest")});
    for (const QString& words : logged + QStringList{sentence})
        QVERIFY(!words.contains(canary, Qt::CaseInsensitive) && !words.contains(QStringLiteral("c0ffee00")));
}

void TestProxmoxRequests::oneCheckForEveryGuestOfAHost()
{
    const auto before = fake.requestsSeen().size();
    const auto web = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    const auto db = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    QSignalSpy webWaits(web.get(), &ProxmoxRequests::waitsForAnotherSignIn);
    QSignalSpy dbWaits(db.get(), &ProxmoxRequests::waitsForAnotherSignIn);

    // The check takes its time, so that both probes are answered while it is under way.
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"version_ms", 500}}));
    std::optional<base::Result<DeviceAsker::Reply>> webAnswer;
    std::optional<base::Result<DeviceAsker::Reply>> dbAnswer;
    ProxmoxRequests::Ask status;
    status.path = QStringLiteral("/nodes/pve1/qemu/100/status/current");
    web->request(status, [&](auto reply) { webAnswer = std::move(reply); });
    status.path = QStringLiteral("/nodes/pve2/qemu/102/status/current");
    db->request(status, [&](auto reply) { dbAnswer = std::move(reply); });
    QVERIFY(QTest::qWaitFor([&] { return webAnswer && dbAnswer; }, 30000));
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"version_ms", 0}}));
    QCOMPARE(test::outcome(*webAnswer), QStringLiteral("status 200"));
    QCOMPARE(test::outcome(*dbAnswer), QStringLiteral("status 200"));

    // Both asked without the token whether Proxmox VE answers; one of them checked the token.
    const Seen seen = seenSince(before);
    QCOMPARE(seen.count({"GET /api2/json/version", "none"}), 2);
    QCOMPARE(seen.count({"GET /api2/json/version", "good"}), 1);
    QCOMPARE(seen.size(), 5);
    QCOMPARE(webWaits.size() + dbWaits.size(), 1);
    QCOMPARE(web->version(), QStringLiteral("8.2.4"));
    QCOMPARE(db->version(), QStringLiteral("8.2.4"));
    QVERIFY(web->signInHolds() && db->signInHolds());

    // A good check leaves nothing in the pacing: a road that comes later, with no check under
    // way, probes and checks by itself.
    const auto build = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    const auto later = fake.requestsSeen().size();
    QCOMPARE(test::outcome(ask(*build, QStringLiteral("/nodes/pve1/qemu/101/config"))), QStringLiteral("status 200"));
    QCOMPARE(seenSince(later), (Seen{{"GET /api2/json/version", "none"},
                                     {"GET /api2/json/version", "good"},
                                     {"GET /api2/json/nodes/pve1/qemu/101/config", "good"}}));
}

// Sixteen guests' roads of one host asking all at once, four rounds: besides the connection
// of each road's probe without the token (which the host closes, as it answers it 401), their
// requests share the host's connections, six at the most as Qt's network stack kept, and every
// connection after the host's first session resumes it with a short handshake.
void TestProxmoxRequests::theRoadsOfOneHostShareItsConnections()
{
    std::vector<std::unique_ptr<ProxmoxRequests>> roads;
    for (int i = 0; i < 16; ++i)
        roads.push_back(road(ProxmoxFake::tokenId(), ProxmoxFake::secret()));
    const QJsonObject before = fake.ask(QStringLiteral("connections"));
    const auto seenBefore = fake.requestsSeen().size();
    for (int round = 0; round < 4; ++round) {
        int answered = 0;
        ProxmoxRequests::Ask status;
        status.path = QStringLiteral("/nodes/pve1/qemu/101/status/current");
        for (const auto& guest : roads)
            guest->request(status, [&](auto reply) { answered += test::outcome(reply) == QLatin1String("status 200"); });
        QVERIFY(QTest::qWaitFor([&] { return answered == int(roads.size()); }, 30000));
    }
    const QJsonObject after = fake.ask(QStringLiteral("connections"));
    const int made = after.value(u"made").toInt() - before.value(u"made").toInt();
    const int resumed = after.value(u"resumed").toInt() - before.value(u"resumed").toInt();
    const int probes = int(seenSince(seenBefore).count({"GET /api2/json/version", "none"}));
    QCOMPARE(probes, 16);
    QVERIFY2(made - probes <= 6, qPrintable(QStringLiteral("%1 connections besides the probes'").arg(made - probes)));
    QVERIFY2(resumed >= made - 1, qPrintable(QStringLiteral("%1 of %2 resumed").arg(resumed).arg(made)));
}

void TestProxmoxRequests::heldFailureBacksOff()
{
    qint64 testNow = 0;
    paces.clock = [&testNow] { return testNow; };
    const auto guest = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    QVERIFY(!guest->heldFailure());
    const base::Error lost("unreachable", "Device is unreachable");
    // Each failure in a row is held twice as long as the last, up to 15 s; one that comes while
    // another is held replaces it without lengthening the hold.
    for (const qint64 held : {1000, 2000, 4000, 8000, 15000, 15000}) {
        const qint64 from = testNow;
        QCOMPARE(guest->holdFailure(lost), lost);
        testNow = from + held - 1;
        QCOMPARE(guest->heldFailure(), std::optional<base::Error>(lost));
        QCOMPARE(guest->holdFailure(base::Error("timeout", "Device did not answer in time")).code, "timeout");
        QCOMPARE(guest->heldFailure()->code, "timeout");
        testNow = from + held;
        QVERIFY2(!guest->heldFailure(), qPrintable(QString::number(held)));
    }
    // A refusal that is no transport failure is not held.
    const base::Error refused("bad_response", "no");
    QCOMPARE(guest->holdFailure(refused), refused);
    QVERIFY(!guest->heldFailure());
    // An answer with any status clears it, and the next failure is held for a second again.
    guest->holdFailure(lost);
    QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), QStringLiteral("status 200"));
    QVERIFY(!guest->heldFailure());
    guest->holdFailure(lost);
    testNow += 999;
    QVERIFY(guest->heldFailure());
    testNow += 1;
    QVERIFY(!guest->heldFailure());
    paces.clock = {};
}

void TestProxmoxRequests::probeRefusalBacksOff()
{
    qint64 testNow = 0;
    paces.clock = [&testNow] { return testNow; };
    QVERIFY(fake.tell(QStringLiteral("impostor"), {{"on", true}}));
    const auto guest = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    const QString refusal = QStringLiteral(
        "bad_response: What answers at that address does not say it is Proxmox VE (HTTP 401, asking for a sign-in of "
        "its own): the token was not sent to it. Check the address and its port (8006 unless another was set).");
    const auto probes = [this] {
        return fake.requestsSeen().count({"GET /api2/json/version", "none"});
    };
    const auto tokens = [this] {
        return fake.requestsSeen().count({"GET /api2/json/version", "good"});
    };
    const qsizetype tokensBefore = tokens();
    // After each refusal in a row the probe rests 1, 2, 4, 8 and then 15 s; meanwhile a request
    // is answered the refusal without a probe.
    for (const qint64 quiet : {1000, 2000, 4000, 8000, 15000, 15000}) {
        const qsizetype before = probes();
        const qint64 from = testNow;
        QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), refusal);
        QCOMPARE(probes(), before + 1);
        testNow = from + quiet - 1;
        QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), refusal);
        QCOMPARE(probes(), before + 1);
        testNow = from + quiet;
    }
    QCOMPARE(tokens(), tokensBefore);
    QCOMPARE(logged.filter(u"does not say it is Proxmox VE"_qs).size(), 1);
    // Proxmox answers again: the next probe finds it, and the token goes.
    QVERIFY(fake.tell(QStringLiteral("impostor"), {{"on", false}}));
    QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), QStringLiteral("status 200"));
    QCOMPARE(tokens(), tokensBefore + 1);
    paces.clock = {};
}

void TestProxmoxRequests::signInDeadline()
{
    // The token's check answers late; a request that must be answered by a moment is answered
    // then, and nothing more when the check comes back.
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"version_ms", 1500}}));
    const auto guest = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    ProxmoxRequests::Ask request;
    request.path = QStringLiteral("/cluster/resources");
    request.until = guest->now() + 300;
    int answers = 0;
    std::optional<base::Result<DeviceAsker::Reply>> got;
    guest->request(request, [&](base::Result<DeviceAsker::Reply> reply) {
        ++answers;
        got = std::move(reply);
    });
    QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
    QCOMPARE(test::outcome(*got), QStringLiteral("timeout: Proxmox's sign-in did not come back in time"));
    QVERIFY(guest->now() < 1500);
    QTRY_VERIFY_WITH_TIMEOUT(guest->signInHolds(), 10000);
    QCOMPARE(answers, 1);
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"version_ms", 0}}));
}

// A request that carries no time-out of its own is given up once its answer has been silent for
// the transfer time, not for the wait time that only lengthens its whole clock.
void TestProxmoxRequests::aSilentAnswerEndsAtTheTransferTime()
{
    const ProxmoxPace kept = paces;
    paces.connect = 4000;
    paces.transfer = 400;
    paces.wait = 20000;
    const auto guest = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
    QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), QStringLiteral("status 200"));
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"config_ms", 3000}}));
    const auto silent = ask(*guest, QStringLiteral("/nodes/pve1/qemu/101/config"));
    QVERIFY(fake.tell(QStringLiteral("slow"), {{"config_ms", 0}}));
    paces = kept;
    QCOMPARE(test::outcome(silent), QStringLiteral("timeout: Device did not respond in time"));
}




// The token's secret lives in the road's one wiped buffer while the road lives, and in nothing
// of ours once it is gone: the header value each request carries is zeroed once its reply is
// gone. The network stack writes each request's head out in a text of its own, which it lets
// go unzeroed: a copy inside such a head is the stack's.
void TestProxmoxRequests::theSecretLivesInTheRoadAlone()
{
    HeapSearch search;
    const HeapSearch::Canary secret = search.addKnown(ProxmoxFake::secret().toLatin1());
    const QList<int> forms{secret.utf16, secret.utf8};
    const auto ours = [](const HeapSearch::Found& found) {
        qsizetype count = 0;
        for (const std::uintptr_t place : found.places)
            if (!HeapSearch::before(place, 64).contains("\r\nAuthorization: PVEAPIToken="))
                ++count;
        return count;
    };
    {
        const auto guest = road(ProxmoxFake::tokenId(), ProxmoxFake::secret());
        QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/cluster/resources"))), QStringLiteral("status 200"));
        QCOMPARE(test::outcome(ask(*guest, QStringLiteral("/nodes/pve1/qemu/101/status/current"))), QStringLiteral("status 200"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<HeapSearch::Found> found = search.find(forms);
        for (const HeapSearch::Found& one : found)
            QVERIFY2(one.ok(), qPrintable(one.trouble));
        QCOMPARE(found.at(0).places.size(), 1);
        QCOMPARE(ours(found.at(1)), 0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<HeapSearch::Found> found = search.find(forms);
    for (const HeapSearch::Found& one : found)
        QVERIFY2(one.ok(), qPrintable(one.trouble));
    QCOMPARE(found.at(0).places.size(), 0);
    QCOMPARE(ours(found.at(1)), 0);
}

QTEST_MAIN(TestProxmoxRequests)
#include "tst_proxmox_requests.moc"
