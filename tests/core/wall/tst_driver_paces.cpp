#include "core/drivers/make_driver.h"
#include "core/wall/driver_paces.h"

#include <QTest>

using namespace zorv::core;

namespace {

// Every value the base hands on, and the values around them that it must leave alone.
QList<qint64> derivedValues(const DriverPaces& p)
{
    return {p.jetKvm.connect, p.jetKvm.wait, p.jetKvm.transfer, p.jetKvm.troubleBase, p.jetKvm.troubleCeiling,
        p.jetKvm.wrongPasswordWait, p.jetKvm.retryWait, p.jetKvm.retryAfterCeiling, p.jetKvm.lookEvery,
        p.jetKvm.signallingConnect, p.redfish.connect, p.redfish.wait, p.redfish.transfer, p.redfish.signInTime,
        p.redfish.rootTime, p.redfish.reachBackoffBase, p.redfish.reachBackoffCeiling, p.redfish.wrongPasswordWait,
        p.redfish.retryWait, p.redfish.lookEvery, p.redfish.staleLookEvery, p.redfish.keepGoodFor,
        p.redfish.keepCriticalFor, p.redfish.answeredWithin, p.redfish.liveInterval, p.proxmox.wait,
        p.proxmox.lookEvery, p.vnc.lookEvery};
}

} // namespace

class DriverPacesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDefaultBaseGivesTheDefaults()
    {
        const DriverPaces byDefault;
        const DriverPaces fromBase{KvmdPace{}};
        QCOMPARE(derivedValues(fromBase), derivedValues(byDefault));
        QCOMPARE(derivedValues(byDefault),
            (QList<qint64>{4500, 8000, 24000, 1000, 15000, 60000, 10000, 3600000, 2500, 6000, 4500, 24000, 20000,
                20000, 40000, 1000, 15000, 60000, 10000, 10000, 4000, 45000, 300000, 30000, 2000, 24000, 5000, 4000}));
        QCOMPARE(byDefault.kvmd.lookLimit, 1500);
        QCOMPARE(byDefault.kvmd.uploadTotalLimit, 86400000);
    }

    void aBaseIsScaledFor32BitIntegers_data()
    {
        QTest::addColumn<int>("wait");
        QTest::addColumn<int>("lookEvery");
        QTest::addColumn<QList<int>>("redfish"); // transfer, signInTime, rootTime, then the four look values
        QTest::newRow("odd wait and look") << 8001 << 2501 << QList<int>{20002, 20002, 40004, 10004, 4001, 45018, 300120};
        QTest::newRow("integer division before doubling") << 3 << 5 << QList<int>{7, 7, 14, 20, 8, 90, 600};
        QTest::newRow("negative truncates toward zero") << -3 << -5 << QList<int>{-7, -7, -14, -20, -8, -90, -600};
    }
    void aBaseIsScaledFor32BitIntegers()
    {
        QFETCH(int, wait);
        QFETCH(int, lookEvery);
        QFETCH(QList<int>, redfish);
        KvmdPace base;
        base.wait = wait;
        base.lookEvery = lookEvery;
        base.connect = 111;
        base.signInCheckEvery = 222;
        const DriverPaces paces(base);
        const RedfishPace& r = paces.redfish;
        QCOMPARE((QList<int>{r.transfer, r.signInTime, r.rootTime, r.lookEvery, r.staleLookEvery, r.keepGoodFor,
                     r.keepCriticalFor}),
            redfish);
        QCOMPARE(r.connect, 111);
        QCOMPARE(r.answeredWithin, 222);
        QCOMPARE(paces.jetKvm.wait, wait);
        QCOMPARE(paces.jetKvm.lookEvery, lookEvery);
        QCOMPARE(paces.kvmd.wait, wait);
    }

    void theBasePacingIsShared()
    {
        KvmdPace base;
        base.pacing = std::shared_ptr<SignInPacing>(reinterpret_cast<SignInPacing*>(0x10), [](SignInPacing*) {});
        const DriverPaces paces(base);
        QCOMPARE(paces.jetKvm.pacing, base.pacing);
        QCOMPARE(paces.redfish.pacing, base.pacing);
        QCOMPARE(paces.vnc.pacing, base.pacing);
        QCOMPARE(paces.proxmox.pacing, base.pacing);
    }

    void givenRecordsReplaceTheDerivedOnes()
    {
        const auto pacing = [](std::uintptr_t at) {
            return std::shared_ptr<SignInPacing>(reinterpret_cast<SignInPacing*>(at), [](SignInPacing*) {});
        };
        DriverPaces::Given given;
        given.kvmd.wait = 9000;
        given.kvmd.pacing = pacing(0x10);
        JetKvmPace jet;
        jet.wait = 1;
        jet.otherWay = [](const QUrl&) { return std::optional<QUrl>(QUrl(QStringLiteral("https://elsewhere"))); };
        given.jetKvm = jet;
        RedfishPace redfish;
        redfish.wait = 2;
        given.redfish = redfish;
        given.vnc = VncPace{};
        given.otherWay = [](const QUrl&) { return std::optional<QUrl>(); };

        DriverPaces paces = DriverPaces::fromGiven(given);
        QCOMPARE(paces.kvmd.wait, 9000);
        QCOMPARE(paces.jetKvm.wait, 1);
        QCOMPARE(paces.redfish.wait, 2);
        QVERIFY(!paces.redfish.pacing); // a given record is taken whole
        QCOMPARE(paces.vnc.pacing, given.kvmd.pacing); // ... but a VNC one without pacing takes the base's
        QCOMPARE(paces.proxmox.pacing, given.kvmd.pacing);
        QVERIFY(!paces.jetKvm.otherWay(QUrl(QStringLiteral("https://10.0.0.5"))));

        VncPace ownPacing;
        ownPacing.pacing = pacing(0x20);
        given.vnc = ownPacing;
        QCOMPARE(DriverPaces::fromGiven(given).vnc.pacing, ownPacing.pacing);

        const DriverPaces plain = DriverPaces::fromGiven(DriverPaces::Given{});
        QCOMPARE(plain.redfish.wait, 24000);
        QCOMPARE(plain.jetKvm.otherWay(QUrl(QStringLiteral("https://10.0.0.5"))), QUrl(QStringLiteral("http://10.0.0.5")));
    }

    void theOtherSchemeAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("other");
        QTest::newRow("https without port") << "https://10.0.0.5" << "http://10.0.0.5";
        QTest::newRow("https at 8443") << "https://10.0.0.5:8443" << "";
        QTest::newRow("http at 80") << "http://10.0.0.5:80" << "https://10.0.0.5";
        QTest::newRow("https at 443") << "https://kvm.lan:443" << "http://kvm.lan";
        QTest::newRow("http at 443") << "http://kvm.lan:443" << "";
        QTest::newRow("IPv6") << "http://[2001:db8::1]" << "https://[2001:db8::1]";
        QTest::newRow("path dropped") << "http://kvm.lan/x?y" << "https://kvm.lan";
        QTest::newRow("vnc") << "vnc://kvm.lan" << "";
        QTest::newRow("no host") << "https:" << "";
    }
    void theOtherSchemeAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, other);
        const std::optional<QUrl> found = otherSchemeAddress(QUrl(address));
        QCOMPARE(found.has_value(), !other.isEmpty());
        if (found)
            QCOMPARE(found->toString(), other);
    }

    void consolesGetTheirFamilysValues()
    {
        const DriverPaces paces;
        QCOMPARE(paces.vnc.console.lineOpening, 5000);
        QCOMPARE(paces.vnc.console.name, QStringLiteral("the VNC server"));
        QVERIFY(!paces.vnc.console.usLayout);
        QCOMPARE(paces.proxmox.console.failureWaits, (std::array<std::int32_t, 4>{15000, 60000, 300000, 900000}));
        QCOMPARE(paces.proxmox.console.largestMessage, 131136);
        QCOMPARE(paces.redfish.console.lineOpening, 12000);
        QVERIFY(paces.redfish.console.name.isEmpty());
    }

    void everyKindFindsItsDriver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("family");
        QTest::newRow("kvmd") << "kvmd" << int(DriverFamily::Kvmd);
        QTest::newRow("unknown") << "amt" << int(DriverFamily::Kvmd);
        QTest::newRow("empty") << "" << int(DriverFamily::Kvmd);
        QTest::newRow("capitals are another word") << "JetKVM" << int(DriverFamily::Kvmd);
        QTest::newRow("jetkvm") << "jetkvm" << int(DriverFamily::JetKvm);
        QTest::newRow("redfish") << "redfish" << int(DriverFamily::Redfish);
        QTest::newRow("proxmox") << "proxmox" << int(DriverFamily::Proxmox);
        QTest::newRow("vnc") << "vnc" << int(DriverFamily::Vnc);
    }
    void everyKindFindsItsDriver()
    {
        QFETCH(QString, kind);
        QFETCH(int, family);
        QCOMPARE(int(driverFamilyOf(kind)), family);
    }
};

QTEST_APPLESS_MAIN(DriverPacesTest)
#include "tst_driver_paces.moc"
