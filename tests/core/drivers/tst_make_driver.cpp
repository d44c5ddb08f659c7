// Which driver a KVM record gets, and what the wall keeps for a kvmd record across drivers.
#include "base/wiped_text.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_kept.h"
#include "core/drivers/make_driver.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/drivers/vnc/vnc_device.h"
#include "core/store/own_kvm.h"
#include "core/wall/driver_paces.h"

#include <QTest>

using namespace zorv;

class MakeDriverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aKvmdRecordGetsAKvmdDeviceThatSharesWhatWasKept()
    {
        core::OwnKvm record;
        record.id = QStringLiteral("0a1b2c3d");
        record.address = QStringLiteral("https://127.0.0.1:1");
        QString typed = QStringLiteral("secret");
        const base::WipedText password(typed);
        const core::DriverPaces paces;
        core::DriverKept kept;

        auto first = core::makeDriver(record, password, paces, kept);
        QVERIFY(first.ok());
        QVERIFY(qobject_cast<core::KvmdDevice*>(first.value().get()));
        QCOMPARE(first.value()->status().state, QStringLiteral("connecting"));
        QVERIFY(kept.kvmd);
        QCOMPARE(password.view(), QStringView(u"secret")); // the caller's password is left as it was

        const auto keptBefore = kept.kvmd;
        auto second = core::makeDriver(record, password, paces, kept);
        QVERIFY(second.ok());
        QCOMPARE(kept.kvmd, keptBefore); // a driver made anew starts from what the first learned
    }

    void aVncRecordGetsAVncDevice()
    {
        core::OwnKvm record;
        record.kind = QStringLiteral("vnc");
        record.address = QStringLiteral("vnc://127.0.0.1:1");
        QString typed = QStringLiteral("secret");
        const base::WipedText password(typed);
        core::DriverKept kept;
        auto made = core::makeDriver(record, password, core::DriverPaces(), kept);
        QVERIFY(made.ok());
        QVERIFY(qobject_cast<core::VncDevice*>(made.value().get()));
        QCOMPARE(made.value()->status().state, QStringLiteral("connecting"));
        QCOMPARE(password.view(), QStringView(u"secret"));
    }

    void aJetKvmRecordGetsAJetKvmDeviceThatSharesWhatWasKept()
    {
        core::OwnKvm record;
        record.kind = QStringLiteral("jetkvm");
        record.address = QStringLiteral("http://127.0.0.1:1");
        record.number = QStringLiteral("jetkvm:7866f4329e879f3c182bb4395a5aca4e");
        QString typed = QStringLiteral("secret");
        const base::WipedText password(typed);
        core::DriverKept kept;
        auto first = core::makeDriver(record, password, core::DriverPaces(), kept);
        QVERIFY(first.ok());
        QVERIFY(qobject_cast<core::JetKvmDevice*>(first.value().get()));
        QCOMPARE(first.value()->status().state, QStringLiteral("connecting"));
        QVERIFY(kept.jetKvm);
        QCOMPARE(password.view(), QStringView(u"secret"));
        const auto keptBefore = kept.jetKvm;
        QVERIFY(core::makeDriver(record, password, core::DriverPaces(), kept).ok());
        QCOMPARE(kept.jetKvm, keptBefore);
    }

    // A Redfish record makes the controller's driver, with the server's identity and place.
    void aRedfishRecordMakesItsDriver()
    {
        core::OwnKvm record;
        record.kind = QStringLiteral("redfish");
        record.address = QStringLiteral("https://127.0.0.1:1");
        record.machine = QStringLiteral("server:") + QString(32, u'a');
        record.server_place = {QStringLiteral("/redfish/v1/Systems/1"), true};
        QString typed = QStringLiteral("secret");
        const base::WipedText password(typed);
        core::DriverKept kept;
        auto made = core::makeDriver(record, password, core::DriverPaces(), kept);
        QVERIFY(made.ok());
        QVERIFY(qobject_cast<core::RedfishDevice*>(made.value().get()));
        const core::Status status = made.value()->status();
        QCOMPARE(status.state, QStringLiteral("connecting"));
        QVERIFY(!status.picture);
        QCOMPARE(password.view(), QStringView(u"secret"));
    }

    // A Proxmox guest's record makes its guest's driver, which keeps the record's password
    // untouched and has asked nothing yet.
    void proxmoxGuest()
    {
        core::OwnKvm record;
        record.kind = QStringLiteral("proxmox");
        record.address = QStringLiteral("https://127.0.0.1:1");
        record.user = QStringLiteral("wall@pve!zorv");
        record.node = QStringLiteral("pve1");
        record.vmid = 101;
        QString typed = QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a");
        const base::WipedText password(typed);
        core::DriverKept kept;
        auto made = core::makeDriver(record, password, core::DriverPaces(), kept);
        QVERIFY(made.ok());
        auto* guest = qobject_cast<core::ProxmoxDevice*>(made.value().get());
        QVERIFY(guest);
        QCOMPARE(guest->guestNow().node, QStringLiteral("pve1"));
        QCOMPARE(guest->guestNow().vmid, 101);
        QCOMPARE(made.value()->status().state, QStringLiteral("connecting"));
        QCOMPARE(password.view(), QStringView(u"5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a"));
    }
};

QTEST_GUILESS_MAIN(MakeDriverTest)
#include "tst_make_driver.moc"
