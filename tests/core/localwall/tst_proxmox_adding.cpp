// test-needs: keyring
// Adding Proxmox guests to this PC's wall against the fake Proxmox VE host: the token goes to a
// certificate this system does not trust only after a yes to that very certificate, the listing
// tells the guests already on the wall from numbers another virtual machine took, and a ticked
// guest becomes a card of its own.
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/localwall/kvm_certificate_review.h"
#include "core/localwall/proxmox_adding.h"
#include "core/localwall/proxmox_host_check.h"
#include "support/local_wall_rig.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"

#include <QJsonObject>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;

namespace {

QString machineOf(const QString& uuid)
{
    QJsonObject settings;
    settings.insert(QStringLiteral("smbios1"), QString(QStringLiteral("uuid=") + uuid));
    return proxmox::machineId(settings);
}

template <typename T>
QString said(const base::Result<T>& result)
{
    return result.ok() ? QStringLiteral("ok") : test::failure(result.error());
}

QList<qint64> numbersOf(const QList<proxmox::ListedGuest>& guests)
{
    QList<qint64> numbers;
    for (const proxmox::ListedGuest& guest : guests)
        numbers.append(guest.vmid);
    return numbers;
}

} // namespace

class TestProxmoxAdding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void tokenWaitsForAYesToTheCertificate();
    void listedGuestsJudgedAgainstTheWall();
    void refusedBeforeAnythingIsAsked_data();
    void refusedBeforeAnythingIsAsked();
    void aNamedGuestTheTokenDoesNotSee();
    void givenUpListingNeverAnswers();
    void aWrongTokenJustTypedIsSaidSo();
    void aProxmoxHostIsToldFromWhatItAnswers();

private:
    ProxmoxAdding::Typed typed(const QString& address = {}) const;
    base::Result<ProxmoxAdding::Offered> listWith(ProxmoxAdding& adding, const ProxmoxAdding::Typed& what);
    base::Result<ProxmoxAdding::Offered> listTrusted(ProxmoxAdding& adding);
    base::Result<ProxmoxAdding::Added> addOne(ProxmoxAdding& adding, const ProxmoxAdding::Offered& offered, qint64 vmid);

    ProxmoxFake fake;
    std::unique_ptr<test::WallRig> rig;
};

void TestProxmoxAdding::initTestCase()
{
    QVERIFY2(fake.start(), qPrintable(fake.trouble()));
}

void TestProxmoxAdding::init()
{
    QVERIFY(fake.tell(QStringLiteral("reset"), {}));
    rig = std::make_unique<test::WallRig>();
    rig->paces.proxmox.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
    rig->paces.proxmox.guestPlaces = std::make_shared<proxmox::GuestPlaces>();
    QVERIFY(rig->write({}));
    rig->open();
}

ProxmoxAdding::Typed TestProxmoxAdding::typed(const QString& address) const
{
    QString secret = ProxmoxFake::secret();
    return ProxmoxAdding::Typed{address.isEmpty() ? fake.url().toString() : address, ProxmoxFake::tokenId(),
                                ProxmoxAdding::keptSecret(secret), QStringLiteral("lab"), {}};
}

base::Result<ProxmoxAdding::Offered> TestProxmoxAdding::listWith(ProxmoxAdding& adding, const ProxmoxAdding::Typed& what)
{
    return test::answerTo<ProxmoxAdding::Offered>([&](auto answer) { adding.list(what, std::move(answer)); });
}

base::Result<ProxmoxAdding::Offered> TestProxmoxAdding::listTrusted(ProxmoxAdding& adding)
{
    ProxmoxAdding::Typed trusting = typed();
    trusting.saidYesTo = fake.pin();
    return listWith(adding, trusting);
}

base::Result<ProxmoxAdding::Added> TestProxmoxAdding::addOne(ProxmoxAdding& adding,
                                                             const ProxmoxAdding::Offered& offered, qint64 vmid)
{
    return test::answerTo<ProxmoxAdding::Added>(
        [&](auto answer) { adding.add(typed(), offered, vmid, std::move(answer)); });
}

void TestProxmoxAdding::tokenWaitsForAYesToTheCertificate()
{
    ProxmoxAdding adding(*rig->wall, rig->paces);
    const auto before = fake.requestsSeen().size();
    const auto refused = listWith(adding, typed());
    QCOMPARE(test::codeOf(refused), QStringLiteral("cert_untrusted"));
    QVERIFY2(said(refused).contains(certificateText(fake.pin())), qPrintable(said(refused)));
    QCOMPARE(adding.shownCertificate(), fake.pin());
    QCOMPARE(fake.requestsSeen().size(), before);

    // A yes to another certificate is no yes to this one.
    ProxmoxAdding::Typed other = typed();
    other.saidYesTo = QByteArray(32, 'x');
    QCOMPARE(test::codeOf(listWith(adding, other)), QStringLiteral("cert_untrusted"));
    QCOMPARE(fake.requestsSeen().size(), before);

    const auto offered = listTrusted(adding);
    QVERIFY2(offered.ok(), qPrintable(said(offered)));
    QVERIFY(offered->knownByCertificate);
    QCOMPARE(offered->certificate, fake.pin());
    QCOMPARE(numbersOf(offered->guests), (QList<qint64>{100, 101, 102, 103}));
    QCOMPARE(offered->containers, 1);
    QVERIFY(offered->onWall.isEmpty());
    QVERIFY(!adding.isBusy());

    const auto added = addOne(adding, *offered, 101);
    QVERIFY2(added.ok(), qPrintable(said(added)));
    QCOMPARE(added->model, QStringLiteral("VM 101 on pve1"));
    QCOMPARE(added->version, QStringLiteral("Proxmox VE 8.2.4"));
    QCOMPARE(added->name, QStringLiteral("build"));
    const QList<OwnKvm>& kvms = rig->wall->kvms();
    QCOMPARE(kvms.size(), 1);
    QCOMPARE(kvms.first().kind, QStringLiteral("proxmox"));
    QCOMPARE(kvms.first().node, QStringLiteral("pve1"));
    QCOMPARE(kvms.first().vmid, 101);
    QCOMPARE(kvms.first().group, QStringLiteral("lab"));
    QCOMPARE(kvms.first().certificate, fake.pin());
    QCOMPARE(kvms.first().machine, machineOf(QStringLiteral("0e7f1c2d-3a4b-4c5d-8e6f-7a8b9c0d1e2f")));

    // The same guest twice is refused before anything is asked.
    QCOMPARE(test::codeOf(addOne(adding, *offered, 101)), QStringLiteral("duplicate"));
}

void TestProxmoxAdding::listedGuestsJudgedAgainstTheWall()
{
    ProxmoxAdding adding(*rig->wall, rig->paces);
    const auto offered = listTrusted(adding);
    QVERIFY(offered.ok());
    QVERIFY(addOne(adding, *offered, 100).ok());
    QVERIFY(addOne(adding, *offered, 102).ok());

    // Guest 102's number now belongs to another virtual machine; 100 is still the guest.
    QVERIFY(fake.tell(QStringLiteral("uuid"), {{"vmid", 102}, {"uuid", "aaaaaaaa-6d3e-4b71-9c05-e8f2a4b6c0d9"}}));
    // The wall knows this Proxmox by its certificate now: no yes is needed any more.
    const auto again = listWith(adding, typed());
    QVERIFY2(again.ok(), qPrintable(said(again)));
    QCOMPARE(again->onWall.keys(), QList<qint64>{100});
    QCOMPARE(again->onWall.value(100), QStringLiteral("\"web\""));
    QCOMPARE(again->takenByAnother.keys(), QList<qint64>{102});
    QCOMPARE(again->takenByAnother.value(102), QStringLiteral("\"db\""));
}

void TestProxmoxAdding::refusedBeforeAnythingIsAsked_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tokenId");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("outcome");

    const QString here = QStringLiteral("127.0.0.1:1");
    QTest::newRow("a container's address") << "https://127.0.0.1:1/nodes/pve2/lxc/200" << ProxmoxFake::tokenId()
                                          << ProxmoxFake::secret()
                                          << "invalid: A container's console is not shown on the wall yet: only virtual "
                                             "machines";
    QTest::newRow("a password for a secret") << here << ProxmoxFake::tokenId() << "hunter2"
                                            << "invalid: The user name is to be an API token's ID (user@realm!token) "
                                               "and the password its secret";
    QTest::newRow("a user for a token") << here << "root@pam" << ProxmoxFake::secret()
                                       << "invalid: The user name is to be an API token's ID (user@realm!token) and the "
                                          "password its secret";
}

void TestProxmoxAdding::refusedBeforeAnythingIsAsked()
{
    QFETCH(QString, address);
    QFETCH(QString, tokenId);
    QFETCH(QString, secret);
    QFETCH(QString, outcome);

    ProxmoxAdding adding(*rig->wall, rig->paces);
    const auto refused = listWith(adding, ProxmoxAdding::Typed{address, tokenId, ProxmoxAdding::keptSecret(secret), {}, {}});
    QCOMPARE(said(refused), outcome);
    QVERIFY(!adding.isBusy());
}

void TestProxmoxAdding::aNamedGuestTheTokenDoesNotSee()
{
    ProxmoxAdding adding(*rig->wall, rig->paces);
    ProxmoxAdding::Typed named = typed(fake.url().toString() + QStringLiteral("/105"));
    named.saidYesTo = fake.pin();
    const auto refused = listWith(adding, named);
    QCOMPARE(said(refused),
             QStringLiteral("invalid: The token sees no virtual machine 105 at that Proxmox"));
    named.address = fake.url().toString() + QStringLiteral("/102");
    const auto found = listWith(adding, named);
    QVERIFY(found.ok());
    QCOMPARE(found->named->name, QStringLiteral("db"));
}

void TestProxmoxAdding::givenUpListingNeverAnswers()
{
    ProxmoxAdding adding(*rig->wall, rig->paces);
    ProxmoxAdding::Typed trusting = typed();
    trusting.saidYesTo = fake.pin();
    bool answered = false;
    adding.list(trusting, [&](base::Result<ProxmoxAdding::Offered>) { answered = true; });
    QVERIFY(adding.isBusy());
    const auto busy = listWith(adding, trusting);
    QCOMPARE(said(busy), QStringLiteral("busy: A Proxmox is being asked already. Wait for it to finish."));
    adding.giveUp();
    QVERIFY(!adding.isBusy());
    QVERIFY(listTrusted(adding).ok());
    QVERIFY(!answered);
}

void TestProxmoxAdding::aWrongTokenJustTypedIsSaidSo()
{
    ProxmoxAdding adding(*rig->wall, rig->paces);
    const auto offered = listTrusted(adding);
    QVERIFY2(offered.ok(), qPrintable(said(offered)));
    QString wrong = QStringLiteral("0badc0de-0000-4000-8000-000000000000");
    ProxmoxAdding::Typed mistyped = typed();
    mistyped.secret = ProxmoxAdding::keptSecret(wrong);
    mistyped.saidYesTo = fake.pin();
    const QString words = QStringLiteral("auth_failed: Proxmox does not take this API token - check the token's ID and secret");
    // Listing, and adding a guest of an earlier listing, with the token as typed now.
    QCOMPARE(said(listWith(adding, mistyped)), words);
    QCOMPARE(said(test::answerTo<ProxmoxAdding::Added>(
                 [&](auto answer) { adding.add(mistyped, *offered, 101, std::move(answer)); })),
        words);
    QVERIFY(rig->wall->kvms().isEmpty());
}

// Where a KVM was looked for, a Proxmox VE host is told by its API's refusal of a question with
// no token, asked on the certificate the probe was shown: checks at once on the thread's shared
// network, one of them ended while under way; something else asking for a sign-in of its own is
// no Proxmox, nor is anything shown another certificate.
void TestProxmoxAdding::aProxmoxHostIsToldFromWhatItAnswers()
{
    std::optional<bool> first;
    std::optional<bool> ended;
    std::optional<bool> otherPin;
    ProxmoxHostCheck check(fake.url(), fake.pin(), 5000);
    auto underWay = std::make_unique<ProxmoxHostCheck>(fake.url(), fake.pin(), 5000);
    ProxmoxHostCheck another(fake.url(), QByteArray(32, 'x'), 5000);
    check.ask([&](bool is) { first = is; });
    underWay->ask([&](bool is) { ended = is; });
    another.ask([&](bool is) { otherPin = is; });
    underWay.reset();
    QVERIFY(QTest::qWaitFor([&] { return first.has_value() && otherPin.has_value(); }, 20000));
    QCOMPARE(*first, true);
    QCOMPARE(*otherPin, false);
    QCoreApplication::processEvents();
    QVERIFY(!ended);

    QVERIFY(fake.tell(QStringLiteral("impostor"), {{"on", true}}));
    std::optional<bool> impostor;
    ProxmoxHostCheck asking(fake.url(), fake.pin(), 5000);
    asking.ask([&](bool is) { impostor = is; });
    QVERIFY(QTest::qWaitFor([&] { return impostor.has_value(); }, 20000));
    QCOMPARE(*impostor, false);
}

QTEST_GUILESS_MAIN(TestProxmoxAdding)
#include "tst_proxmox_adding.moc"
