#include "core/rules/kvm_address.h"
#include "core/rules/server_root.h"
#include "core/rules/vnc_address.h"

#include <QTest>
#include <QUrl>

using zorv::core::parseAddress;
using zorv::core::serverRoot;

namespace {

const QString vncHalfForKvm = QStringLiteral(
    "This begins as a VNC server's address does, with vnc or vncs, but not with vnc:// or vncs://. Write a "
    "VNC server's in full, with both slashes, or a KVM's at a host of that name with https:// before it.");

} // namespace

class AddressRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kvmAddressesTakeTheirNormalForm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normal");
        QTest::newRow("name, no scheme") << "Host.Example" << "https://host.example";
        QTest::newRow("http, default port, path") << "http://Host:80/x?y" << "http://host";
        QTest::newRow("https default port") << "https://host:443" << "https://host";
        QTest::newRow("port kept") << "host:8443" << "https://host:8443";
        QTest::newRow("empty port") << "host:" << "https://host";
        QTest::newRow("zeros before the port") << "host:000080" << "https://host:80";
        QTest::newRow("scheme in capitals") << "  HTTPS://10.0.0.5:8443#frag  " << "https://10.0.0.5:8443";
        QTest::newRow("trailing dots") << "kvm.lan..:81" << "https://kvm.lan:81";
        QTest::newRow("mapped IPv4") << "[::FFFF:10.0.0.1]:8443" << "https://[::ffff:10.0.0.1]:8443";
        QTest::newRow("IPv6 shortened") << "http://[2001:DB8:0:0:0:0:0:1]" << "http://[2001:db8::1]";
        QTest::newRow("name ending in letters") << "host.123a" << "https://host.123a";
        QTest::newRow("vnc word as a host") << "vncserver.lan" << "https://vncserver.lan";
        QTest::newRow("underscore and hyphen") << "my_kvm-1.lan" << "https://my_kvm-1.lan";
        QTest::newRow("largest port") << "http://h:65535" << "http://h:65535";
    }
    void kvmAddressesTakeTheirNormalForm()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normal);
        const auto url = parseAddress(typed);
        QVERIFY2(url.ok(), url.ok() ? "" : url.error().message.c_str());
        QCOMPARE(url.value().toString(QUrl::FullyEncoded), normal);
        // The normal form reads back as itself.
        QCOMPARE(parseAddress(normal).value().toString(QUrl::FullyEncoded), normal);
    }

    void kvmAddressesThatAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        for (const char* typed : {"host:0", "host:65536", "host:123456", "host:80a", "user@host", "ftp://host",
                 "[fe80::1%eth0]", "[::1]x", "[::1", "[1:2:3:4:5:6:7:8:9]", "[1::2::3]", "[1.2.3.4::]",
                 "10.0.0.010", "256.1.1.1", "1.2.3", "0x7f.1", "vnc://host", "", "   ",
                 "https://", "ho st", "h\xc3\xa9st", "host:0000065536"}) {
            QTest::newRow(typed) << QString::fromUtf8(typed);
        }
    }
    void kvmAddressesThatAreRefused()
    {
        QFETCH(QString, typed);
        const auto url = parseAddress(typed);
        QVERIFY(!url.ok());
        QCOMPARE(url.error().code, std::string("invalid"));
        QVERIFY(url.error().messageText().startsWith(QLatin1String("Not a usable device address: ")));
    }

    void halfVncAddressesGetTheirOwnSentence()
    {
        for (const char* typed : {"vnc:host", "VNCS:/host", "vnc/host"}) {
            const auto url = parseAddress(QString::fromLatin1(typed));
            QVERIFY(!url.ok());
            QCOMPARE(url.error().messageText(), vncHalfForKvm);
        }
    }

    void theRefusalShowsTheTextSafely_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("quoted and lowered") << "User@Host" << "Not a usable device address: 'user@host'";
        QTest::newRow("single quote inside") << "it's@x" << "Not a usable device address: \"it's@x\"";
        QTest::newRow("both quotes") << "a'b\"c@x" << "Not a usable device address: 'a\\'b\"c@x'";
        QTest::newRow("backslash and tab") << QStringLiteral("a\\\tb") << "Not a usable device address: 'a\\\\\\tb'";
        QTest::newRow("direction mark") << QStringLiteral("a\u202Eb") << "Not a usable device address: 'a\\u202eb'";
        QTest::newRow("control") << QStringLiteral("a\u0001b") << "Not a usable device address: 'a\\x01b'";
        QTest::newRow("private use beyond the BMP") << QString::fromUcs4(U"a\U000F0000b")
                                                    << "Not a usable device address: 'a\\u000f0000b'";
    }
    void theRefusalShowsTheTextSafely()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QCOMPARE(parseAddress(typed).error().messageText(), message);
    }

    void aLongAddressIsShownCut()
    {
        const QString typed(300, QLatin1Char('a'));
        const auto url = parseAddress(typed);
        QVERIFY(!url.ok());
        QCOMPARE(url.error().messageText(),
            QStringLiteral("Not a usable device address: '") + QString(255, QLatin1Char('a')) + QStringLiteral("...'"));
        // 255 typed characters are the most, counted before trimming.
        const QString host = QStringLiteral("host");
        QVERIFY(parseAddress(host + QString(251, QLatin1Char(' '))).ok());
        QVERIFY(!parseAddress(host + QString(252, QLatin1Char(' '))).ok());
        // The cut never splits a surrogate pair.

        const QString paired = QString(254, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("x");
        QCOMPARE(parseAddress(paired).error().messageText(),
            QStringLiteral("Not a usable device address: '") + QString(254, QLatin1Char('b')) + QStringLiteral("...'"));
    }

    void vncAddressesTakeTheirNormalForm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normal");
        QTest::newRow("scheme lowered, default port and path dropped") << "VNCS://10.0.0.7:5900/desk" << "vncs://10.0.0.7";
        QTest::newRow("no scheme") << "10.1.2.3" << "vnc://10.1.2.3";
        QTest::newRow("IPv6 keeps brackets and port") << "vnc://[2001:db8::5]:5901" << "vnc://[2001:db8::5]:5901";
        QTest::newRow("name lowered, dot dropped") << " vnc://Desk.LAN.:5901 " << "vnc://desk.lan:5901";
        QTest::newRow("vnc as a name") << "vncserver:5901" << "vnc://vncserver:5901";
    }
    void vncAddressesTakeTheirNormalForm()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normal);
        const auto address = zorv::core::vnc::parseAddress(typed);
        QVERIFY2(address.ok(), address.ok() ? "" : address.error().message.c_str());
        QCOMPARE(address.value(), normal);
        QCOMPARE(zorv::core::vnc::parseAddress(normal).value(), normal);
    }

    void vncAddressesThatAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("half");
        QTest::newRow("half, one colon") << "vnc:host" << true;
        QTest::newRow("half, one slash") << "vnc:/host" << true;
        QTest::newRow("half, capitals") << "VNCS:/x" << true;
        QTest::newRow("half, no colon") << "vnc/host" << true;
        QTest::newRow("other scheme") << "http://host" << false;
        QTest::newRow("user") << "vnc://me@host" << false;
        QTest::newRow("query") << "vnc://host?x" << false;
        QTest::newRow("fragment") << "host#x" << false;
        QTest::newRow("nothing") << "vnc://" << false;
        QTest::newRow("ends in colon") << "vnc://host:" << false;
        QTest::newRow("port 0") << "vnc://host:0" << false;
        QTest::newRow("port too big") << "vnc://host:65536" << false;
        QTest::newRow("host the KVM rule changes") << "vnc://10.0.0.010" << false;
        QTest::newRow("bad IPv6") << "vnc://[fe80::1%25eth0]" << false;
    }
    void vncAddressesThatAreRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, half);
        const auto address = zorv::core::vnc::parseAddress(typed);
        QVERIFY(!address.ok());
        QCOMPARE(address.error().code, std::string("invalid"));
        QCOMPARE(address.error().messageText(),
            half ? QStringLiteral("This begins as a VNC server's address does, with vnc or vncs, but not with vnc:// "
                                  "or vncs://. Write either in full, with both slashes.")
                 : QStringLiteral("Not the address of a VNC server"));
    }

    void vncAddressesAreToldApart()
    {
        QVERIFY(zorv::core::vnc::isAddress(QStringLiteral("  VNC://host")));
        QVERIFY(zorv::core::vnc::isAddress(QStringLiteral("vncs://host")));
        QVERIFY(!zorv::core::vnc::isAddress(QStringLiteral("vnc:/host")));
        QVERIFY(!zorv::core::vnc::isAddress(QStringLiteral("https://vnc://")));
        QVERIFY(!zorv::core::vnc::isHalfAddress(QStringLiteral("vnc.example.org")));
        QVERIFY(!zorv::core::vnc::isHalfAddress(QStringLiteral("vnc://host")));
    }

    void serverRootsAreRead_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("root");
        // Without a scheme the root is https: a password never goes out in the clear unasked.
        QTest::newRow("no scheme is https") << "192.168.1.10:8787" << "https://192.168.1.10:8787/";
        QTest::newRow("http when typed") << "http://192.168.1.10:8787" << "http://192.168.1.10:8787/";
        QTest::newRow("capitals and spaces") << "  HTTPS://192.168.1.10:8787  " << "https://192.168.1.10:8787/";
        QTest::newRow("query and fragment dropped") << "192.168.1.10/?a=b#key=x" << "https://192.168.1.10/";
        QTest::newRow("name") << "zorv.lan" << "https://zorv.lan/";
    }
    void serverRootsAreRead()
    {
        QFETCH(QString, typed);
        QFETCH(QString, root);
        const auto url = serverRoot(typed);
        QVERIFY2(url.ok(), url.ok() ? "" : url.error().message.c_str());
        QCOMPARE(url.value().toString(), root);
    }

    void serverRootsThatAreRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const QString notZorv = QStringLiteral("That is not the address of a Zorv. It looks like zorv.example.org, "
                                               "tried over https, or http://192.168.1.10:8787.");
        QTest::newRow("empty") << "   "
                               << "Type the address of your Zorv, for example zorv.example.org, tried over https, "
                                  "or http://192.168.1.10:8787.";
        QTest::newRow("ftp") << "ftp://host" << notZorv;
        QTest::newRow("no host") << "http://" << notZorv;
        QTest::newRow("user") << "http://me@host" << "An address with a name or a password in it is not taken: they "
                                                      "are typed where they are asked for.";
        QTest::newRow("empty user") << "http://@host" << "An address with a name or a password in it is not taken: "
                                                          "they are typed where they are asked for.";
        QTest::newRow("path") << "192.168.1.10/x" << "Server URL path prefixes are not supported. Use the Zorv "
                                                      "server's root address.";
    }
    void serverRootsThatAreRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        const auto url = serverRoot(typed);
        QVERIFY(!url.ok());
        QCOMPARE(url.error().code, std::string("invalid"));
        QCOMPARE(url.error().messageText(), message);
    }
};

QTEST_GUILESS_MAIN(AddressRulesTest)
#include "tst_address_rules.moc"
