// test-links: x11
#include "core/rfb/rfb_screen.h"
#include "screen_rig.h"
#include "support/test_peer.h"
#include "support/tls_front.h"
#include "support/x_key_recorder.h"
#include "support/xvnc_peer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QTest>

using zorv::base::Result;
using zorv::test::TlsFront;
using zorv::test::XKeyRecorder;
using zorv::test::XvncPeer;
using End = ScreenRig::End;

namespace {

QByteArray derOf(const QString& name)
{
    const auto certificates = QSslCertificate::fromPath(zorv::test::certificatePath(name + u".pem"));
    return certificates.isEmpty() ? QByteArray() : certificates.front().toDer();
}

QByteArray digestOf(const QString& name)
{
    return QCryptographicHash::hash(derOf(name), QCryptographicHash::Sha256);
}

enum Line { Plain, Tls, WebSocket };

} // namespace

// The screen over each kind of line a console comes on: plain VNC, VNC in TLS from the first
// byte (stunnel4 before Xvnc) and RFB in a WebSocket over TLS (websockify before Xvnc, as a
// Proxmox guest's console), with the pictures and the typed text checked at the X server.
class RfbScreenLinesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!zorv::test::certificateFolder().isEmpty());
        zorv::test::trustTestRoot();
    }

    void showsAndTypesOverEveryLine_data()
    {
        QTest::addColumn<int>("line");
        QTest::newRow("plain") << int(Plain);
        QTest::newRow("vncs") << int(Tls);
        QTest::newRow("websocket") << int(WebSocket);
    }
    void showsAndTypesOverEveryLine()
    {
        QFETCH(int, line);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24, QStringLiteral("pass-word")), qPrintable(xvnc.trouble()));
        XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        TlsFront front;
        if (line != Plain)
            QVERIFY2(front.start(line == Tls ? TlsFront::Kind::Stunnel : TlsFront::Kind::Websockify, xvnc.port(),
                         QStringLiteral("by-root")),
                qPrintable(front.trouble()));

        ScreenRig rig;
        rig.makeWayIn = [&] {
            RfbScreen::WayIn way = ScreenRig::vncWayIn(xvnc.port(), QStringLiteral("pass-word"));
            if (line == Tls) {
                way.url = QUrl(QStringLiteral("vncs://127.0.0.1:%1").arg(front.port()));
            } else if (line == WebSocket) {
                way.url = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(front.port()));
                way.plainBytes = false;
                way.path = "/websockify";
                way.subprotocol = "binary";
                way.authorization = zorv::base::WipedBytes::copyOf("PVEAPIToken=root@pam!zorv=0123");
            }
            return Result<RfbScreen::WayIn>(std::move(way));
        };
        QByteArray shown;
        connect(rig.screen.get(), &RfbScreen::certificateShown, this, [&](const QByteArray& der) { shown = der; });

        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QCOMPARE(rig.screen->pictures(), xvnc.grab());
        QCOMPARE(shown, line == Plain ? QByteArray() : derOf(QStringLiteral("by-root")));

        std::optional<Result<void>> typed;
        rig.screen->type(QStringLiteral("Hello, World!"), [] { return true; },
            [&](Result<void> done) { typed = std::move(done); }, true);
        QTRY_VERIFY(typed);
        QVERIFY(typed->ok());
        QTRY_COMPARE(recorder.text(), QStringLiteral("Hello, World!\n"));
        QVERIFY(!recorder.anyKeyDown());

        // A change on the desktop comes through the next update.
        xvnc.draw(10, 10, 40, 30, [](int, int, std::uint8_t* rgb) {
            rgb[0] = 250;
            rgb[1] = 20;
            rgb[2] = 90;
        });
        const auto expected = xvnc.grab();
        rig.screen->looking();
        QTRY_COMPARE_WITH_TIMEOUT((rig.screen->state(), rig.screen->pictures()), expected, 10000);
        QVERIFY(rig.ends.empty());
    }

    // Which certificate a vncs:// server may show: pinned, trusted by its maker, or refused.
    void certificates_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("pinned"); // empty: nothing pinned
        QTest::addColumn<QString>("code");   // empty: it opens
        QTest::addColumn<QString>("message");
        QTest::newRow("self-signed and pinned") << "self" << "self" << QString() << QString();
        QTest::newRow("signed by a trusted maker") << "by-root" << QString() << QString() << QString();
        QTest::newRow("self-signed, not pinned") << "self" << QString() << "cert_invalid"
                                                  << "The device's certificate is not trusted";
        QTest::newRow("for another host") << "wrong-host" << QString() << "cert_invalid"
                                          << "The device's certificate is not trusted";
        QTest::newRow("another than the pinned one") << "by-root" << "self" << "cert_mismatch"
                                                     << "Certificate does not match the one saved for this device";
    }
    void certificates()
    {
        QFETCH(QString, served);
        QFETCH(QString, pinned);
        QFETCH(QString, code);
        QFETCH(QString, message);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        TlsFront front;
        QVERIFY2(front.start(TlsFront::Kind::Stunnel, xvnc.port(), served), qPrintable(front.trouble()));
        ScreenRig rig;
        rig.makeWayIn = [&] {
            RfbScreen::WayIn way = ScreenRig::vncWayIn(front.port());
            way.url.setScheme(QStringLiteral("vncs"));
            way.knownByCertificate = !pinned.isEmpty();
            way.certificate = pinned.isEmpty() ? QByteArray() : digestOf(pinned);
            return Result<RfbScreen::WayIn>(std::move(way));
        };
        if (code.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
            return;
        }
        rig.screen->state();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), std::size_t(1), 20000);
        QCOMPARE(rig.ends.back(), (End{code, message}));
        QCOMPARE(rig.screen->lastEnd(), 1);
    }
};

QTEST_GUILESS_MAIN(RfbScreenLinesTest)
#include "tst_rfb_screen_lines.moc"
