#include "support/probe_rig.h"
#include "support/test_peer.h"

#include "core/wall/kvm_probe.h"

#include <QTest>

using namespace zorv::core;
using zorv::test::TestPeer;
using zorv::test::digestOf;
using zorv::test::linesOf;
using zorv::test::probed;
using zorv::test::startProbePeer;

Q_DECLARE_METATYPE(zorv::core::KvmProbe::Found)

namespace {

KvmProbe::Found asked(const QUrl& address)
{
    return probed([&](KvmProbe& probe, KvmProbe::Answer answer) { probe.ask(address, std::move(answer)); });
}

} // namespace

// Where the probe looks for a VNC server's greeting, what it finds there, and what a VNC server
// (which counts every connection that never signs in) or a web server hears of one probe.
class KvmProbeLooksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!zorv::test::certificateFolder().isEmpty()); }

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
        // Typed https://, a brief look goes first: an answer in the clear is read there, and a
        // question there would be a handshake that tells nothing of it.
        for (const int late : {0, 200, 400}) {
            QTest::addRow("typed http://, greeting %d ms late", late) << "http" << false << false << late << 2;
            QTest::addRow("typed https://, greeting %d ms late", late)
                << "https" << false << false << late << (late ? 3 : 1);
            QTest::addRow("typed https://, behind TLS, greeting %d ms late", late)
                << "https" << false << true << late << (late ? 3 : 1);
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

    // A device typed with its scheme is asked at once: over HTTP no look holds a connection open
    // for a greeting that a web server never sends, and every connection carries one question;
    // over HTTPS one brief look goes first.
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
        QCOMPARE(heard.count("connection"), certificate.isEmpty() ? 3 : 4);
    }

    // A look inside TLS is one of the probe's connections: a VNC server behind TLS, greeting too
    // late for the brief look, that shows another certificate to the look after a question than
    // to the connections before it is refused as another device, as a question's would be.
    void aLookIsHeldToTheFirstCertificate()
    {
        TestPeer server;
        QVERIFY2(startProbePeer(server, QStringLiteral("rfb"), QStringLiteral("self-plain"),
                     {QStringLiteral("--later-cert"), zorv::test::certificatePath(QStringLiteral("by-root.pem")),
                         QStringLiteral("--later-key"), zorv::test::certificatePath(QStringLiteral("by-root.key")),
                         QStringLiteral("--later-after"), QStringLiteral("2"), QStringLiteral("--greet-after"),
                         QStringLiteral("200")}),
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
};

QTEST_GUILESS_MAIN(KvmProbeLooksTest)
#include "tst_kvm_probe_looks.moc"
