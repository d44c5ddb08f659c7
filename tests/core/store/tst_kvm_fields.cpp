#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/store/own_kvm.h"

#include <QTest>

Q_DECLARE_METATYPE(zorv::core::OwnKvm)

using namespace zorv::core;

namespace {

OwnKvm kvmAt(const QString& address, const QString& kind = QStringLiteral("kvmd"), std::int64_t vmid = 0)
{
    OwnKvm kvm;
    kvm.address = address;
    kvm.kind = kind;
    kvm.vmid = vmid;
    return kvm;
}

const QString oneLine = QStringLiteral(
    "this has to be one line: no line breaks or control characters, and nothing that turns the direction of the "
    "writing round");

} // namespace

class KvmFieldsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each typed field of a KVM through its own rule: what it keeps and what it refuses.
    void typedFieldsFollowTheirRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("name trimmed") << "name" << "  Rack 4  " << "Rack 4" << "";
        QTest::newRow("name keeps inner spaces") << "name" << "a   b" << "a   b" << "";
        QTest::newRow("name may be empty") << "name" << "   " << "" << "";
        QTest::newRow("name of 80") << "name" << QString(80, QLatin1Char('n')) << QString(80, QLatin1Char('n')) << "";
        QTest::newRow("name of 81") << "name" << QString(81, QLatin1Char('n')) << ""
                                    << "name: this may have 80 characters at the most";
        QTest::newRow("name with a line feed") << "name" << "a\nb" << "" << "name: " + oneLine;
        QTest::newRow("group collapsed") << "group" << "  lab   rack  2 " << "lab rack 2" << "";
        QTest::newRow("group collapses wide spaces") << "group" << QStringLiteral("a\u3000\u00A0b") << "a b" << "";
        QTest::newRow("group of 41 before collapsing, 40 after") << "group"
            << QString(20, QLatin1Char('g')) + "  " + QString(19, QLatin1Char('g'))
            << QString(20, QLatin1Char('g')) + " " + QString(19, QLatin1Char('g')) << "";
        QTest::newRow("group of 41") << "group" << QString(41, QLatin1Char('g')) << ""
                                     << "group: this may have 40 characters at the most";
        QTest::newRow("user left empty") << "user" << "  " << "admin" << "";
        QTest::newRow("user kept") << "user" << " operator " << "operator" << "";
        QTest::newRow("user of 65") << "user" << QString(65, QLatin1Char('u')) << ""
                                    << "username: this may have 64 characters at the most";
        QTest::newRow("user with a direction turn") << "user" << QStringLiteral("a\u202Eb") << ""
                                                    << "username: " + oneLine;
    }
    void typedFieldsFollowTheirRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(QString, message);
        const auto checked = field == "name" ? checkedName(text) : field == "group" ? checkedGroup(text) : checkedUser(text);
        if (message.isEmpty()) {
            QVERIFY2(checked.ok(), checked.ok() ? "" : checked.error().message.c_str());
            QCOMPARE(checked.value(), result);
        } else {
            QVERIFY(!checked.ok());
            QCOMPARE(checked.error().code, std::string("invalid"));
            QCOMPARE(checked.error().messageText(), message);
        }
    }

    void aPasswordIsOnlyMeasured()
    {
        QVERIFY(!checkedPassword(QString(256, QLatin1Char('p'))));
        QVERIFY(!checkedPassword(QStringLiteral(" \n\u202E ")));
        const auto tooLong = checkedPassword(QString(257, QLatin1Char('p')));
        QVERIFY(tooLong);
        QCOMPARE(tooLong->code, std::string("invalid"));
        QCOMPARE(tooLong->messageText(), QStringLiteral("password: this may have 256 characters at the most"));
    }

    void aRequiredFieldRefusesNothing()
    {
        const auto empty = checkedField(QStringLiteral(" "), {QStringLiteral("label"), 10, true, true});
        QVERIFY(!empty.ok());
        QCOMPARE(empty.error().messageText(), QStringLiteral("label: a name is needed"));
    }

    void messagesCallAKvmByNameOrAuthority_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("called");
        QTest::addColumn<QString>("authority");
        QTest::newRow("named") << "Rack 4" << "https://10.0.0.5" << "\"Rack 4\"" << "10.0.0.5";
        QTest::newRow("no name") << "" << "https://10.0.0.5:8443" << "10.0.0.5:8443" << "10.0.0.5:8443";
        QTest::newRow("named as its authority") << "kvm.lan:8443" << "https://kvm.lan:8443" << "kvm.lan:8443"
                                                << "kvm.lan:8443";
        QTest::newRow("name without a quoted form") << QStringLiteral("\u200E \u0301") << "http://kvm.lan"
                                                    << "kvm.lan" << "kvm.lan";
        QTest::newRow("IPv6") << "" << "https://[2001:db8::1]:444" << "[2001:db8::1]:444" << "[2001:db8::1]:444";
        QTest::newRow("VNC server") << "" << "vnc://desk.lan:5901" << "desk.lan:5901" << "desk.lan:5901";
    }
    void messagesCallAKvmByNameOrAuthority()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, called);
        QFETCH(QString, authority);
        OwnKvm kvm = kvmAt(address);
        kvm.name = name;
        QCOMPARE(authorityOf(kvm), authority);
        QCOMPARE(kvmCalled(kvm), called);
    }

    void recordsAtTheSamePlace_data()
    {
        QTest::addColumn<OwnKvm>("a");
        QTest::addColumn<OwnKvm>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("https and http") << kvmAt("https://10.0.0.5") << kvmAt("http://10.0.0.5") << true;
        QTest::newRow("https and http at 443") << kvmAt("https://host") << kvmAt("http://host:443") << true;
        QTest::newRow("http and http at 443") << kvmAt("http://host") << kvmAt("http://host:443") << false;
        QTest::newRow("written port differs") << kvmAt("https://10.0.0.5:8443") << kvmAt("https://10.0.0.5") << false;
        QTest::newRow("same written port") << kvmAt("http://h:8080") << kvmAt("https://h:8080") << true;
        QTest::newRow("other host") << kvmAt("https://10.0.0.5") << kvmAt("https://10.0.0.6") << false;
        QTest::newRow("two guests of one host") << kvmAt("https://pve:8006", "proxmox", 100)
                                                << kvmAt("https://pve:8006", "proxmox", 101) << false;
        QTest::newRow("one guest") << kvmAt("https://pve:8006", "proxmox", 100)
                                   << kvmAt("https://pve:8006", "proxmox", 100) << true;
        QTest::newRow("a guest number on a kvmd record is not read") << kvmAt("https://pve", "kvmd", 7)
                                                                     << kvmAt("https://pve", "kvmd", 8) << true;
        QTest::newRow("VNC by whole address") << kvmAt("vnc://desk", "vnc") << kvmAt("vncs://desk", "vnc") << false;
        QTest::newRow("VNC and a KVM at its host") << kvmAt("vnc://desk", "vnc") << kvmAt("https://desk") << false;
        QTest::newRow("one VNC address") << kvmAt("vnc://desk:5901", "vnc") << kvmAt("vnc://desk:5901", "vnc") << true;
    }
    void recordsAtTheSamePlace()
    {
        QFETCH(OwnKvm, a);
        QFETCH(OwnKvm, b);
        QFETCH(bool, same);
        QCOMPARE(atSamePlace(a, b), same);
        QCOMPARE(atSamePlace(b, a), same);
    }

    void placesSayWhatTheyHold()
    {
        const KvmPlace ipv6 = placeOf(kvmAt("http://[2001:db8::1]"));
        QCOMPARE(ipv6.host, QStringLiteral("2001:db8::1"));
        QCOMPARE(ipv6.explicitPort, -1);
        QCOMPARE(ipv6.effectivePort, 80);
        const KvmPlace vnc = placeOf(kvmAt("vnc://desk.lan:5901", "vnc"));
        QCOMPARE(vnc.host, QStringLiteral("desk.lan"));
        QCOMPARE(vnc.explicitPort, -1);
        QCOMPARE(vnc.effectivePort, 0);
        QCOMPARE(vnc.vncAddress, QStringLiteral("vnc://desk.lan:5901"));
    }
};


QTEST_APPLESS_MAIN(KvmFieldsTest)
#include "tst_kvm_fields.moc"
