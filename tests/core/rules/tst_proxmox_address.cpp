#include "core/rules/proxmox_address.h"

#include <QtTest/QTest>

using namespace zorv::core::proxmox;

namespace {

const QString long200 = QString(250, QLatin1Char('h'));

} // namespace

class TestProxmoxAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void wallFileRoundTrip_data();
    void wallFileRoundTrip();
    void guestNumbers_data();
    void guestNumbers();
    void tokenForms_data();
    void tokenForms();
    void authorizationValue();
};

void TestProxmoxAddress::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    // The host and guest it names, or the sentence it is refused with.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("node");
    QTest::addColumn<qint64>("vmid"); // 0: no guest
    QTest::addColumn<QString>("refusal");

    const QString notProxmox = QStringLiteral("Not a Proxmox address: ");
    const QString notGuest = QStringLiteral("Not a Proxmox guest's address: ");
    const QString container = QStringLiteral("A container's console is not shown on the wall yet: only virtual machines");
    const QString console =
        QStringLiteral("A container's or a node's console is not shown on the wall yet: only virtual machines");

    QTest::newRow("bare host typed") << "  pve.lan  " << true << "https://pve.lan:8006" << "" << 0ll << "";
    QTest::newRow("bare host from a file") << "  pve.lan  " << false << "https://pve.lan" << "" << 0ll << "";
    QTest::newRow("capital scheme") << "HTTPS://pve.lan:9000/" << true << "https://pve.lan:9000" << "" << 0ll << "";
    QTest::newRow("port 443 left out") << "https://pve.lan:443" << true << "https://pve.lan" << "" << 0ll << "";
    QTest::newRow("ipv6 without port") << "[fd00::5]" << true << "https://[fd00::5]:8006" << "" << 0ll << "";
    QTest::newRow("ipv6 with port") << "[fd00::5]:9443" << true << "https://[fd00::5]:9443" << "" << 0ll << "";
    QTest::newRow("api path") << "https://pve.lan/nodes/pve1/qemu/104" << true << "https://pve.lan:8006" << "pve1" << 104ll << "";
    QTest::newRow("node and number") << "pve.lan//pve-2/999999999/" << true << "https://pve.lan:8006" << "pve-2"
                                     << 999999999ll << "";
    QTest::newRow("number alone") << "pve.lan/100" << true << "https://pve.lan:8006" << "" << 100ll << "";
    QTest::newRow("console query") << "https://pve.lan:8006/?console=kvm&novnc=1&vmid=105&node=pve1" << true
                                   << "https://pve.lan:8006" << "pve1" << 105ll << "";
    QTest::newRow("console query without node") << "pve.lan/?console=kvm&vmid=105" << true << "https://pve.lan:8006" << ""
                                                << 105ll << "";
    QTest::newRow("query without console") << "pve.lan?vmid=105&node=pve%31" << true << "https://pve.lan:8006" << "pve1"
                                           << 105ll << "";
    QTest::newRow("web page fragment") << "https://pve.lan:8006/#v1:0:=qemu%2F106:4:::::::" << true
                                       << "https://pve.lan:8006" << "" << 106ll << "";
    QTest::newRow("fragment plain slash") << "pve.lan#v1:0:=qemu/107:4" << true << "https://pve.lan:8006" << "" << 107ll << "";
    QTest::newRow("fragment without a guest") << "pve.lan#v1:0:18:4" << true << "https://pve.lan:8006" << "" << 0ll << "";
    QTest::newRow("path wins over query") << "pve.lan/pve1/110?vmid=111&console=lxc" << true << "https://pve.lan:8006"
                                          << "pve1" << 110ll << "";
    QTest::newRow("query wins over fragment") << "pve.lan?vmid=112#=lxc%2F5" << true << "https://pve.lan:8006" << ""
                                              << 112ll << "";

    QTest::newRow("empty") << "   " << true << "" << "" << 0ll << "No address";
    QTest::newRow("http") << "http://pve.lan" << true << "" << "" << 0ll
                          << notProxmox + "\"http://pve.lan\" (its API is spoken over HTTPS only)";
    QTest::newRow("vnc scheme") << "vnc://pve.lan" << true << "" << "" << 0ll
                                << notProxmox + "\"vnc://pve.lan\" (its API is spoken over HTTPS only)";
    QTest::newRow("user information") << "https://root@pve.lan" << true << "" << "" << 0ll
                                      << notProxmox + "\"https://root@pve.lan\"";
    QTest::newRow("empty host") << "https:///nodes" << true << "" << "" << 0ll << notProxmox + "\"https:///nodes\"";
    QTest::newRow("too long") << QString(2049, QLatin1Char('a')) << true << "" << "" << 0ll
                              << notProxmox + "\"" + QString(200, QLatin1Char('a')) + "\"";
    QTest::newRow("long refusal quoted short") << "pve.lan/" + long200 << true << "" << "" << 0ll
                                               << notGuest + "\"" + QString("pve.lan/" + long200).left(200) + "\"";
    QTest::newRow("lxc path") << "pve.lan/nodes/pve1/lxc/200" << true << "" << "" << 0ll << container;
    QTest::newRow("lxc path, bad node") << "pve.lan/nodes/-x/lxc/abc" << true << "" << "" << 0ll << container;
    QTest::newRow("other kind") << "pve.lan/nodes/pve1/openvz/200" << true << "" << "" << 0ll
                                << notGuest + "\"pve.lan/nodes/pve1/openvz/200\"";
    QTest::newRow("first piece not nodes") << "pve.lan/cluster/pve1/qemu/200" << true << "" << "" << 0ll
                                           << notGuest + "\"pve.lan/cluster/pve1/qemu/200\"";
    QTest::newRow("kind in other case") << "pve.lan/nodes/pve1/QEMU/200" << true << "" << "" << 0ll
                                        << notGuest + "\"pve.lan/nodes/pve1/QEMU/200\"";
    QTest::newRow("number 99") << "pve.lan/pve1/99" << true << "" << "" << 0ll << notGuest + "\"pve.lan/pve1/99\"";
    QTest::newRow("number 1000000000") << "pve.lan/1000000000" << true << "" << "" << 0ll
                                       << notGuest + "\"pve.lan/1000000000\"";
    QTest::newRow("ten digits, leading zeros") << "pve.lan/0000000100" << true << "" << "" << 0ll
                                               << notGuest + "\"pve.lan/0000000100\"";
    QTest::newRow("node with leading hyphen") << "pve.lan/nodes/-pve/qemu/100" << true << "" << "" << 0ll
                                              << notGuest + "\"pve.lan/nodes/-pve/qemu/100\"";
    QTest::newRow("three pieces") << "pve.lan/a/b/100" << true << "" << "" << 0ll << notGuest + "\"pve.lan/a/b/100\"";
    QTest::newRow("five pieces") << "pve.lan/nodes/p/qemu/100/x" << true << "" << "" << 0ll
                                 << notGuest + "\"pve.lan/nodes/p/qemu/100/x\"";
    QTest::newRow("lxc console query") << "pve.lan?console=lxc&vmid=200&node=pve1" << true << "" << "" << 0ll << console;
    QTest::newRow("shell console query") << "pve.lan?console=shell&vmid=0&node=pve1" << true << "" << "" << 0ll << console;
    QTest::newRow("query with bad node") << "pve.lan?console=kvm&vmid=105&node=a_b" << true << "" << "" << 0ll
                                         << notGuest + "\"pve.lan?console=kvm&vmid=105&node=a_b\"";
    QTest::newRow("lxc fragment") << "pve.lan#v1:0:=lxc%2F201:4" << true << "" << "" << 0ll << container;
}

void TestProxmoxAddress::read()
{
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(QString, host);
    QFETCH(QString, node);
    QFETCH(qint64, vmid);
    QFETCH(QString, refusal);

    const auto address = typed ? readTypedAddress(text) : readFileAddress(text);
    if (!refusal.isEmpty()) {
        QVERIFY(!address);
        QCOMPARE(address.error().codeText(), QStringLiteral("invalid"));
        QCOMPARE(address.error().messageText(), refusal);
        return;
    }
    QVERIFY2(address, address ? "" : qPrintable(address.error().messageText()));
    QCOMPARE(address->host.toString(), host);
    QCOMPARE(address->node, node);
    QCOMPARE(address->vmid.value_or(0), vmid);
}

void TestProxmoxAddress::wallFileRoundTrip_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("path");

    QTest::newRow("port 8006") << "pve.lan" << "https://pve.lan:8006/nodes/pve1/qemu/321";
    QTest::newRow("no port") << "pve.lan:443" << "https://pve.lan/nodes/pve1/qemu/321";
    QTest::newRow("ipv6") << "[fd00::1]" << "https://[fd00::1]:8006/nodes/pve1/qemu/321";
}

void TestProxmoxAddress::wallFileRoundTrip()
{
    QFETCH(QString, typed);
    QFETCH(QString, path);

    const auto host = readTypedAddress(typed);
    QVERIFY(host);
    QCOMPARE(guestPath(host->host, QStringLiteral("pve1"), 321), path);
    const auto back = readFileAddress(path);
    QVERIFY(back);
    QCOMPARE(back->host, host->host);
    QCOMPARE(back->node, QStringLiteral("pve1"));
    QCOMPARE(back->vmid, std::optional<qint64>(321));
}

void TestProxmoxAddress::guestNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number"); // 0: refused

    QTest::newRow("lowest") << "100" << 100ll;
    QTest::newRow("highest") << "999999999" << 999999999ll;
    QTest::newRow("leading zeros") << "000000123" << 123ll;
    QTest::newRow("below") << "99" << 0ll;
    QTest::newRow("ten digits") << "1000000000" << 0ll;
    QTest::newRow("sign") << "+100" << 0ll;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0660\u0660") << 0ll;
    QTest::newRow("empty") << "" << 0ll;
}

void TestProxmoxAddress::guestNumbers()
{
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(guestNumber(text).value_or(0), number);
}

void TestProxmoxAddress::tokenForms_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("idTaken");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("secretTaken");

    const QString secret = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    QTest::newRow("plain") << "root@pam!zorv" << true << secret << true;
    QTest::newRow("upper-case secret") << "ops.team+1@pve!wall_1" << true << secret.toUpper() << true;
    // Each part within its bounds, the whole one character too long.
    QTest::newRow("65 characters") << QString(40, QLatin1Char('u')) + "@pve!" + QString(20, QLatin1Char('t')) << false
                                   << secret << true;
    QTest::newRow("64 characters") << QString(39, QLatin1Char('u')) + "@pve!" + QString(20, QLatin1Char('t')) << true
                                   << secret.left(35) << false;
    QTest::newRow("no token name") << "root@pam" << false << secret + "0" << false;
    QTest::newRow("realm begins with a digit") << "root@1pam!t" << false << QString(secret).replace(8, 1, "_") << false;
    QTest::newRow("blank inside") << "root @pam!t" << false << " " + secret.mid(1) << false;
}

void TestProxmoxAddress::tokenForms()
{
    QFETCH(QString, id);
    QFETCH(bool, idTaken);
    QFETCH(QString, secret);
    QFETCH(bool, secretTaken);
    QCOMPARE(isTokenId(id), idTaken);
    QCOMPARE(isTokenSecret(secret), secretTaken);
}

void TestProxmoxAddress::authorizationValue()
{
    const auto value = authorizationOf(u"root@pam!zorv", u"0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    QCOMPARE(value.view(), QByteArrayView("PVEAPIToken=root@pam!zorv=0a1b2c3d-4e5f-6789-abcd-ef0123456789"));
    QCOMPARE(value.capacity(), value.used() + 1);
    QCOMPARE(authorizationOf(u"r\u00f6ot@pam!t", u"x").capacity(), 0);
    QCOMPARE(tokenFormError().codeText(), QStringLiteral("invalid"));
}

QTEST_GUILESS_MAIN(TestProxmoxAddress)
#include "tst_proxmox_address.moc"
