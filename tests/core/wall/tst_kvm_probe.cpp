#include "support/test_peer.h"

#include "core/store/own_kvm.h"
#include "core/wall/kvm_probe.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>

#include <memory>

using namespace zorv::core;
using zorv::test::TestPeer;

Q_DECLARE_METATYPE(zorv::core::KvmProbe::Found)

namespace {

// Short limits keep the cases that wait for a clock quick; they are the probe's own paces.
constexpr int connectLimit = 1500;
constexpr int transferLimit = 1500;
constexpr int totalLimit = 2500;

bool startProbePeer(TestPeer& peer, const QString& family, const QString& certificate = {}, QStringList more = {})
{
    QStringList arguments{QStringLiteral("--family"), family};
    if (!certificate.isEmpty()) {
        arguments << QStringLiteral("--cert") << zorv::test::certificatePath(certificate + u".pem")
                  << QStringLiteral("--key") << zorv::test::certificatePath(certificate + u".key");
    }
    return peer.start(QStringLiteral("probe_peer.py"), arguments + more);
}

QByteArray digestOf(const QString& certificate)
{
    QFile file(zorv::test::certificatePath(certificate + u".pem"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QSslCertificate> chain = QSslCertificate::fromData(file.readAll());
    return chain.isEmpty() ? QByteArray() : QCryptographicHash::hash(chain.first().toDer(), QCryptographicHash::Sha256);
}

// Runs one probe to its answer. The answer must come once and never inside the call; a
// family of -1 says that it did not come, -2 that it came at the wrong time or twice.
KvmProbe::Found probed(const std::function<void(KvmProbe&, KvmProbe::Answer)>& ask)
{
    KvmProbe probe(connectLimit, transferLimit, totalLimit, 0);
    int answers = 0;
    KvmProbe::Found found;
    ask(probe, [&](KvmProbe::Found f) {
        ++answers;
        found = f;
    });
    const bool inside = answers != 0;
    if (!QTest::qWaitFor([&] { return answers > 0; }, 20000))
        found.family = -1;
    QCoreApplication::processEvents();
    if (inside || answers > 1)
        found.family = -2;
    return found;
}

// The lines a peer printed until it stayed quiet for a while.
QList<QByteArray> linesOf(TestPeer& peer)
{
    QList<QByteArray> lines;
    for (QByteArray line = peer.readLine(300); !line.isEmpty(); line = peer.readLine(300))
        lines << line;
    return lines;
}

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

    // A VNC server answers no HTTP question but greets every connection at once: the probe with
    // nothing known looks for that greeting where no question got an answer, and says it is
    // one, at its address as a VNC server's, before any question goes (the JetKVM question
    // alone too). Another greeting finds nothing.
    void aVncServerIsFoundAsOne_data()
    {
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<QString>("certificate"); // the peer's TLS, none for a plain server
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("jetKvmOnly");
        QTest::addColumn<QString>("vncAddress"); // with %1 for the port; empty: none found
        QTest::newRow("plain, asked over HTTP") << "rfb" << "" << "http" << false << "vnc://127.0.0.1:%1";
        QTest::newRow("plain, asked over HTTPS") << "rfb" << "" << "https" << false << "vnc://127.0.0.1:%1";
        QTest::newRow("over TLS, asked over HTTPS") << "rfb" << "self-plain" << "https" << false << "vncs://127.0.0.1:%1";
        QTest::newRow("an SSH server") << "ssh" << "" << "https" << false << "";
        QTest::newRow("the JetKVM question alone") << "rfb" << "" << "http" << true << "vnc://127.0.0.1:%1";
    }
    void aVncServerIsFoundAsOne()
    {
        QFETCH(QString, greeting);
        QFETCH(QString, certificate);
        QFETCH(QString, scheme);
        QFETCH(bool, jetKvmOnly);
        QFETCH(QString, vncAddress);
        TestPeer device;
        QVERIFY2(startProbePeer(device, greeting, certificate), qPrintable(device.trouble()));
        const QUrl address = device.url(scheme);
        const KvmProbe::Found found = jetKvmOnly
            ? probed([&](KvmProbe& probe, KvmProbe::Answer answer) { probe.askWithFlag(address, std::move(answer)); })
            : asked(address);
        if (vncAddress.isEmpty()) {
            QCOMPARE(found.family, 4);
            QVERIFY(!found.vncAddress);
            QVERIFY(!found.allRefused);
            return;
        }
        QCOMPARE(found.family, 3);
        QCOMPARE(found.vncAddress.value_or(QString()), vncAddress.arg(address.port()));
        QVERIFY(!found.httpsAddress && !found.allRefused && !found.refusal);
        // Behind TLS, the server is known by what its look was shown.
        QCOMPARE(found.certificate, certificate.isEmpty() ? QByteArray() : digestOf(certificate));
        const zorv::base::Error said = KvmProbe::foundError(found);
        QCOMPARE(said.codeText(), QStringLiteral("vnc_server"));
        QVERIFY2(said.messageText().endsWith(vncAddress.arg(address.port())), qPrintable(said.messageText()));
    }

    // A VNC server counts every connection that never signs in against this PC and shuts it out
    // after five: the probe looks for its greeting before asking only where it is told to (no
    // scheme was typed), and else where a question's connection closed without an HTTP answer,
    // or where none was answered; each question is one connection, never sent again. What the
    // server hears of one probe, with its greeting on time or late.
    void aVncServerHearsFewConnections_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("first");       // the probe looks before its questions
        QTest::addColumn<bool>("tls");         // the server speaks RFB inside TLS
        QTest::addColumn<int>("lateMs");       // the greeting comes this late
        QTest::addColumn<int>("connections");  // at most
        for (const int late : {0, 200, 400}) {
            QTest::addRow("typed http://, greeting %d ms late", late) << "http" << false << false << late << 2;
            QTest::addRow("typed https://, greeting %d ms late", late) << "https" << false << false << late << 2;
            QTest::addRow("typed https://, behind TLS, greeting %d ms late", late)
                << "https" << false << true << late << 2;
        }
        QTest::newRow("no scheme, over HTTP, greeting on time") << "http" << true << false << 0 << 1;
        QTest::newRow("no scheme, over HTTP, greeting 400 ms late") << "http" << true << false << 400 << 3;
        QTest::newRow("no scheme, over HTTPS, greeting on time") << "https" << true << false << 0 << 2;
        QTest::newRow("no scheme, over HTTPS, greeting 200 ms late") << "https" << true << false << 200 << 2;
        QTest::newRow("no scheme, over HTTPS, greeting 400 ms late") << "https" << true << false << 400 << 4;
        QTest::newRow("no scheme, behind TLS, greeting on time") << "https" << true << true << 0 << 1;
    }
    void aVncServerHearsFewConnections()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, first);
        QFETCH(bool, tls);
        QFETCH(int, lateMs);
        QFETCH(int, connections);
        TestPeer server;
        QVERIFY2(startProbePeer(server, QStringLiteral("rfb"), tls ? QStringLiteral("self-plain") : QString(),
                     {QStringLiteral("--say-connections"), QStringLiteral("--greet-after"), QString::number(lateMs)}),
            qPrintable(server.trouble()));
        const QUrl address = server.url(scheme);
        const KvmProbe::Found found = probed([&](KvmProbe& probe, KvmProbe::Answer answer) {
            probe.ask(address, std::move(answer), first ? KvmProbe::Look::First : KvmProbe::Look::WhereNothingAnswers);
        });
        QCOMPARE(found.vncAddress.value_or(QString()),
            QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "vncs" : "vnc").arg(address.port()));
        QCOMPARE(KvmProbe::vncServerToAdd(found, scheme == u"https" && !first).ok(), scheme == u"http" || first || tls);
        const QList<QByteArray> heard = linesOf(server);
        QVERIFY2(heard.count("connection") <= connections, heard.join(' ').constData());
        QCOMPARE(heard.count("question"), 0);
    }

    // A device typed with its scheme is asked at once: no look holds a connection open for a
    // greeting that a web server never sends, and every connection carries one question.
    void aWebServerIsAskedAtOnce_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<int>("family");
        QTest::newRow("kvmd over HTTP") << "kvmd" << "" << 0;
        QTest::newRow("JetKVM over HTTP") << "jetkvm" << "" << 1;
        QTest::newRow("Redfish over HTTP") << "redfish" << "" << 2;
        QTest::newRow("JetKVM over HTTPS, no ALPN") << "jetkvm" << "self-plain" << 1;
        QTest::newRow("a web server over HTTPS, no ALPN") << "web" << "self-plain" << 3;
    }
    void aWebServerIsAskedAtOnce()
    {
        QFETCH(QString, peer);
        QFETCH(QString, certificate);
        QFETCH(int, family);
        TestPeer device;
        QVERIFY2(startProbePeer(device, peer, certificate, {QStringLiteral("--say-connections")}),
            qPrintable(device.trouble()));
        const KvmProbe::Found found = asked(device.url(certificate.isEmpty() ? "http" : "https"));
        QCOMPARE(found.family, family);
        const QList<QByteArray> heard = linesOf(device);
        QCOMPARE(heard.count("question"), 3);
        QCOMPARE(heard.count("connection"), 3);
    }

    // A look inside TLS is one of the probe's connections: a VNC server behind TLS that shows
    // another certificate to the look than to the question before it is refused as another
    // device, as a question's connection would be.
    void aLookIsHeldToTheFirstCertificate()
    {
        TestPeer server;
        QVERIFY2(startProbePeer(server, QStringLiteral("rfb"), QStringLiteral("self-plain"),
                     {QStringLiteral("--later-cert"), zorv::test::certificatePath(QStringLiteral("by-root.pem")),
                         QStringLiteral("--later-key"), zorv::test::certificatePath(QStringLiteral("by-root.key"))}),
            qPrintable(server.trouble()));
        const KvmProbe::Found found = asked(server.url(QStringLiteral("https")));
        QCOMPARE(found.family, 4);
        QVERIFY(!found.vncAddress);
        QCOMPARE(found.refusal.value_or(-1), 2);
        QCOMPARE(found.certificate, digestOf(QStringLiteral("by-root")));
    }

    // A web server before the device that closes one question without a word is no VNC server:
    // nothing greeted, so the questions after it are asked and the device is found.
    void aQuestionClosedUnansweredIsNotTheLast_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<int>("family");
        QTest::newRow("Redfish, the kvmd question closed") << "redfish" << "/api/auth/check" << "" << 2;
        QTest::newRow("Redfish over HTTPS, the kvmd question closed")
            << "redfish" << "/api/auth/check" << "self-plain" << 2;
        QTest::newRow("JetKVM, the Redfish question closed") << "jetkvm" << "/redfish/v1/" << "" << 1;
        QTest::newRow("a web server closing the kvmd question") << "web" << "/api/auth/check" << "" << 3;
    }
    void aQuestionClosedUnansweredIsNotTheLast()
    {
        QFETCH(QString, peer);
        QFETCH(QString, dropped);
        QFETCH(QString, certificate);
        QFETCH(int, family);
        TestPeer device;
        QVERIFY2(startProbePeer(device, peer, certificate, {QStringLiteral("--drop"), dropped}),
            qPrintable(device.trouble()));
        const KvmProbe::Found found = asked(device.url(certificate.isEmpty() ? "http" : "https"));
        QCOMPARE(found.family, family);
        QVERIFY(!found.vncAddress && !found.allRefused && !found.refusal);
        QCOMPARE(found.certificate, certificate.isEmpty() ? QByteArray() : digestOf(certificate));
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
