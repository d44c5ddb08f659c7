// The Proxmox address, token and answer rules and the answer readers over the wire of the fake
// Proxmox VE host, through the program's own device asker: what the readers take from real
// answers, and that the token goes only to a certificate the program trusts.
#include "base/wipe.h"
#include "core/rules/proxmox_address.h"
#include "core/drivers/proxmox/proxmox_answer.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/net/device_asker.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"

#include <QJsonObject>
#include <QUrlQuery>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using namespace zorv::core::proxmox;
using zorv::test::ProxmoxFake;

namespace {

std::unique_ptr<DeviceAsker> askerOf(const QUrl& address, bool pinned, const QByteArray& pin)
{
    return std::make_unique<DeviceAsker>(DeviceAsker::Where{address, pinned, pin}, DeviceAsker::Paces{4500, 8000, 24000},
                                         DeviceAsker::Way{DeviceAsker::Way::Header, QByteArrayLiteral("Authorization")});
}

// One API request with the token given (none when both texts are empty).
base::Result<DeviceAsker::Reply> ask(DeviceAsker& asker, const QByteArray& verb, const QString& path, const QString& tokenId,
                                     const QString& secret)
{
    DeviceAsker::Ask request;
    request.verb = verb;
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    request.path = QStringLiteral("/api2/json") + path.left(question);
    if (question >= 0)
        request.query = QUrlQuery(path.mid(question + 1));
    request.limit = 2097152;
    request.headers = {{"Accept", "application/json"}};
    request.wantLowered = {"www-authenticate"};
    return test::oneAnswer<DeviceAsker::Reply>(
        [&](auto answer) {
            QByteArray credential;
            if (!tokenId.isEmpty())
                credential = authorizationOf(tokenId, secret).view().toByteArray();
            asker.send(request, credential, std::move(answer));
            base::wipe(credential);
        },
        20000);
}

Answer answerOf(const DeviceAsker::Reply& reply)
{
    return Answer{reply.status, reply.body, reply.reason};
}

} // namespace

class TestProxmoxWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tokenOnlyToTrustedCertificate_data();
    void tokenOnlyToTrustedCertificate();
    void probeAndToken();
    void listingOfBothNodes();
    void guestFollowedAndKnown();

private:
    ProxmoxFake fake;
    std::unique_ptr<DeviceAsker> asker;
};

void TestProxmoxWire::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
    const auto host = readTypedAddress(fake.url().toString());
    QVERIFY(host);
    QCOMPARE(host->host.port(), fake.url().port());
    asker = askerOf(host->host, true, fake.pin());
}

void TestProxmoxWire::tokenOnlyToTrustedCertificate_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<QString>("code");

    QTest::newRow("pinned to another certificate") << true << test::certificatePin(QStringLiteral("by-root")) << "cert_mismatch";
    QTest::newRow("on the system's word") << false << QByteArray() << "cert_invalid";
}

void TestProxmoxWire::tokenOnlyToTrustedCertificate()
{
    QFETCH(bool, pinned);
    QFETCH(QByteArray, pin);
    QFETCH(QString, code);

    const auto before = fake.requestsSeen().size();
    const auto untrusted = askerOf(fake.url(), pinned, pin);
    const auto reply = ask(*untrusted, "GET", QStringLiteral("/version"), ProxmoxFake::tokenId(), ProxmoxFake::secret());
    QVERIFY(!reply);
    QCOMPARE(reply.error().codeText(), code);
    QCOMPARE(fake.requestsSeen().size(), before); // no request with the token reached it
}

void TestProxmoxWire::probeAndToken()
{
    // Asked without the token, Proxmox VE says 401 without asking for a sign-in of its own.
    const auto probe = ask(*asker, "GET", QStringLiteral("/version"), {}, {});
    QVERIFY(probe);
    QCOMPARE(probe->status, 401);
    QVERIFY(saysItIsProxmox(answerOf(*probe), !probe->lowered.value("www-authenticate").isEmpty()));

    const QString wrongSecret = QStringLiteral("00000000-1b2d-4c6e-8f7a-9b0c1d2e3f4a");
    const auto refused = ask(*asker, "GET", QStringLiteral("/version"), ProxmoxFake::tokenId(), wrongSecret);
    QVERIFY(refused);
    QCOMPARE(refused->status, 401);
    const auto refusal = readAnswer(answerOf(*refused), QStringLiteral("say its version"), ProxmoxFake::tokenId(), wrongSecret);
    QVERIFY(!refusal);
    QCOMPARE(refusal.error().messageText(), QStringLiteral("Proxmox was asked to say its version and answered HTTP 401: authentication failure"));

    const auto taken = ask(*asker, "GET", QStringLiteral("/version"), ProxmoxFake::tokenId(), ProxmoxFake::secret());
    QVERIFY(taken);
    const auto version = readAnswer(answerOf(*taken), QStringLiteral("say its version"), ProxmoxFake::tokenId(),
                                    ProxmoxFake::secret());
    QVERIFY(version);
    QCOMPARE(version->toObject().value("version").toString(), QStringLiteral("8.2.4"));

    const auto seen = fake.requestsSeen();
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.mid(seen.size() - 3), (QList<QPair<QString, QString>>{{"GET /api2/json/version", "none"},
                                                                        {"GET /api2/json/version", "wrong"},
                                                                        {"GET /api2/json/version", "good"}}));
}

void TestProxmoxWire::listingOfBothNodes()
{
    const auto reply = ask(*asker, "GET", QStringLiteral("/cluster/resources?type=vm"), ProxmoxFake::tokenId(),
                           ProxmoxFake::secret());
    QVERIFY(reply);
    const auto data = readAnswer(answerOf(*reply), QStringLiteral("list its guests"), ProxmoxFake::tokenId(),
                                 ProxmoxFake::secret());
    QVERIFY2(data, data ? "" : qPrintable(data.error().messageText()));
    const Listing listing = readListing(*data);
    QCOMPARE(listing.guests, (QList<ListedGuest>{{100, "pve1", "web", "running"},
                                                 {101, "pve1", "build", "stopped"},
                                                 {102, "pve2", "db", "running"},
                                                 {103, "pve2", "VM 103", "stopped"}}));
    QCOMPARE(listing.containers, 1);
}

void TestProxmoxWire::guestFollowedAndKnown()
{
    const auto read = [&](const QString& path) {
        const auto reply = ask(*asker, "GET", path, ProxmoxFake::tokenId(), ProxmoxFake::secret());
        if (!reply)
            return base::Result<QJsonValue>(reply.error());
        return readAnswer(answerOf(*reply), QStringLiteral("read the guest"), ProxmoxFake::tokenId(), ProxmoxFake::secret());
    };

    const auto status = read(QStringLiteral("/nodes/pve1/qemu/100/status/current"));
    QVERIFY(status);
    QCOMPARE(readGuestState(*status).running, std::optional<bool>(true));
    QCOMPARE(readGuestState(*status).memoryGiB, std::optional<double>(2.0));
    const auto settings = read(QStringLiteral("/nodes/pve1/qemu/100/config"));
    QVERIFY(settings);
    const QString known = machineId(*settings);
    QVERIFY(known.startsWith(QStringLiteral("proxmox:")));
    QCOMPARE(configDigest(*settings).size(), 40);
    QCOMPARE(cdDrive(*settings)->medium, QStringLiteral("none"));

    // Moved to the other node: the node asked no longer has it, the other one has the same machine.
    QVERIFY(fake.tell(QStringLiteral("migrate"), {{"vmid", 100}, {"node", "pve2"}}));
    const auto gone = ask(*asker, "GET", QStringLiteral("/nodes/pve1/qemu/100/status/current"), ProxmoxFake::tokenId(),
                          ProxmoxFake::secret());
    QVERIFY(gone);
    QCOMPARE(troubleOf(answerOf(*gone)), Trouble::noSuchGuest);
    const auto moved = read(QStringLiteral("/nodes/pve2/qemu/100/config"));
    QVERIFY(moved);
    QCOMPARE(machineId(*moved), known);

    // Another machine under the same number; and a placeholder UUID knows no machine.
    QVERIFY(fake.tell(QStringLiteral("uuid"), {{"vmid", 100}, {"uuid", "1d2e3f4a-5b6c-4d7e-8f90-a1b2c3d4e5f6"}}));
    const auto other = read(QStringLiteral("/nodes/pve2/qemu/100/config"));
    QVERIFY(other);
    QVERIFY(!machineId(*other).isEmpty());
    QVERIFY(machineId(*other) != known);
    const auto placeholder = read(QStringLiteral("/nodes/pve2/qemu/103/config"));
    QVERIFY(placeholder);
    QCOMPARE(machineId(*placeholder), QString());
}

QTEST_MAIN(TestProxmoxWire)
#include "tst_proxmox_wire.moc"
