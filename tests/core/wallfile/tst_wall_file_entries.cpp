// The entries of a wall file one by one: the rules of a device entry in reading and checking
// mode, saved actions, alert and wall settings, and the address, console link and webhook checks
// they use.
#include "core/wallfile/link_checks.h"
#include "core/wallfile/wall_file.h"

#include "support/settings_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using namespace zorv::core::exchange;

namespace {

json::Value jsonOf(const QByteArray& text)
{
    auto read = json::read(text);
    if (!read)
        qFatal("test JSON does not read: %s", text.constData());
    return std::move(read).value();
}

// One device entry read from a list of its own, in reading mode or, with a Problem, checking mode.
struct OneRead {
    std::vector<DeviceEntry> devices;
    QStringList messages;
    Problem problem;
};

OneRead readOne(const QByteArray& entry, bool checking = false)
{
    OneRead read;
    read.devices = readDevices(jsonOf("[" + entry + "]"), read.messages, checking ? &read.problem : nullptr);
    return read;
}

QByteArray pemJson(const char* pem) { return QJsonDocument(QJsonObject{{"p", QString::fromLatin1(pem)}}).toJson(QJsonDocument::Compact).mid(5).chopped(1); }

} // namespace

class TestWallFileEntries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deviceRules_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("message"); // empty: the entry is read

        const QByteArray https = "\"url\":\"https://10.0.0.5\",\"kind\":\"kvmd\"";
        QTest::newRow("1 not an object") << QByteArray("[]") << "Device 1: not an entry";
        QTest::newRow("2 no address") << QByteArray("{\"url\":\"10.0.0.5\",\"kind\":\"kvmd\"}")
                                      << "Device 1: it has no address";
        QTest::newRow("2 address of 256") << QByteArray("{\"url\":\"https://" + QByteArray(248, 'a') + "\",\"kind\":\"kvmd\"}")
                                          << "Device 1: it has no address";
        QTest::newRow("3 name not a line") << QByteArray("{\"name\":\"a\\u0007b\"," + https + "}")
                                           << "Device 1: its name, user name or group is not a short line of text";
        QTest::newRow("4 not a VNC server's") << QByteArray("{\"name\":\"Desk\",\"url\":\"vnc://\",\"kind\":\"vnc\"}")
                                              << "Device 1 (\"Desk\"): its address is not a VNC server's";
        QTest::newRow("5 ftp, named") << QByteArray("{\"name\":\"Box\",\"url\":\"ftp://10.0.0.5\",\"kind\":\"kvmd\"}")
                                      << "Device 1 (\"Box\"): its address does not begin with http:// or https://";
        QTest::newRow("5 bad numbers") << QByteArray("{\"url\":\"https://300.1.1.1\",\"kind\":\"kvmd\"}")
                                       << "Device 1: the numbers in its address are not an address";
        QTest::newRow("6 user of 65") << QByteArray("{\"username\":\"" + QByteArray(65, 'u') + "\"," + https + "}")
                                      << "Device 1: its name, user name or group is not a short line of text";
        QTest::newRow("8 password of 257") << QByteArray("{\"name\":\"Box\",\"password\":\"" + QByteArray(257, 'p') + "\"," + https + "}")
                                           << "Device 1: its password is not one";
        QTest::newRow("8 password not text") << QByteArray("{\"password\":5," + https + "}")
                                             << "Device 1: its password is not one";
        QTest::newRow("9 unknown kind") << QByteArray("{\"url\":\"https://10.0.0.5\",\"kind\":\"ipmi\"}")
                                        << "Device 1: it is not a kind of device this version knows";
        QTest::newRow("9 vnc kind at https") << QByteArray("{\"url\":\"https://10.0.0.5\",\"kind\":\"vnc\"}")
                                             << "Device 1: it is not a kind of device this version knows";
        QTest::newRow("10 unknown tls") << QByteArray("{\"tls\":\"none\"," + https + "}")
                                        << "Device 1: how its certificate is checked is not said in a way this version knows";
        QTest::newRow("11 group of 41 once folded") << QByteArray("{\"group\":\"" + QByteArray(41, 'g') + "\"," + https + "}")
                                                    << "Device 1: its group's name is too long";
        QTest::newRow("11 group folds to 40") << QByteArray("{\"group\":\"  " + QByteArray(20, 'g') + "  \\u3000 " + QByteArray(19, 'g') + "\"," + https + "}")
                                              << QString();
        QTest::newRow("12 console link of 256") << QByteArray("{\"open_url\":\"https://" + QByteArray(248, 'a') + "\"," + https + "}")
                                                << "Device 1: its console link is not one";
        QTest::newRow("13 machine not a number") << QByteArray("{\"machine\":\"x\"," + https + "}")
                                                 << "Device 1: the number its machine gave for itself is not one";
        QTest::newRow("14 certificate not one") << QByteArray("{\"cert_pem\":\"nonsense\"," + https + "}")
                                                << "Device 1: its certificate is not one";
        QTest::newRow("14 certificate not text") << QByteArray("{\"cert_pem\":7," + https + "}")
                                                 << "Device 1: its certificate is not one";
        QTest::newRow("14 system trust, certificate unread") << QByteArray("{\"tls\":\"system\",\"cert_pem\":\"nonsense\"," + https + "}")
                                                             << QString();
        QTest::newRow("14 http, certificate unread") << QByteArray("{\"url\":\"http://10.0.0.5\",\"kind\":\"kvmd\",\"cert_pem\":\"nonsense\"}")
                                                     << QString();
        QTest::newRow("15 bare console link") << QByteArray("{\"open_url\":\"kvm.lan\"," + https + "}")
                                              << "Device 1: the console link must start with http:// or https://";
        QTest::newRow("15 console link with a user") << QByteArray("{\"open_url\":\"https://me@kvm.lan\"," + https + "}")
                                                     << "Device 1: the console link must not have a user name or password in it";
        QTest::newRow("16 proxmox without a guest") << QByteArray("{\"url\":\"https://pve.lan:8006\",\"kind\":\"proxmox\"}")
                                                    << "Device 1: it is not the address of a Proxmox guest";
        QTest::newRow("16 proxmox guest without its node") << QByteArray("{\"url\":\"https://pve.lan:8006/100\",\"kind\":\"proxmox\"}")
                                                   << "Device 1: it is not the address of a Proxmox guest";
        QTest::newRow("16 proxmox console link") << QByteArray("{\"url\":\"https://pve.lan:8006/?console=kvm&vmid=100&node=a\",\"kind\":\"proxmox\"}")
                                                 << "Device 1: it is not the address of a Proxmox guest";
        QTest::newRow("16 proxmox container") << QByteArray("{\"url\":\"https://pve.lan:8006/nodes/a/lxc/100\",\"kind\":\"proxmox\"}")
                                              << "Device 1: it is not the address of a Proxmox guest";
        QTest::newRow("16 proxmox number below a guest's") << QByteArray("{\"url\":\"https://pve.lan:8006/nodes/a/qemu/99\",\"kind\":\"proxmox\"}")
                                                           << "Device 1: it is not the address of a Proxmox guest";
        QTest::newRow("16 proxmox over http") << QByteArray("{\"url\":\"http://pve.lan/nodes/a/qemu/100\",\"kind\":\"proxmox\"}")
                                              << "Device 1: it is not the address of a Proxmox guest";
        QTest::newRow("all defaults") << QByteArray("{" + https + "}") << QString();
    }
    void deviceRules()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, message);
        const OneRead read = readOne(entry);
        QCOMPARE(read.messages.value(0), message);
        QCOMPARE(read.devices.size(), size_t(message.isEmpty() ? 1 : 0));
    }

    void entryDefaultsAndCertificates()
    {
        OneRead read = readOne("{\"url\":\"https://10.0.0.5:8443\",\"kind\":\"kvmd\",\"username\":\"\",\"tls\":\"insecure\"}");
        const DeviceEntry& entry = read.devices.at(0);
        QCOMPARE(entry.name, QStringLiteral("10.0.0.5:8443"));
        QCOMPARE(entry.username, QStringLiteral("admin"));
        QCOMPARE(entry.tls, QStringLiteral("insecure"));
        QVERIFY(entry.alerts);
        QCOMPARE(entry.position, 1);

        // Over plain http the certificate check is always the pinned one.
        read = readOne("{\"url\":\"http://kvm.lan\",\"kind\":\"kvmd\",\"tls\":\"system\"}");
        QCOMPARE(read.devices.at(0).tls, QStringLiteral("pinned"));

        // A certificate with Windows line ends reads into its normal form and fingerprint.
        QByteArray pem = QByteArray(fixture::kvmCertificate).replace("\n", "\r\n");
        read = readOne("{\"url\":\"https://10.0.0.5\",\"kind\":\"kvmd\",\"cert_pem\":" + pemJson(pem.constData()) + "}");
        QCOMPARE(read.devices.at(0).fingerprint, fixture::digestOf(fixture::kvmCertificate));
        QVERIFY(read.devices.at(0).certificatePem.startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----\n")));

        // A Redfish entry takes a server ident as its machine unless "machine" is given.
        const QByteArray ident = "server:" + QByteArray(32, 'a');
        read = readOne("{\"url\":\"https://bmc\",\"kind\":\"redfish\",\"ident\":\"" + ident + "\"}");
        QCOMPARE(read.devices.at(0).machine, QString::fromLatin1(ident));
        read = readOne("{\"url\":\"https://bmc\",\"kind\":\"redfish\",\"machine\":\"\",\"ident\":\"" + ident + "\"}");
        QCOMPARE(read.devices.at(0).machine, QString());
    }

    void secondEntryForOnePlace()
    {
        QStringList messages;
        Problem problem;
        const auto devices = readDevices(jsonOf("[\n            {\"name\":\"A\",\"url\":\"https://kvm.lan\",\"kind\":\"kvmd\"},\n            {\"name\":\"B\",\"url\":\"HTTPS://KVM.lan:443/x\",\"kind\":\"jetkvm\"},\n            {\"url\":\"https://pve.lan:8006/nodes/n1/qemu/100\",\"kind\":\"proxmox\"},\n            {\"url\":\"https://pve.lan:8006/nodes/n2/qemu/101\",\"kind\":\"proxmox\"},\n            {\"name\":\"C\",\"url\":\"https://pve.lan:8006/nodes/n3/qemu/100\",\"kind\":\"proxmox\"}]"),
                                         messages, &problem);
        QCOMPARE(devices.size(), size_t(3));
        QCOMPARE(messages, QStringList({QStringLiteral("Device 2 (\"B\"): the file has that address twice"),
                                        QStringLiteral("Device 5 (\"C\"): the file has that guest twice")}));
        QCOMPARE(problem.section, 1);
        QCOMPARE(problem.index, 1);
        QCOMPARE(problem.reason, QStringLiteral("another device of this wall is at the same address"));
        QCOMPARE(devices.at(2).node, QStringLiteral("n2"));
        QCOMPARE(devices.at(2).guest, 101);
    }

    void checkingModeKeepsALinkAsWritten()
    {
        const QByteArray entry = "{\"url\":\"https://kvm.lan\",\"kind\":\"kvmd\",\"open_url\":\"https://\\uff0fhost/\"}";
        QCOMPARE(readOne(entry).messages.value(0), QStringLiteral("Device 1: its console link is not one"));
        const OneRead checked = readOne(entry, true);
        QCOMPARE(checked.devices.size(), size_t(1));
        QCOMPARE(checked.devices.at(0).consoleLink, QStringLiteral("https://\uff0fhost/"));
        QCOMPARE(readOne("{\"url\":\"https://kvm.lan\",\"kind\":\"kvmd\",\"open_url\":\"kvm.lan\"}", true).problem.reason,
                 QStringLiteral("the console link must start with http:// or https://"));
    }

    void moreThanTheLimit()
    {
        QByteArray list = "[";
        for (int i = 0; i < 501; ++i)
            list += i == 3 ? "{\"name\":\"x\",\"kind\":\"keys\",\"keys\":\"ControlLeft,AltLeft,Power\"},"
                           : "{\"name\":\"x\",\"kind\":\"keys\",\"keys\":\"KeyA\"},";
        list.chop(1);
        list += "]";
        QStringList messages;
        const auto actions = readActions(jsonOf(list), messages, nullptr);
        QCOMPARE(actions.size(), size_t(499));
        QCOMPARE(messages, QStringList({QStringLiteral("More than 500 saved actions: the ones after that"),
                                        QStringLiteral("Saved action 4: the keyboard's Power key is not sent. A machine's power is under Power.")}));
    }

    void actionRules_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no name") << QByteArray("{\"name\":\" \",\"kind\":\"keys\",\"keys\":\"KeyA\"}") << "it has no name";
        QTest::newRow("unknown kind") << QByteArray("{\"name\":\"a\",\"kind\":\"mouse\"}") << "it is not a kind of action this version knows";
        QTest::newRow("lower-case key") << QByteArray("{\"name\":\"a\",\"kind\":\"keys\",\"keys\":\"keyA\"}") << "its keys are not keys this version knows";
        QTest::newRow("nine keys") << QByteArray("{\"name\":\"a\",\"kind\":\"keys\",\"keys\":\"Ka,Kb,Kc,Kd,Ke,Kf,Kg,Kh,Ki\"}") << "its keys are not keys this version knows";
        QTest::newRow("empty text") << QByteArray("{\"name\":\"a\",\"kind\":\"text\",\"text\":\"\"}") << "it has no text to type, or more than can be typed at once";
        QTest::newRow("text of 2000 pairs") << QByteArray("{\"name\":\"a\",\"kind\":\"text\",\"text\":\"" + QByteArray("\\ud83d\\ude00").repeated(2000) + "\"}") << QString();
        QTest::newRow("text of 2001") << QByteArray("{\"name\":\"a\",\"kind\":\"text\",\"text\":\"" + QByteArray(2001, 't') + "\"}") << "it has no text to type, or more than can be typed at once";
    }
    void actionRules()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, reason);
        QStringList messages;
        const auto actions = readActions(jsonOf("[" + entry + "]"), messages, nullptr);
        QCOMPARE(messages.value(0), reason.isEmpty() ? QString() : QStringLiteral("Saved action 1: ") + reason);
    }

    void alertAndWallSettings()
    {
        QStringList messages;
        auto alerts = readAlerts(jsonOf("{\"webhook\":false,\"format\":\"xml\",\"offline\":1}"), messages, nullptr);
        QCOMPARE(alerts->format, QStringLiteral("auto"));
        QVERIFY(alerts->offline);
        QVERIFY(messages.isEmpty());
        alerts = readAlerts(jsonOf("{\"webhook\":\" \"}"), messages, nullptr);
        QCOMPARE(messages, QStringList(QStringLiteral("Alert settings: the address alerts go to is not a web address")));
        messages.clear();
        auto wall = readWall(jsonOf("{\"interval\":0.1,\"update_check\":false}"), messages, nullptr);
        QVERIFY(!wall->interval);
        QCOMPARE(wall->update_check, false);
        QCOMPARE(messages.size(), 1);
        wall = readWall(jsonOf("{\"interval\":60}"), messages, nullptr);
        QCOMPARE(wall->interval, 60.0);

        const Content content = readContent(jsonOf("{\"made\":1e11,\"program\":\"a\\u0000\",\"alerts\":[],\"wall\":3}"), false, nullptr);
        QCOMPARE(content.made, 0.0);
        QVERIFY(content.program.isEmpty() && !content.alerts && !content.wall);
        QCOMPARE(content.messages.size(), 2);
        QCOMPARE(readContent(jsonOf("{\"made\":99999999999}"), false, nullptr).made, 99999999999.0);
    }

    void webhooks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("verdict");
        QTest::newRow("user and password") << "https://me:pw@hooks.example/x" << int(Webhook::Accepted);
        QTest::newRow("xn--") << "https://xn--p1ai/x" << int(Webhook::XnName);
        QTest::newRow("1.2.3.256") << "https://1.2.3.256/" << int(Webhook::NotAnAddress);
        QTest::newRow("space") << "https://a b/" << int(Webhook::NotAnAddress);
        QTest::newRow("no scheme") << "hooks.example" << int(Webhook::NotAnAddress);
        QTest::newRow("port letters") << "https://a:8x/" << int(Webhook::NotFromFile);
        QTest::newRow("bracketed") << "https://[::1]:8/" << int(Webhook::Accepted);
        QTest::newRow("direction override") << "https://a/\u202e" << int(Webhook::NotFromFile);
    }
    void webhooks()
    {
        QFETCH(QString, text);
        json::Value value;
        value.kind = json::Kind::String;
        value.text = text;
        QTEST(int(readWebhook(value).verdict), "verdict");
    }

    void addressChecks()
    {
        QCOMPARE(addressProblem(u"https://h:65536"_qs), QStringLiteral("what stands behind the colon in its address is no port"));
        QCOMPARE(addressProblem(u"https://h:0"_qs), QStringLiteral("what stands behind the colon in its address is no port"));
        QCOMPARE(addressProblem(u"HTTPS://a b"_qs), QStringLiteral("its address has a sign in it that no name of a host has"));
        QCOMPARE(addressProblem(u"https://a_b:"_qs), QStringLiteral("its address is not one this program can connect to"));
        QCOMPARE(addressNote(u"https://a.xn--p1ai.example"_qs), AddressNote::XnLabel);
        QCOMPARE(addressNote(u"https://1-2-3-4"_qs), AddressNote::DigitsName);
        QCOMPARE(addressNote(u"vnc://1-2-3-4"_qs), AddressNote::None);
        QVERIFY(looksNumeric(u"192.168.1"));
        QVERIFY(!looksNumeric(u"1.2.3"));
        QVERIFY(!looksNumeric(u"1..2"));
        QVERIFY(!looksNumeric(u"12a34"));
        const LinkVerdict scheme = checkConsoleLink(u"https://"_qs);
        QVERIFY(!scheme.reason.isEmpty() && !scheme.keepable);
        const LinkVerdict slash = checkConsoleLink(u"https://\uff0fhost"_qs);
        QCOMPARE(slash.reason, QStringLiteral("its console link is not one"));
        QVERIFY(slash.keepable);
    }

    // The normal form of a link as a laid-out device's address is judged by it.
    void consoleLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link"); // empty: none
        QTest::addColumn<bool>("thisPc");
        QTest::newRow("host in lower case, path kept") << "https://Example.com/a" << "https://example.com/a" << false;
        QTest::newRow("default port dropped") << "https://10.0.0.1:443" << "https://10.0.0.1" << false;
        QTest::newRow("localhost") << "http://localhost:8080" << "http://localhost:8080" << true;
        QTest::newRow("ipv6 loopback") << "https://[::1]" << "https://[::1]" << true;
        QTest::newRow("percent sign") << "https://example.com/a%20b" << "" << false;
        QTest::newRow("user name") << "https://me@example.com" << "" << false;
        QTest::newRow("other scheme") << "ftp://example.com" << "" << false;
    }
    void consoleLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(bool, thisPc);
        const std::optional<zorv::core::exchange::ConsoleLink> got = zorv::core::exchange::consoleLink(text);
        QCOMPARE(got.has_value(), !link.isEmpty());
        if (got) {
            QCOMPARE(got->link, link);
            QCOMPARE(got->thisPc, thisPc);
        }
    }
};

QTEST_GUILESS_MAIN(TestWallFileEntries)
#include "tst_wall_file_entries.moc"
