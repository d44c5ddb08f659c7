#include "support/own_namespace.h"
#include "support/search_network.h"
#include "support/test_peer.h"

#include "core/localwall/discovery.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

using namespace zorv::core;

namespace {

// Set in the copy of this program that runs inside a namespace of its own.
const char* const insideWord = "ZORV_DISCOVERY_NAMESPACE";

// The test's network, and 10.77.1.0/24 as local addresses for the count of asks at once.
QString buildTheNetwork()
{
    const QString failed = zorv::test::buildSearchNetwork();
    if (!failed.isEmpty())
        return failed;
    return zorv::test::ipFailure({"route", "add", "local", "10.77.1.0/24", "dev", "lo"});
}

} // namespace

// Reading and counting a search scope, and the one search of the whole program. The starts
// below are stopped before the event loop turns, so no probe is ever sent.
class DiscoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scopes_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("count"); // -1: refused
        QTest::addColumn<QString>("first"); // the first target, or the refusal's words
        QTest::addColumn<QString>("last");
        QTest::newRow("a /24") << QStringList{"192.168.1.0/24"} << 254 << "https://192.168.1.1" << "https://192.168.1.254";
        QTest::newRow("a /32") << QStringList{"10.0.0.5/32"} << 1 << "https://10.0.0.5" << "https://10.0.0.5";
        QTest::newRow("a /31") << QStringList{"10.0.0.4/31"} << 2 << "https://10.0.0.4" << "https://10.0.0.5";
        QTest::newRow("a /20") << QStringList{"192.168.0.0/20"} << 4094 << "https://192.168.0.1" << "https://192.168.15.254";
        QTest::newRow("a /19") << QStringList{"192.168.0.0/19"} << -1
                               << "Choose a /20 or smaller network, with at most 4096 addresses." << "";
        QTest::newRow("prefix 33") << QStringList{"192.168.0.0/33"} << -1
                                   << "Enter a valid IPv4 address and a prefix from 20 to 32." << "";
        QTest::newRow("leading zero") << QStringList{"192.168.010.0/24"} << -1
                                      << "Enter a valid IPv4 address and a prefix from 20 to 32." << "";
        QTest::newRow("blank prefix") << QStringList{"192.168.1.0/"} << -1
                                      << "Enter a network as an IPv4 address and prefix, for example 192.168.1.0/24." << "";
        QTest::newRow("network and address")
            << QStringList{"192.168.1.0/24, 192.168.2.1"} << -1
            << "Enter a network as an IPv4 address and prefix, for example 192.168.1.0/24." << "";
        QTest::newRow("range across a /24") << QStringList{"192.168.1.250 - 192.168.2.5"} << 12
                                            << "https://192.168.1.250" << "https://192.168.2.5";
        QTest::newRow("range backwards") << QStringList{"192.168.1.9-192.168.1.2"} << -1
                                         << "The first address must come before the last address." << "";
        QTest::newRow("range across blocks") << QStringList{"172.31.255.250-172.32.0.5"} << -1
                                             << "Search only private IPv4 or link-local addresses on networks you can access."
                                             << "";
        QTest::newRow("half a range") << QStringList{"192.168.1.9-"} << -1
                                      << "Enter two complete IPv4 addresses, for example 192.168.1.20-192.168.1.40." << "";
        QTest::newRow("public") << QStringList{"8.8.8.8"} << -1
                                << "Enter a numeric private IPv4 or link-local address. Host names and IPv6 are not "
                                   "supported yet."
                                << "";
        QTest::newRow("host name") << QStringList{"kvm.lan"} << -1
                                   << "Enter a numeric private IPv4 or link-local address. Host names and IPv6 are not "
                                      "supported yet."
                                   << "";
        QTest::newRow("counted once") << QStringList{"192.168.1.0/24", " 192.168.1.5 "} << 254 << "https://192.168.1.1"
                                      << "https://192.168.1.254";
        QTest::newRow("two schemes count two") << QStringList{"192.168.1.5", "http://192.168.1.5"} << 2
                                               << "https://192.168.1.5" << "http://192.168.1.5";
        QTest::newRow("over 4096 in all") << QStringList{"10.1.0.0/20", "10.2.0.1-10.2.0.3"} << -1
                                          << "A search can include at most 4096 addresses. Choose a smaller range." << "";
        QTest::newRow("nothing") << QStringList{"  ", ""} << -1
                                 << "Choose a network or enter an address range to search." << "";
        QTest::newRow("too long") << QStringList{QString(256, u'1')} << -1 << "A search address is too long." << "";
        QTest::newRow("link-local") << QStringList{"169.254.3.4"} << 1 << "https://169.254.3.4" << "https://169.254.3.4";
    }
    void scopes()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const auto read = Discovery::parseScope(entries);
        const auto plan = Discovery::checkScope(entries);
        if (count < 0) {
            QVERIFY(!read.ok() && !plan.ok());
            QCOMPARE(read.error().codeText(), QStringLiteral("invalid"));
            QCOMPARE(read.error().messageText(), first);
            return;
        }
        QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error().messageText()));
        QCOMPARE(int(read.value().size()), count);
        QCOMPARE(read.value().first().address.toString(QUrl::FullyEncoded), first);
        QCOMPARE(read.value().last().address.toString(QUrl::FullyEncoded), last);
        QCOMPARE(plan.value().count, count);
        QCOMPARE(plan.value().confirmationNeeded, count > 256);
        for (int i = 1; i < read.value().size(); ++i)
            QVERIFY(read.value().at(i).address != read.value().at(i - 1).address);
    }

    void aBareAddressMayBeAskedOverHttp()
    {
        const auto read = Discovery::parseScope({"192.168.1.5", "https://192.168.1.6"});
        QVERIFY(read.ok());
        QVERIFY(read.value().at(0).schemeGuessed);
        QVERIFY(!read.value().at(1).schemeGuessed);
    }

    // One search in the whole program; a larger one only when confirmed.
    void oneSearchAtATime()
    {
        Discovery one;
        Discovery other;
        QSignalSpy ended(&one, &Discovery::finished);
        QCOMPARE(one.start({"10.0.0.0/23"}, false)->codeText(), QStringLiteral("confirmation_required"));
        QVERIFY(!one.start({"10.0.0.0/24"}, false)); // 254 addresses need no confirmation
        QCOMPARE(one.start({"10.0.0.0/24"}, false)->messageText(),
            QStringLiteral("A search is already running. Stop it before starting another."));
        const auto refused = other.start({"10.0.1.0/24"}, false);
        QCOMPARE(refused->codeText(), QStringLiteral("busy"));
        QCOMPARE(refused->messageText(),
            QStringLiteral("A search is already running in another window. Stop it there before starting another."));
        one.stop();
        one.stop();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().first().toBool(), true);
        QVERIFY(!other.start({"10.0.1.0/24"}, false));
        QVERIFY(one.start({"10.0.0.0/24"}, false).has_value());
        other.stop();
        QVERIFY(!one.start({"10.0.0.0/23"}, true));
        one.stop();
        QTest::qWait(20); // the queued kick-offs belong to stopped searches and do nothing
        QCOMPARE(ended.count(), 2);
    }

    // A real search, run by a copy of this program inside user and network namespaces of its
    // own: the networks of this PC are listed, sixteen addresses are asked at once, and the fake
    // PiKVM, JetKVM and Redfish controller are found, each by its family.
    void aSearchInANamespace()
    {
        if (qEnvironmentVariableIsEmpty(insideWord)) {
            const QString failed = zorv::test::runInANamespace(insideWord, QStringLiteral("aSearchInANamespace"));
            if (failed.startsWith(u"skip: "))
                QSKIP(qPrintable(failed + QStringLiteral(": the search in a namespace was not run.")));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            return;
        }

        const QString unbuilt = buildTheNetwork();
        QVERIFY2(unbuilt.isEmpty(), qPrintable(unbuilt));
        bool listed = false;
        for (const Discovery::Network& network : Discovery::localNetworks()) {
            if (network.name == u"zv0") {
                QCOMPARE(network.cidr, QStringLiteral("10.77.0.0/24"));
                QCOMPARE(network.address, QStringLiteral("10.77.0.1"));
                QCOMPARE(network.hostCount, 254);
                listed = true;
            }
        }
        QVERIFY(listed);

        // Addresses that take a connection and never answer: the first turn of the search asks
        // sixteen of them, and no more, before the first answer.
        {
            QTcpServer silent;
            QVERIFY(silent.listen(QHostAddress::AnyIPv4, 443));
            std::vector<std::unique_ptr<QTcpSocket>> held;
            QSet<QString> early;
            QElapsedTimer since;
            QObject::connect(&silent, &QTcpServer::newConnection, [&] {
                while (QTcpSocket* taken = silent.nextPendingConnection()) {
                    if (!since.isValid())
                        since.start();
                    if (since.elapsed() < 1000)
                        early.insert(taken->localAddress().toString());
                    held.emplace_back(taken);
                }
            });
            Discovery search;
            QSignalSpy ended(&search, &Discovery::finished);
            QSignalSpy found(&search, &Discovery::found);
            QVERIFY(!search.start({"10.77.1.1-10.77.1.20"}, false));
            QVERIFY(ended.wait(60000));
            QCOMPARE(early.size(), 16);
            QCOMPARE(found.count(), 0);
        }

        zorv::test::TestPeer kvmd;
        zorv::test::TestPeer jetKvm;
        zorv::test::TestPeer redfish;
        const QString pem = zorv::test::certificatePath(QStringLiteral("self-plain.pem"));
        const QStringList tls{"--cert", pem, "--key", zorv::test::certificatePath(QStringLiteral("self-plain.key"))};
        QVERIFY2(kvmd.start(QStringLiteral("kvmd/kvmd_peer.py"), QStringList{"--host", "10.77.0.10", "--port", "443"} + tls),
            qPrintable(kvmd.trouble()));
        QVERIFY2(jetKvm.start(QStringLiteral("jetkvm/jetkvm_peer.py"), {"--host", "10.77.0.11", "--port", "80"}),
            qPrintable(jetKvm.trouble()));
        QVERIFY2(redfish.start(QStringLiteral("bmc/redfish_peer.py"),
                     QStringList{"--host", "10.77.0.12", "--port", "443"} + tls),
            qPrintable(redfish.trouble()));

        Discovery search;
        QSignalSpy ended(&search, &Discovery::finished);
        QSignalSpy progress(&search, &Discovery::progress);
        QHash<QString, Discovery::Device> devices;
        QObject::connect(&search, &Discovery::found, [&](const Discovery::Device& device) {
            devices.insert(device.address.toString(QUrl::FullyEncoded), device);
        });
        QVERIFY(!search.start({"10.77.0.0/28"}, false));
        QVERIFY(ended.wait(60000));
        QCOMPARE(ended.first().first().toBool(), false);
        QCOMPARE(progress.last().at(0).toInt(), 14);
        QCOMPARE(progress.last().at(1).toInt(), 14);
        QCOMPARE(devices.size(), 3);
        const QByteArray pin = QSslCertificate::fromPath(pem).value(0).digest(QCryptographicHash::Sha256);
        QCOMPARE(devices.value(QStringLiteral("https://10.77.0.10")).family, 0);
        QCOMPARE(devices.value(QStringLiteral("https://10.77.0.10")).certificate, pin);
        QVERIFY(!devices.value(QStringLiteral("https://10.77.0.10")).trustedBySystem);
        QCOMPARE(devices.value(QStringLiteral("http://10.77.0.11")).family, 1); // asked over HTTP once HTTPS found nothing
        QVERIFY(devices.value(QStringLiteral("http://10.77.0.11")).certificate.isEmpty());
        QCOMPARE(devices.value(QStringLiteral("https://10.77.0.12")).family, 2);
        QCOMPARE(devices.value(QStringLiteral("https://10.77.0.12")).certificate, pin);
    }
};

QTEST_GUILESS_MAIN(DiscoveryTest)
#include "tst_discovery.moc"
