#include "support/settings_fixture.h"

#include "base/wiped_text.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/kvm_password.h"
#include "core/store/own_kvm.h"

#include <QTest>

using namespace zorv::core;

Q_DECLARE_METATYPE(zorv::core::OwnKvm)

namespace {

OwnKvm pinned(const QString& id, const QString& kind, const QString& address, char fill)
{
    OwnKvm record = fixture::kvm(id, kind, address);
    record.known_by_certificate = true;
    record.certificate = QByteArray(32, fill);
    return record;
}

QString passwordOf(const OwnKvm& record, const QByteArray& stored)
{
    return passwordFor(record, stored).view().toString();
}

} // namespace

class KvmListRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The binding names the address as kept and the pin; a pin of the wrong size binds nothing.
    void bindingOfARecord()
    {
        const OwnKvm plain = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"), QStringLiteral("http://10.0.0.5"));
        QCOMPARE(passwordBinding(plain).value(), QByteArray("ZORV-KVM-2\nhttp://10.0.0.5\nnone\n"));
        const OwnKvm six = pinned(QStringLiteral("0000000b"), QStringLiteral("kvmd"), QStringLiteral("https://[fe80::1]:8443"), '\x01');
        QCOMPARE(passwordBinding(six).value(),
            QByteArray("ZORV-KVM-2\nhttps://[fe80::1]:8443\nsha256:") + QByteArray(32, '\x01').toHex() + "\n");
        OwnKvm broken = six;
        broken.certificate.chop(1);
        QVERIFY(!passwordBinding(broken));
    }

    // What a stored value hands a record: only a password bound to the record as it is now.
    void passwordOfAStoredValue_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("password");
        const QByteArray mine("ZORV-KVM-2\nhttps://kvm.example\nnone\n");
        const QByteArray other("ZORV-KVM-2\nhttps://other.example\nnone\n");
        QTest::newRow("bound") << mine + "p\xc3\xa4ss" << QStringLiteral(u"päss");
        QTest::newRow("empty password") << mine << QString();
        QTest::newRow("another address") << other + "secret" << QString();
        QTest::newRow("not UTF-8") << mine + "\xff\xfe" << QString();
        QTest::newRow("two, mine second") << twoSecretForm(other + "old", mine + "new") << QStringLiteral("new");
        QTest::newRow("two, mine first") << twoSecretForm(mine + "old", other + "new") << QStringLiteral("old");
        const QByteArray two = twoSecretForm(other + "old", mine + "new");
        QByteArray zero = two;
        zero.replace(QByteArray("+\n" + QByteArray::number(other.size() + 3)), QByteArray("+\n0" + QByteArray::number(other.size() + 3)));
        QTest::newRow("length with a leading zero") << zero << QString();
        QByteArray longer = two;
        longer.replace(QByteArray("+\n" + QByteArray::number(other.size() + 3)), QByteArray("+\n" + QByteArray::number(two.size())));
        QTest::newRow("length past the end") << longer << QString();
        QTest::newRow("second not bound") << twoSecretForm(other + "old", QByteArray("ZORV-KVM-2")) << QString();
        QTest::newRow("five digits") << QByteArray("ZORV-KVM-2+\n10000\n") + QByteArray(10001, 'x') << QString();
    }
    void passwordOfAStoredValue()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, password);
        const OwnKvm record = fixture::kvm(QStringLiteral("0000000a"), QStringLiteral("kvmd"), QStringLiteral("https://kvm.example"));
        QCOMPARE(passwordOf(record, stored), password);
    }

    // When two records are the same device, and how the refusal says so.
    void twinRule_data()
    {
        QTest::addColumn<OwnKvm>("onTheWall");
        QTest::addColumn<OwnKvm>("record");
        QTest::addColumn<QString>("message"); // empty: no twin

        const OwnKvm kvmd = pinned(QStringLiteral("00000001"), QStringLiteral("kvmd"), QStringLiteral("https://a.example"), 'a');
        OwnKvm named = kvmd;
        named.name = QStringLiteral("Rack 4");
        QTest::newRow("kvmd, same certificate")
            << kvmd << pinned(QStringLiteral("00000002"), QStringLiteral("kvmd"), QStringLiteral("https://b.example"), 'a')
            << QStringLiteral("This is the same device as a.example, which is on the wall already");
        QTest::newRow("named twin")
            << named << pinned(QStringLiteral("00000002"), QStringLiteral("jetkvm"), QStringLiteral("https://b.example"), 'a')
            << QStringLiteral("This is the same device as \"Rack 4\", which is on the wall already (a.example)");
        QTest::newRow("vnc and jetkvm")
            << pinned(QStringLiteral("00000001"), QStringLiteral("vnc"), QStringLiteral("vncs://a.example"), 'a')
            << pinned(QStringLiteral("00000002"), QStringLiteral("jetkvm"), QStringLiteral("https://b.example"), 'a')
            << QStringLiteral("This says it is the same device as a.example, which is on the wall already");
        QTest::newRow("redfish never by certificate")
            << pinned(QStringLiteral("00000001"), QStringLiteral("redfish"), QStringLiteral("https://a.example"), 'a')
            << pinned(QStringLiteral("00000002"), QStringLiteral("kvmd"), QStringLiteral("https://b.example"), 'a') << QString();
        QTest::newRow("other certificate") << kvmd
            << pinned(QStringLiteral("00000002"), QStringLiteral("kvmd"), QStringLiteral("https://b.example"), 'b') << QString();
        OwnKvm guest = fixture::kvm(QStringLiteral("00000001"), QStringLiteral("proxmox"), QStringLiteral("https://pve.example:8006"));
        guest.machine = QStringLiteral("proxmox:0123456789abcdef");
        guest.vmid = 100;
        OwnKvm sameGuest = guest;
        sameGuest.id = QStringLiteral("00000002");
        sameGuest.address = QStringLiteral("https://pve2.example:8006");
        QTest::newRow("guest by machine") << guest << sameGuest
            << QStringLiteral("This says it is the same device as pve.example:8006, which is on the wall already. A guest has one card on this PC's wall.");
        OwnKvm numbered = fixture::kvm(QStringLiteral("00000001"), QStringLiteral("jetkvm"), QStringLiteral("http://a.example"));
        numbered.number = QStringLiteral("jetkvm:0123456789abcdef");
        OwnKvm sameNumber = numbered;
        sameNumber.id = QStringLiteral("00000002");
        sameNumber.address = QStringLiteral("http://b.example");
        QTest::newRow("by number") << numbered << sameNumber
            << QStringLiteral("This says it is the same device as a.example, which is on the wall already");
        OwnKvm keptBeside = sameNumber;
        keptBeside.kept_beside_twin = true;
        QTest::newRow("kept beside its twin: number does not count") << numbered << keptBeside << QString();
    }
    void twinRule()
    {
        QFETCH(OwnKvm, onTheWall);
        QFETCH(OwnKvm, record);
        QFETCH(QString, message);
        const std::optional<OwnKvm> twin = findSameDevice({onTheWall}, record);
        QCOMPARE(twin.has_value(), !message.isEmpty());
        if (twin) {
            QCOMPARE(twin->id, onTheWall.id);
            QCOMPARE(twinRefusal(*twin, record).messageText(), message);
        }
    }

    // A change never takes a device from an encrypted address to a plain one at the same place,
    // and a kept password follows only a device that can be known at its new address.
    void changeSafety_data()
    {
        QTest::addColumn<OwnKvm>("old");
        QTest::addColumn<OwnKvm>("next");
        QTest::addColumn<bool>("inTheClear");
        QTest::addColumn<bool>("passwordFollows");
        const auto kvm = [](const QString& kind, const QString& address) {
            return fixture::kvm(QStringLiteral("00000001"), kind, address);
        };
        const QString k = QStringLiteral("kvmd");
        const QString v = QStringLiteral("vnc");
        QTest::newRow("https to http, same place") << kvm(k, QStringLiteral("https://a.example")) << kvm(k, QStringLiteral("http://a.example:443")) << true << false;
        QTest::newRow("https to http, other host") << kvm(k, QStringLiteral("https://a.example")) << kvm(k, QStringLiteral("http://b.example")) << false << false;
        QTest::newRow("vncs to vnc, port left out") << kvm(v, QStringLiteral("vncs://a.example")) << kvm(v, QStringLiteral("vnc://a.example:5900")) << true << false;
        QTest::newRow("vncs to vnc, other port") << kvm(v, QStringLiteral("vncs://a.example")) << kvm(v, QStringLiteral("vnc://a.example:5901")) << false << false;
        QTest::newRow("same address") << kvm(k, QStringLiteral("https://a.example")) << kvm(k, QStringLiteral("https://a.example")) << false << true;
        OwnKvm pinnedOld = pinned(QStringLiteral("00000001"), QStringLiteral("jetkvm"), QStringLiteral("https://a.example"), 'a');
        OwnKvm pinnedNew = pinnedOld;
        pinnedNew.address = QStringLiteral("https://b.example");
        QTest::newRow("pinned, moved over https") << pinnedOld << pinnedNew << false << true;
        OwnKvm redfishOld = pinnedOld;
        redfishOld.kind = QStringLiteral("redfish");
        OwnKvm redfishNew = pinnedNew;
        redfishNew.kind = QStringLiteral("redfish");
        QTest::newRow("redfish, moved") << redfishOld << redfishNew << false << false;
        QTest::newRow("not pinned, moved") << kvm(k, QStringLiteral("https://a.example")) << kvm(k, QStringLiteral("https://b.example")) << false << false;
    }
    void changeSafety()
    {
        QFETCH(OwnKvm, old);
        QFETCH(OwnKvm, next);
        QFETCH(bool, inTheClear);
        QFETCH(bool, passwordFollows);
        const std::optional<zorv::base::Error> refused = notInTheClear(old, next);
        QCOMPARE(refused.has_value(), inTheClear);
        if (refused)
            QCOMPARE(refused->codeText(), QStringLiteral("not_in_the_clear"));
        QCOMPARE(passwordMayFollow(next, old), passwordFollows);
    }

    // The address rule by kind.
    void addressRule_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message"); // empty: taken
        QTest::newRow("kvmd") << "kvmd" << "https://a.example" << QString();
        QTest::newRow("kvmd with a path") << "kvmd" << "https://a.example/x" << "This address is not written the way the wall keeps one";
        QTest::newRow("kvmd at a vnc address") << "kvmd" << "vnc://a.example" << "A KVM's address is no VNC server's";
        QTest::newRow("vnc") << "vnc" << "vnc://a.example" << QString();
        QTest::newRow("vnc with its default port") << "vnc" << "vnc://a.example:5900" << "This address is not written the way the wall keeps one";
        QTest::newRow("vnc at an https address") << "vnc" << "https://a.example" << "Not the address of a VNC server";
    }
    void addressRule()
    {
        QFETCH(QString, kind);
        QFETCH(QString, address);
        QFETCH(QString, message);
        const std::optional<zorv::base::Error> error = checkKvmAddress(fixture::kvm(QStringLiteral("00000001"), kind, address));
        QCOMPARE(error ? error->messageText() : QString(), message);
    }
};

QTEST_GUILESS_MAIN(KvmListRulesTest)
#include "tst_kvm_list_rules.moc"
