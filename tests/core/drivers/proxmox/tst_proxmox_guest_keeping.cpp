// Keeping a Proxmox guest: where guests of a host stood in its last listing, and which virtual
// machine answers to a guest's number.
#include "core/drivers/proxmox/proxmox_guest_identity.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"

#include <QTest>

using namespace zorv::core::proxmox;

namespace {

const QString guestA = QStringLiteral("proxmox:0123456789abcdef0123456789abcdef");
const QString guestB = QStringLiteral("proxmox:fedcba9876543210fedcba9876543210");

QStringList logged;

void keepLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    logged.append(message);
}

} // namespace

class TestProxmoxGuestKeeping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void identity_data();
    void identity();
    void anotherMachineHeldUntilTheGuestIsBack();
    void placesFromListings();
    void placesBounded();
};

void TestProxmoxGuestKeeping::init()
{
    logged.clear();
    qInstallMessageHandler(keepLog);
}

void TestProxmoxGuestKeeping::cleanup()
{
    qInstallMessageHandler(nullptr);
}

void TestProxmoxGuestKeeping::identity_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("failure"); // the sentence's start, empty for none
    QTest::addColumn<QString>("machine"); // kept afterwards
    QTest::addColumn<bool>("taken");

    QTest::newRow("neither gives one") << "" << "" << "" << "" << false;
    QTest::newRow("the same") << guestA << guestA << "" << guestA << false;
    QTest::newRow("first machine id taken") << "" << guestA << "" << guestA << true;
    QTest::newRow("no UUID now") << guestA << "" << "The virtual machine with this guest's number on its Proxmox gives no SMBIOS UUID"
                                 << guestA << false;
    QTest::newRow("another UUID") << guestA << guestB << "Another virtual machine has this guest's number on its Proxmox now"
                                  << guestA << false;
}

void TestProxmoxGuestKeeping::identity()
{
    QFETCH(QString, kept);
    QFETCH(QString, read);
    QFETCH(QString, failure);
    QFETCH(QString, machine);
    QFETCH(bool, taken);

    GuestIdentity identity(kept);
    const GuestIdentity::Seen seen = identity.saw(read, 1234);
    QCOMPARE(seen.failure.has_value(), !failure.isEmpty());
    if (seen.failure) {
        QCOMPARE(seen.failure->codeText(), QStringLiteral("another_machine"));
        QVERIFY2(seen.failure->messageText().startsWith(failure), qPrintable(seen.failure->messageText()));
        QVERIFY(seen.lookNow);
        QCOMPARE(identity.failure(), seen.failure);
    }
    QCOMPARE(seen.taken, taken);
    QCOMPARE(identity.machine(), machine);
    QCOMPARE(identity.lastCheck(), std::optional<qint64>(1234));
    QCOMPARE(identity.generation(), 1);
}

void TestProxmoxGuestKeeping::anotherMachineHeldUntilTheGuestIsBack()
{
    GuestIdentity identity(guestA);
    QVERIFY(identity.saw(guestB, 1).lookNow);
    // The same finding again: held, but no new warning and no look at once.
    const auto again = identity.saw(guestB, 2);
    QVERIFY(again.failure && !again.lookNow);
    // Its words change: warned again.
    QVERIFY(identity.saw(QString(), 3).lookNow);
    // The guest has its number again: the failure ends and the next look comes at once.
    const auto back = identity.saw(guestA, 4);
    QVERIFY(!back.failure && back.lookNow);
    QVERIFY(!identity.failure());
    QCOMPARE(identity.generation(), 4);
    QCOMPARE(logged, (QStringList{"Zorv: another virtual machine has a Proxmox guest's number now: nothing is sent to it",
                                  "Zorv: another virtual machine has a Proxmox guest's number now: nothing is sent to it",
                                  "Zorv: the Proxmox guest a card was added for has its number again"}));
}

void TestProxmoxGuestKeeping::placesFromListings()
{
    qint64 now = 1000;
    GuestPlaces places([&] { return now; });
    const QString host = GuestPlaces::hostKey(QStringLiteral("https://pve.lan:8006"), QStringLiteral("wall@pve!zorv"));
    const QString otherToken = GuestPlaces::hostKey(QStringLiteral("https://pve.lan:8006"), QStringLiteral("ops@pve!zorv"));
    const QString guest = GuestPlaces::guestKey(host, 100);

    QCOMPARE(places.nodeOf(host, 100, 60000), std::nullopt);
    QVERIFY(places.mayAsk(guest, 60000));
    places.keep(host, {{100, QStringLiteral("pve2")}, {102, QStringLiteral("pve2")}});
    // A second guest that moved with it is answered from the same listing; another token is not.
    QCOMPARE(places.nodeOf(host, 102, 60000), std::optional<QString>(QStringLiteral("pve2")));
    QCOMPARE(places.nodeOf(host, 101, 60000), std::nullopt);
    QCOMPARE(places.nodeOf(otherToken, 100, 60000), std::nullopt);

    // The guest is not looked for again within the age, even when the listing did not have it.
    now += 59999;
    QVERIFY(!places.mayAsk(guest, 60000));
    QCOMPARE(places.nodeOf(host, 100, 60000), std::optional<QString>(QStringLiteral("pve2")));
    now += 1;
    QCOMPARE(places.nodeOf(host, 100, 60000), std::nullopt);
    QVERIFY(places.mayAsk(guest, 60000));
}

void TestProxmoxGuestKeeping::placesBounded()
{
    GuestPlaces places([] { return qint64(5); });
    for (int i = 0; i < 256; ++i)
        places.keep(QString::number(i), {{100, QStringLiteral("pve1")}});
    places.keep(QStringLiteral("0"), {{100, QStringLiteral("pve2")}});
    QCOMPARE(places.nodeOf(QStringLiteral("255"), 100, 60000), std::optional<QString>(QStringLiteral("pve1")));
    QCOMPARE(places.nodeOf(QStringLiteral("0"), 100, 60000), std::optional<QString>(QStringLiteral("pve2")));
    // A 257th host empties the listings first.
    places.keep(QStringLiteral("new"), {{100, QStringLiteral("pve1")}});
    QCOMPARE(places.nodeOf(QStringLiteral("255"), 100, 60000), std::nullopt);
    QCOMPARE(places.nodeOf(QStringLiteral("new"), 100, 60000), std::optional<QString>(QStringLiteral("pve1")));

    for (int i = 0; i < 4096; ++i)
        QVERIFY(places.mayAsk(QString::number(i), 60000));
    QVERIFY(!places.mayAsk(QStringLiteral("7"), 60000));
    QVERIFY(places.mayAsk(QStringLiteral("another"), 60000)); // the times of asking were dropped
    QVERIFY(places.mayAsk(QStringLiteral("7"), 60000));
}

QTEST_GUILESS_MAIN(TestProxmoxGuestKeeping)
#include "tst_proxmox_guest_keeping.moc"
