#include "core/localwall/address_ways.h"
#include "core/rules/kvm_address.h"

#include <QTest>

using namespace zorv::core;

Q_DECLARE_METATYPE(std::optional<QUrl>)

namespace {

// A probe answer in short: "-" nothing answered (connections not refused), "closed" every
// connection refused, "jet" a JetKVM, "kvmd", "page" something else, "notls" this copy has no TLS.
KvmProbe::Found answer(const QString& word)
{
    KvmProbe::Found found;
    if (word == u"closed")
        found.allRefused = true;
    else if (word == u"jet")
        found.family = 1;
    else if (word == u"kvmd")
        found.family = 0;
    else if (word == u"redfish")
        found.family = 2;
    else if (word == u"page")
        found.family = 3;
    else if (word == u"notls")
        found.family = 5;
    return found;
}

} // namespace

// Which two addresses a typed text is asked at, and which of the two answers is used.
class AddressWaysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theTwoWays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("portTyped");
        QTest::newRow("bare host") << "kvm.lan" << "https://kvm.lan" << "http://kvm.lan" << false;
        QTest::newRow("bare host and port") << "kvm.lan:8080" << "https://kvm.lan:8080" << "http://kvm.lan:8080" << true;
        QTest::newRow("plain typed") << "http://kvm.lan" << "http://kvm.lan" << "https://kvm.lan" << false;
        QTest::newRow("https with a port") << "https://kvm.lan:8443" << "https://kvm.lan:8443" << "" << false;
        QTest::newRow("ipv6") << "[fd00::1]" << "https://[fd00::1]" << "http://[fd00::1]" << false;
    }
    void theTwoWays()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(QString, other);
        QFETCH(bool, portTyped);
        const auto read = parseAddress(typed);
        QVERIFY(read.ok());
        const AddressWays ways = waysOf(typed, read.value(), &KvmProbe::otherScheme);
        QCOMPARE(ways.address.toString(QUrl::FullyEncoded), address);
        QCOMPARE(ways.other ? ways.other->toString(QUrl::FullyEncoded) : QString(), other);
        QCOMPARE(ways.portTyped, portTyped);
        QCOMPARE(ways.found.family, 4);
        QCOMPARE(ways.otherFound.family, 4);
    }

    void theWayChosen_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("otherFound");
        QTest::addColumn<std::optional<QUrl>>("current");
        QTest::addColumn<QString>("chosen"); // the address, or "plain_only:" and the message
        const std::optional<QUrl> adding;
        QTest::newRow("https silent, jetkvm on plain")
            << "kvm.lan" << "-" << "jet" << adding
            << "plain_only:A JetKVM answers over plain HTTP at this address, and something on its HTTPS port did "
               "not answer in time. To add the JetKVM, type http://kvm.lan. For the device on HTTPS, type "
               "https://kvm.lan and try again.";
        QTest::newRow("443 closed, jetkvm on plain") << "kvm.lan" << "closed" << "jet" << adding << "http://kvm.lan";
        QTest::newRow("port typed, jetkvm on plain")
            << "kvm.lan:8080" << "-" << "jet" << adding << "http://kvm.lan:8080";
        QTest::newRow("https typed, jetkvm only on plain")
            << "https://kvm.lan" << "-" << "jet" << adding
            << "plain_only:Nothing answers over HTTPS at this address, but a JetKVM answers over plain HTTP. To add "
               "it that way, type http://kvm.lan";
        QTest::newRow("http typed, jetkvm on both") << "http://kvm.lan" << "jet" << "jet" << adding << "https://kvm.lan";
        QTest::newRow("kvmd on https") << "kvm.lan" << "kvmd" << "jet" << adding << "https://kvm.lan";
        QTest::newRow("web page on https") << "kvm.lan" << "page" << "jet" << adding << "https://kvm.lan";
        QTest::newRow("no tls here") << "kvm.lan" << "notls" << "jet" << adding << "https://kvm.lan";
        QTest::newRow("jetkvm on https") << "kvm.lan" << "jet" << "jet" << adding << "https://kvm.lan";
        QTest::newRow("nothing anywhere") << "kvm.lan" << "-" << "-" << adding << "https://kvm.lan";
        // Asked again in full, the other way may be any family: over HTTPS it is taken, over plain
        // HTTP only a JetKVM is taken unasked.
        QTest::newRow("443 closed, kvmd on plain")
            << "kvm.lan" << "closed" << "kvmd" << adding
            << "plain_only:Nothing answers over HTTPS at this address, but a GL.iNet Comet / PiKVM answers over plain "
               "HTTP. To add it that way, type http://kvm.lan";
        QTest::newRow("port typed, redfish on plain")
            << "kvm.lan:8080" << "-" << "redfish" << adding
            << "plain_only:Nothing answers over HTTPS at this address, but a server's management controller (BMC) "
               "answers over plain HTTP. To add it that way, type http://kvm.lan:8080";
        QTest::newRow("http typed, kvmd on https") << "http://kvm.lan" << "-" << "kvmd" << adding << "https://kvm.lan";
        QTest::newRow("moving, kept plain")
            << "https://kvm.lan" << "-" << "jet" << std::optional<QUrl>(QUrl(QStringLiteral("http://kvm.lan")))
            << "plain_only:Nothing answers over HTTPS at this address, but a JetKVM answers over plain HTTP. To keep "
               "it over plain HTTP, type http://kvm.lan";
        QTest::newRow("moving elsewhere")
            << "kvm.lan" << "-" << "jet" << std::optional<QUrl>(QUrl(QStringLiteral("http://old.lan")))
            << "plain_only:A JetKVM answers over plain HTTP at this address, and something on its HTTPS port did "
               "not answer in time. To move the JetKVM there over plain HTTP, type http://kvm.lan. For the device "
               "on HTTPS, type https://kvm.lan and try again.";
    }
    void theWayChosen()
    {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QFETCH(QString, otherFound);
        QFETCH(std::optional<QUrl>, current);
        QFETCH(QString, chosen);
        AddressWays ways = waysOf(typed, parseAddress(typed).value(), &KvmProbe::otherScheme);
        ways.found = answer(found);
        ways.otherFound = answer(otherFound);
        const auto way = chooseWay(ways, current);
        if (way.ok()) {
            QCOMPARE(way.value().first.toString(QUrl::FullyEncoded), chosen);
            QCOMPARE(way.value().second, way.value().first == ways.address ? ways.found : ways.otherFound);
        } else {
            QCOMPARE(way.error().codeText() + u':' + way.error().messageText(), chosen);
        }
    }

    // Where nothing usable answered, the way asked again in full to tell what does: plain HTTP is
    // asked there only where something answered that way (the other way's JetKVM question, or
    // the HTTPS port's handshake answered in the clear), so that only a KVM is offered over it.
    void theWayAskedAgain_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // "-" nothing, "page" HTTP of no KVM, "clear" no TLS at the port
        QTest::addColumn<QString>("otherFound");
        QTest::addColumn<QString>("again");
        QTest::newRow("typed https://, the port answers in the clear")
            << "https://kvm.lan:8443" << "clear" << "-" << "http://kvm.lan:8443";
        QTest::newRow("typed https://, the plain way answers HTTP") << "https://kvm.lan" << "-" << "page"
                                                                    << "http://kvm.lan";
        QTest::newRow("typed https://, the port only closes") << "https://kvm.lan:8443" << "-" << "-" << "";
        QTest::newRow("typed https:// without a port, the port answers in the clear")
            << "https://kvm.lan" << "clear" << "-" << "http://kvm.lan:443";
        QTest::newRow("no scheme, the plain way answers HTTP") << "kvm.lan" << "-" << "page" << "http://kvm.lan";
        QTest::newRow("typed http://, HTTPS there") << "http://kvm.lan:8080" << "connected" << "-"
                                                    << "https://kvm.lan:8080";
        QTest::newRow("a KVM answers") << "https://kvm.lan" << "kvmd" << "-" << "";
    }
    void theWayAskedAgain()
    {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QFETCH(QString, otherFound);
        QFETCH(QString, again);
        AddressWays ways = waysOf(typed, parseAddress(typed).value(), &KvmProbe::otherScheme);
        ways.found = answer(found == u"clear" || found == u"connected" ? QStringLiteral("-") : found);
        ways.found.noTls = found == u"clear";
        ways.found.connected = found == u"clear" || found == u"connected";
        ways.otherFound = answer(otherFound);
        const std::optional<QUrl> asked = secondWayOf(ways, ways.found);
        QCOMPARE(asked ? asked->toString(QUrl::FullyEncoded) : QString(), again);
    }

    // The plain-HTTP address a refusal tells the user to type, which the add box offers.
    void theAddressOfferedOverPlainHttp_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("offered");
        QTest::newRow("typed https://")
            << "plain_only"
            << "Nothing answers over HTTPS at this address, but a JetKVM answers over plain HTTP. To add it that way, "
               "type http://kvm.lan"
            << "http://kvm.lan";
        QTest::newRow("HTTPS silent")
            << "plain_only"
            << "A JetKVM answers over plain HTTP at this address, and something on its HTTPS port did not answer in "
               "time. To add the JetKVM, type http://kvm.lan:8080. For the device on HTTPS, type https://kvm.lan "
               "and try again."
            << "http://kvm.lan:8080";
        QTest::newRow("at the HTTPS port")
            << "plain_only"
            << "Nothing answers over HTTPS at this address, but a GL.iNet Comet / PiKVM answers over plain HTTP. To "
               "add it that way, type http://[fd00::1]:443"
            << "http://[fd00::1]:443";
        QTest::newRow("another code") << "not_a_kvm" << "type http://kvm.lan" << "";
        QTest::newRow("an HTTPS address") << "plain_only" << "To add it that way, type https://kvm.lan" << "";
        QTest::newRow("no address") << "plain_only" << "Nothing answers over HTTPS at this address" << "";
    }
    void theAddressOfferedOverPlainHttp()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, offered);
        const std::optional<QUrl> read = plainAddressFromRefusal(zorv::base::Error(code, message));
        QCOMPARE(read ? read->toString(QUrl::FullyEncoded) : QString(), offered);
    }
};

QTEST_GUILESS_MAIN(AddressWaysTest)
#include "tst_address_ways.moc"
