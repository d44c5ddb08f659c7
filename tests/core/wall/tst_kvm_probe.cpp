#include "support/dropping_network.h"
#include "support/hostile_front.h"
#include "support/own_namespace.h"
#include "support/probe_rig.h"
#include "support/test_peer.h"

#include "core/net/http_response_reader.h"
#include "core/store/own_kvm.h"
#include "core/wall/kvm_probe.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace zorv::core;
using zorv::test::TestPeer;

Q_DECLARE_METATYPE(zorv::core::KvmProbe::Found)

namespace {

using zorv::test::digestOf;
using zorv::test::probed;
using zorv::test::startProbePeer;
constexpr int connectLimit = zorv::test::probeConnectLimit;
constexpr int transferLimit = zorv::test::probeTransferLimit;
constexpr int totalLimit = zorv::test::probeTotalLimit;

// Set in the copy of this program that runs inside network namespaces of its own.
const char* const insideWord = "ZORV_PROBE_INSIDE";

KvmProbe::Found asked(const QUrl& address)
{
    return probed([&](KvmProbe& probe, KvmProbe::Answer answer) { probe.ask(address, std::move(answer)); });
}

} // namespace

class KvmProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!zorv::test::certificateFolder().isEmpty()); }

    // Which family each kind of peer is judged to be, over plain HTTP.
    void eachFamilyIsFound_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("onlyGatewayErrors");
        QTest::newRow("kvmd, though the Redfish path answers") << "kvmd" << 0 << false;
        QTest::newRow("JetKVM") << "jetkvm" << 1 << false;
        QTest::newRow("Redfish") << "redfish" << 2 << false;
        QTest::newRow("JetKVM before Redfish") << "both" << 1 << false;
        QTest::newRow("a web server") << "web" << 3 << false;
        QTest::newRow("a gateway") << "gateway" << 3 << true;
        QTest::newRow("packed answers") << "packed" << 3 << false;
        QTest::newRow("an answer too large") << "large" << 3 << false;
    }
    void eachFamilyIsFound()
    {
        QFETCH(QString, peer);
        QFETCH(int, family);
        QFETCH(bool, onlyGatewayErrors);
        TestPeer device;
        QVERIFY2(startProbePeer(device, peer), qPrintable(device.trouble()));
        const KvmProbe::Found found = asked(device.url(QStringLiteral("http"), QStringLiteral("/some/page")));
        QCOMPARE(found.family, family);
        QCOMPARE(found.onlyGatewayErrors, onlyGatewayErrors);
        QVERIFY(found.certificate.isEmpty());
        QVERIFY(!found.onWindowsWord && !found.allRefused && !found.refusal && !found.httpsAddress);
    }

    // What the probe is told by servers that answer as no KVM does, and what it holds of them:
    // a head without end is read no further than a head's limit (on each of the three questions)
    // and refused in the words of every other road; a port that reads the TLS greeting and closes
    // said nothing unencrypted; a web server typed https:// answered the handshake in the clear;
    // a kvmd over plain HTTP is one.
    void whatHostileServersSay_data()
    {
        QTest::addColumn<QString>("server"); // "head": the hostile peer's head without end before a web page
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("noTls");
        QTest::addColumn<QString>("said"); // foundError's code and message
        QTest::newRow("a head without end") << "head" << "http" << 3 << false
                                            << "bad_response:The device's answer is not HTTP as this program reads "
                                               "it (the head is too long)";
        QTest::newRow("a port closing at the TLS greeting")
            << "hangup" << "https" << 4 << false << "unreachable:Device is unreachable";
        QTest::newRow("a web page typed https://") << "web" << "https" << 4 << true << "unreachable:Device is unreachable";
        QTest::newRow("a kvmd over plain HTTP") << "kvmd" << "http" << 0 << false << "";
    }
    void whatHostileServersSay()
    {
        QFETCH(QString, server);
        QFETCH(QString, scheme);
        QFETCH(int, family);
        QFETCH(bool, noTls);
        QFETCH(QString, said);
        constexpr qint64 cap = 256 * 1048576;
        TestPeer device;
        zorv::test::HostileFront front;
        QUrl address;
        if (server == u"kvmd") {
            QVERIFY2(device.start(QStringLiteral("kvmd/kvmd_peer.py"), {}), qPrintable(device.trouble()));
            address = device.url(scheme);
        } else {
            QVERIFY2(startProbePeer(device, server == u"head" ? QStringLiteral("web") : server), qPrintable(device.trouble()));
            address = device.url(scheme);
        }
        if (server == u"head") {
            QVERIFY2(front.start(device.port(), cap), qPrintable(front.trouble()));
            QVERIFY(front.plan("GET", QStringLiteral("/api/auth/check|/device/status|/redfish/v1/"), QStringLiteral("head"),
                QStringLiteral("text/html"), true));
            address = front.url();
        }
        const KvmProbe::Found found = asked(address);
        QCOMPARE(found.family, family);
        QCOMPARE(found.noTls, noTls);
        if (!said.isEmpty()) {
            const zorv::base::Error error = KvmProbe::foundError(found);
            QCOMPARE(error.codeText() + u':' + error.messageText(), said);
        }
        if (server == u"head") {
            // Each question's answer held to a head's limit and what the kernel and the peer hold.
            QVERIFY(QTest::qWaitFor([&] { return front.ended(); }, 20000));
            const qint64 within = 3 * (zorv::core::http::ResponseReader::largestHead + zorv::test::hostileAllowance());
            const qint64 sent = front.sent();
            QVERIFY2(sent <= within, qPrintable(QStringLiteral("%1 bytes sent, %2 allowed").arg(sent).arg(within)));
            QCOMPARE(front.answers(), 3);
            qInfo("a head without end: %lld bytes sent for three questions", sent);
        }
    }

    // A device that takes longer than the connect limit to answer a question it was sent is
    // waited for: only a question that never went is given up at that limit.
    void aSlowAnswerIsWaitedFor_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::newRow("over HTTP") << "";
        QTest::newRow("over HTTPS") << "self-plain";
    }
    void aSlowAnswerIsWaitedFor()
    {
        QFETCH(QString, certificate);
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("redfish"), certificate, {QStringLiteral("--answer-after"), "700"}),
            qPrintable(device.trouble()));
        const QUrl address = device.url(certificate.isEmpty() ? "http" : "https");
        KvmProbe probe(300, 5000, 8000, 0);
        std::optional<KvmProbe::Found> found;
        probe.ask(address, [&](KvmProbe::Found f) { found = f; });
        QVERIFY(QTest::qWaitFor([&] { return found.has_value(); }, 20000));
        QCOMPARE(found->family, 2);
    }

    void aPlainAddressThatSendsEverybodyToHttps_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("httpsAddress");
        QTest::newRow("to its HTTPS") << "https://127.0.0.1/" << "http" << "https://127.0.0.1";
        QTest::newRow("to its HTTPS at a port") << "HTTPS://127.0.0.1:8443/login" << "http" << "https://127.0.0.1:8443";
        QTest::newRow("to another host") << "https://10.9.9.9/" << "http" << "";
        QTest::newRow("to a path") << "/login" << "http" << "";
        QTest::newRow("from HTTPS") << "https://127.0.0.1/" << "https" << "";
    }
    void aPlainAddressThatSendsEverybodyToHttps()
    {
        QFETCH(QString, location);
        QFETCH(QString, scheme);
        QFETCH(QString, httpsAddress);
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("redirect"), scheme == "https" ? "self-plain" : QString(),
                     {QStringLiteral("--location"), location}),
            qPrintable(device.trouble()));
        const KvmProbe::Found found = asked(device.url(scheme));
        QCOMPARE(found.family, 3);
        QCOMPARE(found.httpsAddress.has_value(), !httpsAddress.isEmpty());
        if (found.httpsAddress)
            QCOMPARE(found.httpsAddress->toString(), httpsAddress);
        if (!httpsAddress.isEmpty())
            QCOMPARE(KvmProbe::foundError(found).code, std::string("https_only"));
    }

    void nothingListening()
    {
        zorv::test::PortHold closed; // no other process comes to listen on it
        const int port = closed.holdFree();
        QVERIFY(port > 0);
        const KvmProbe::Found found = asked(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QCOMPARE(found.family, 4);
        QVERIFY(found.allRefused);
        QCOMPARE(KvmProbe::foundError(found).code, std::string("unreachable"));
    }

    // An address whose SYNs are dropped is told as nothing answering at the connect limit, on
    // every way the probe is asked, however its questions go: no way waits for a transfer limit
    // first. Run inside a network namespace of the test's own.
    void anAddressThatDropsItsSyns_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("jetKvmOnly");
        QTest::addColumn<bool>("lookFirst");
        QTest::newRow("typed http://") << "http" << false << false;
        QTest::newRow("typed https://") << "https" << false << false;
        QTest::newRow("no scheme, over HTTPS") << "https" << false << true;
        QTest::newRow("the plain way of https://") << "http" << true << false;
        QTest::newRow("the HTTPS way of http://") << "https" << true << false;
        QTest::newRow("the plain way without a scheme") << "http" << true << true;
    }
    void anAddressThatDropsItsSyns()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, jetKvmOnly);
        QFETCH(bool, lookFirst);
        if (qEnvironmentVariableIsEmpty(insideWord)) {
            const QString failed = zorv::test::runInANamespace(insideWord,
                QStringLiteral("anAddressThatDropsItsSyns:") + QString::fromLatin1(QTest::currentDataTag()));
            if (failed.startsWith(u"skip: "))
                QSKIP(qPrintable(failed));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            return;
        }
        const QString unbuilt = zorv::test::buildDroppingNetwork();
        QVERIFY2(unbuilt.isEmpty(), qPrintable(unbuilt));
        const QUrl address(scheme + QStringLiteral("://") + QString::fromLatin1(zorv::test::droppingAddress));
        // A transfer limit far beyond the connect limit: waiting for it is the fault looked for.
        constexpr int shortConnect = 600;
        constexpr int longTransfer = 12000;
        KvmProbe probe(shortConnect, longTransfer, longTransfer + 5000, 0);
        const KvmProbe::Look look = lookFirst ? KvmProbe::Look::First : KvmProbe::Look::WhereNothingAnswers;
        std::optional<KvmProbe::Found> found;
        QElapsedTimer since;
        since.start();
        const auto answer = [&](KvmProbe::Found f) { found = f; };
        if (jetKvmOnly)
            probe.askWithFlag(address, answer, look);
        else
            probe.ask(address, answer, look);
        QVERIFY(QTest::qWaitFor([&] { return found.has_value(); }, 40000));
        QVERIFY2(since.elapsed() < longTransfer / 3, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(found->family, 4);
        QVERIFY(!found->allRefused && !found->vncAddress);
        QCOMPARE(KvmProbe::foundError(*found).code, std::string("unreachable"));
    }

    void peersThatNeverFinish_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent over HTTP") << "web" << "" << true;
        QTest::newRow("silent over HTTPS") << "web" << "self-plain" << true;
        QTest::newRow("a byte now and then") << "trickle" << "" << false;
    }
    void peersThatNeverFinish()
    {
        QFETCH(QString, family);
        QFETCH(QString, certificate);
        QFETCH(bool, silent);
        TestPeer device;
        QVERIFY2(startProbePeer(device, family, certificate, silent ? QStringList{QStringLiteral("--silent")} : QStringList{}),
            qPrintable(device.trouble()));
        const KvmProbe::Found found = asked(device.url(certificate.isEmpty() ? "http" : "https"));
        QCOMPARE(found.family, 4);
        QVERIFY(!found.allRefused);
    }

    // Without knowledge any certificate is taken; the system's trust shows as onWindowsWord.
    void certificatesOfAnUnknownDevice_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed") << "self-plain" << false;
        QTest::newRow("by a trusted maker") << "by-root" << true;
        QTest::newRow("by an unknown maker") << "by-unknown" << false;
    }
    void certificatesOfAnUnknownDevice()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, trusted);
        zorv::test::trustTestRoot();
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("jetkvm"), certificate), qPrintable(device.trouble()));
        const KvmProbe::Found found = asked(device.url(QStringLiteral("https")));
        QCOMPARE(found.family, 1);
        QCOMPARE(found.certificate, digestOf(certificate));
        QCOMPARE(found.onWindowsWord, trusted);
        QVERIFY(!found.refusal);

        OwnKvm record;
        KvmProbe::pinAsFound(record, device.url(QStringLiteral("https")), found);
        QCOMPARE(record.known_by_certificate, !trusted);
        QCOMPARE(record.certificate, trusted ? QByteArray() : digestOf(certificate));
    }

    // A device held to what is known of it: a refused certificate ends the question.
    void certificatesOfAKnownDevice_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("byCertificate");
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("refusal");
        QTest::newRow("its pinned certificate") << "self-plain" << true << "self-plain" << 2 << -1;
        QTest::newRow("another certificate") << "self-plain" << true << "by-root" << 4 << 2;
        QTest::newRow("another one the system trusts") << "by-root" << true << "self-plain" << 4 << 2;
        QTest::newRow("not pinned, self-signed") << "self-plain" << false << "" << 4 << 3;
        QTest::newRow("not pinned, trusted") << "by-root" << false << "" << 2 << -1;
    }
    void certificatesOfAKnownDevice()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, byCertificate);
        QFETCH(QString, pinned);
        QFETCH(int, family);
        QFETCH(int, refusal);
        zorv::test::trustTestRoot();
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("redfish"), certificate), qPrintable(device.trouble()));
        const KvmProbe::Known known{byCertificate, pinned.isEmpty() ? QByteArray() : digestOf(pinned)};
        const KvmProbe::Found found = probed([&](KvmProbe& probe, KvmProbe::Answer answer) {
            probe.askKnowing(device.url(QStringLiteral("https")), known, std::move(answer));
        });
        QCOMPARE(found.family, family);
        QCOMPARE(found.refusal.value_or(-1), refusal);
        QCOMPARE(found.certificate, digestOf(certificate));
        QVERIFY(!found.onWindowsWord || (!byCertificate && family == 2));
    }

    // No question goes out on a connection before its certificate was held to what is known:
    // a device that shows another certificate than its pin, one that the system trusts, hears
    // nothing of probes that ask it one after another, over TLS 1.2 and 1.3.
    void aWrongCertificateHearsNothing_data() { zorv::test::addTlsRows(); }
    void aWrongCertificateHearsNothing()
    {
        QFETCH(QString, tls);
        zorv::test::trustTestRoot();
        TestPeer device;
        QVERIFY2(zorv::test::startWronglyCertifiedPeer(device, tls), qPrintable(device.trouble()));
        const KvmProbe::Known known{true, digestOf(QStringLiteral("self"))};
        for (int round = 0; round < 40; ++round) {
            const KvmProbe::Found found = probed([&](KvmProbe& probe, KvmProbe::Answer answer) {
                probe.askKnowing(device.url(QStringLiteral("https")), known, std::move(answer));
            });
            QCOMPARE(found.family, 4);
            QCOMPARE(found.refusal.value_or(-1), 2);
        }
        QCOMPARE(zorv::test::heardBy(device), QStringLiteral("nothing"));
    }

    // Probes one after another at one device, as the wall and the adding do: the connections
    // an earlier probe left open never stand in for what a later one must judge itself.
    void probesAfterOthersJudgeForThemselves()
    {
        zorv::test::trustTestRoot();
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("jetkvm"), QStringLiteral("self-plain")),
                 qPrintable(device.trouble()));
        const QUrl address = device.url(QStringLiteral("https"));
        const auto knowing = [&address](const KvmProbe::Known& known) {
            return probed([&](KvmProbe& probe, KvmProbe::Answer answer) {
                probe.askKnowing(address, known, std::move(answer));
            });
        };
        for (int round = 0; round < 2; ++round) {
            const KvmProbe::Found unknown = asked(address);
            QCOMPARE(unknown.family, 1);
            QCOMPARE(unknown.certificate, digestOf(QStringLiteral("self-plain")));
            QVERIFY(!unknown.onWindowsWord);

            const KvmProbe::Found pinned = knowing({true, digestOf(QStringLiteral("self-plain"))});
            QCOMPARE(pinned.family, 1);
            QVERIFY(!pinned.refusal);
            const KvmProbe::Found otherPin = knowing({true, digestOf(QStringLiteral("by-root"))});
            QCOMPARE(otherPin.family, 4);
            QCOMPARE(otherPin.refusal.value_or(-1), 2);
            const KvmProbe::Found notPinned = knowing({false, {}});
            QCOMPARE(notPinned.family, 4);
            QCOMPARE(notPinned.refusal.value_or(-1), 3);
        }
    }

    void theFlagAsksTheJetKvmQuestionAlone()
    {
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("kvmd")), qPrintable(device.trouble()));
        const QUrl address = device.url(QStringLiteral("http"));
        const KvmProbe::Found flagged = probed([&](KvmProbe& probe, KvmProbe::Answer answer) {
            probe.askWithFlag(address, std::move(answer));
        });
        QCOMPARE(flagged.family, 3); // the kvmd answer was never asked for
        QCOMPARE(asked(address).family, 0);

        TestPeer jetKvm;
        QVERIFY2(startProbePeer(jetKvm, QStringLiteral("jetkvm")), qPrintable(jetKvm.trouble()));
        const KvmProbe::Found found = probed([&](KvmProbe& probe, KvmProbe::Answer answer) {
            probe.askWithFlag(jetKvm.url(QStringLiteral("http")), std::move(answer));
        });
        QCOMPARE(found.family, 1);
    }

    void unusableAddressesAnswerLater_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://host"));
        QTest::newRow("empty") << QUrl();
        QTest::newRow("no host") << QUrl(QStringLiteral("http:///x"));
    }
    void unusableAddressesAnswerLater()
    {
        QFETCH(QUrl, address);
        const KvmProbe::Found found = asked(address);
        QCOMPARE(found, KvmProbe::Found{});

        int answers = 0;
        auto probe = std::make_unique<KvmProbe>();
        probe->ask(address, [&](KvmProbe::Found) { ++answers; });
        probe.reset();
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
    }

    void theRulesThatReadAFound()
    {
        for (int family = 0; family < 3; ++family)
            QCOMPARE(KvmProbe::familyOfKind(KvmProbe::kindWord(family)), std::optional<int>(family));
        QVERIFY(KvmProbe::kindWord(3).isEmpty());
        QVERIFY(!KvmProbe::familyOfKind(QStringLiteral("vnc")));
        QVERIFY(!KvmProbe::familyOfKind(QStringLiteral("KVMD")));
        QCOMPARE(KvmProbe::familyError(3).code, std::string("not_a_kvm"));
        QCOMPARE(KvmProbe::familyError(5).code, std::string("devozid:tls_damaged"));
        QCOMPARE(KvmProbe::familyError(4).code, std::string("unreachable"));

        QCOMPARE(KvmProbe::otherFamilyError(1, QStringLiteral("kvmd"), true).messageText(),
            QStringLiteral("A JetKVM answers at this address, and this KVM is on the wall as a GL.iNet Comet / PiKVM. "
                           "To have the JetKVM here, add it as a KVM of its own."));
        QCOMPARE(KvmProbe::otherFamilyError(2, QStringLiteral("proxmox"), false).messageText(),
            QStringLiteral("A server's management controller (BMC) answers at this address, and this KVM is on the wall "
                           "as a proxmox. To have the server's management controller (BMC) here, remove this KVM from "
                           "the wall and add the server's management controller (BMC) as a KVM of its own."));
    }

    void theHttpsOnlyRefusalGivesItsAddressBack_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("plain") << "https://10.0.0.5";
        QTest::newRow("port") << "https://kvm.lan:8443";
        QTest::newRow("IPv6") << "https://[2001:db8::1]";
    }
    void theHttpsOnlyRefusalGivesItsAddressBack()
    {
        QFETCH(QString, address);
        const zorv::base::Error refusal = KvmProbe::httpsOnlyError(QUrl(address));
        QCOMPARE(refusal.messageText(), "This KVM answers on HTTPS: its plain address sends everybody to " + address
                + ". To use it there, type " + address);
        QCOMPARE(KvmProbe::httpsAddressFromRefusal(refusal), std::optional<QUrl>(QUrl(address)));

        const QString message = refusal.messageText();
        const auto back = [](const char* code, const QString& text) {
            return KvmProbe::httpsAddressFromRefusal(zorv::base::Error(QString::fromLatin1(code), text));
        };
        QVERIFY(!back("not_a_kvm", message));
        QVERIFY(!back("https_only", message + "x"));
        QVERIFY(!back("https_only", QString(message).replace("https://", "http://")));
        QVERIFY(!back("https_only", message.left(message.indexOf(". To use"))));
    }

    // A second probe of the same peer marks when the first one's answer would have come.
    void aProbeDestroyedUnderWayNeverAnswers()
    {
        TestPeer device;
        QVERIFY2(startProbePeer(device, QStringLiteral("web")), qPrintable(device.trouble()));
        int dropped = 0;
        int marker = 0;
        auto probe = std::make_unique<KvmProbe>(connectLimit, transferLimit, totalLimit, 0);
        KvmProbe other(connectLimit, transferLimit, totalLimit, 0);
        probe->ask(device.url(QStringLiteral("http")), [&](KvmProbe::Found) { ++dropped; });
        other.ask(device.url(QStringLiteral("http")), [&](KvmProbe::Found) { ++marker; });
        probe.reset();
        QTRY_COMPARE_WITH_TIMEOUT(marker, 1, 20000);
        QCoreApplication::processEvents();
        QCOMPARE(dropped, 0);
    }
};

QTEST_GUILESS_MAIN(KvmProbeTest)
#include "tst_kvm_probe.moc"
