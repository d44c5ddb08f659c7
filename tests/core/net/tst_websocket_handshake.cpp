#include "core/net/websocket_handshake.h"

#include <QtCore/QUrl>
#include <QtTest/QTest>

using namespace zorv::core;
using namespace zorv::core::websocket;
using line::End;
using line::Kind;

Q_DECLARE_METATYPE(line::Kind)
Q_DECLARE_METATYPE(std::optional<line::End>)

namespace {

const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
const QByteArray goodAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

QByteArray answer(const QByteArray& status, const QList<QByteArray>& headers)
{
    QByteArray head = status + "\r\n";
    for (const auto& h : headers)
        head += h + "\r\n";
    return head + "\r\n";
}

const QList<QByteArray> strictHeaders = {"Upgrade: websocket", "Connection: Upgrade",
                                         "Sec-WebSocket-Accept: " + goodAccept};

} // namespace

class HandshakeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyIsFresh()
    {
        const QByteArray a = makeKey();
        QCOMPARE(a.size(), 24);
        QCOMPARE(QByteArray::fromBase64(a).size(), 16);
        QVERIFY(a != makeKey());
    }

    void acceptValue() { QCOMPARE(acceptFor(key), goodAccept); }

    void hostValues_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("IPv6 with port") << "https://[fe80::1]:8443/" << QByteArray("[fe80::1]:8443");
        QTest::newRow("IPv6 default port") << "https://[fe80::1]:443/" << QByteArray("[fe80::1]");
        QTest::newRow("http default") << "http://kvm.local:80" << QByteArray("kvm.local");
        QTest::newRow("http on 443") << "http://kvm.local:443" << QByteArray("kvm.local:443");
        QTest::newRow("no port") << "https://10.0.0.5" << QByteArray("10.0.0.5");
        QTest::newRow("international name") << QString::fromUtf8("https://b\xc3\xbc" "cher.example:8443")
                                            << QByteArray("xn--bcher-kva.example:8443");
    }
    void hostValues()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, host);
        QCOMPARE(hostValue(QUrl(url)), host);
    }

    void requests_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<QByteArray>("credential"); // which road field is set: a, t, c or n
        QTest::addColumn<QByteArray>("tail");       // the lines after Sec-WebSocket-Version
        QTest::newRow("ordinary, authorization") << Kind::Ordinary << QByteArray() << QByteArray("a")
                                                 << QByteArray("Authorization: Basic eA==\r\n\r\n");
        QTest::newRow("ordinary, token") << Kind::Ordinary << QByteArray() << QByteArray("t")
                                         << QByteArray("X-Auth-Token: tok\r\n\r\n");
        QTest::newRow("signalling, cookie, protocol")
            << Kind::Signalling << QByteArray("janus-protocol") << QByteArray("c")
            << QByteArray("Cookie: auth_token=abc\r\nSec-WebSocket-Protocol: janus-protocol\r\n\r\n");
        QTest::newRow("web console, none") << Kind::WebConsole << QByteArray("binary") << QByteArray("n")
                                           << QByteArray("Origin: https://kvm:8443\r\n"
                                                         "Sec-WebSocket-Protocol: binary\r\n\r\n");
        QTest::newRow("server") << Kind::Server << QByteArray() << QByteArray("n")
                                << QByteArray("X-ZORV: 1\r\n\r\n");
    }
    void requests()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, protocol);
        QFETCH(QByteArray, credential);
        QFETCH(QByteArray, tail);
        line::Road road;
        road.url = QUrl("https://kvm:8443");
        road.target = "/janus/ws?x=1";
        road.authorization = credential == "a" ? "Basic eA==" : "";
        road.authToken = credential == "t" ? "tok" : "";
        road.cookie = credential == "c" ? "auth_token=abc" : "";
        road.noCredential = credential == "n";
        const QByteArray request = upgradeRequest(road, {kind, key, protocol});
        QCOMPARE(request, "GET /janus/ws?x=1 HTTP/1.1\r\nHost: kvm:8443\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: " + key
                     + "\r\nSec-WebSocket-Version: 13\r\n" + tail);
        QCOMPARE(request.capacity(), request.size()); // built in place, never regrown
    }

    // A request lent whole to its socket is made as long as that takes, the spaces before a
    // header's value; one without a credential, and one long enough already, are left alone.
    void aRequestLentWholeIsMadeLongEnough_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("targetLength");
        QTest::addColumn<int>("size"); // 0: as it would be without
        QTest::newRow("a short request") << QByteArray("PVEAPIToken=a@pve!b=c") << 20 << int(line::secretSharedFrom);
        QTest::newRow("no credential") << QByteArray() << 20 << 0;
        QTest::newRow("long enough already") << QByteArray("PVEAPIToken=a@pve!b=c") << 5000 << 0;
    }
    void aRequestLentWholeIsMadeLongEnough()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, targetLength);
        QFETCH(int, size);
        line::Road road;
        road.url = QUrl("https://pve:8006");
        road.target = "/" + QByteArray(targetLength - 1, 'v');
        road.authorization = authorization;
        road.noCredential = authorization.isEmpty();
        const QByteArray plain = upgradeRequest(road, {Kind::WebConsole, key, "binary"});
        road.requestLentWhole = true;
        const QByteArray lent = upgradeRequest(road, {Kind::WebConsole, key, "binary"});
        QCOMPARE(lent.size(), size > 0 ? qsizetype(size) : plain.size());
        QCOMPARE(lent.capacity(), lent.size());
        QByteArray expected = plain;
        const QByteArray padded = "Sec-WebSocket-Version: " + QByteArray(lent.size() - plain.size(), ' ') + "13";
        expected.replace(QByteArray("Sec-WebSocket-Version: 13"), padded);
        QCOMPARE(lent, expected);
    }

    void heads()
    {
        const QByteArray good = answer("HTTP/1.1 101 Switching Protocols", strictHeaders) + QByteArray("\x81\x00", 2);
        const HeadSearch found = findHead(good.constData(), good.size());
        QCOMPARE(found.end, good.size() - 2);
        const QByteArray partial(8192, 'x');
        QCOMPARE(findHead(partial.constData(), partial.size()).end, qsizetype(-1));
        QVERIFY(!findHead(partial.constData(), partial.size()).tooLong);
        const QByteArray long9000(9000, 'x');
        QVERIFY(findHead(long9000.constData(), long9000.size()).tooLong);
        // The end must lie within the first 8196 bytes.
        const QByteArray late = QByteArray(8193, 'x') + "\r\n\r\n";
        QVERIFY(findHead(late.constData(), late.size()).tooLong);
    }

    void answers_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<std::optional<End>>("verdict");
        const std::optional<End> ok;
        const QByteArray s101 = "HTTP/1.1 101 Switching Protocols";
        const QByteArray wrongAccept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOp=";

        QTest::newRow("ordinary, accept only") << Kind::Ordinary << QByteArray()
                                               << answer(s101, {"sec-websocket-accept:  " + goodAccept + " "}) << ok;
        QTest::newRow("401") << Kind::Ordinary << QByteArray() << answer("HTTP/1.1 401 Unauthorized", {})
                             << std::optional(End::SignedOut);
        QTest::newRow("403") << Kind::Server << QByteArray() << answer("HTTP/1.1 403 Forbidden", {})
                             << std::optional(End::Refused);
        QTest::newRow("200") << Kind::Ordinary << QByteArray() << answer("HTTP/1.1 200 OK", strictHeaders)
                             << std::optional(End::NotLetIn);
        QTest::newRow("HTTP/1.0 101") << Kind::Ordinary << QByteArray()
                                      << answer("HTTP/1.0 101 Switching", strictHeaders)
                                      << std::optional(End::NotLetIn);
        QTest::newRow("accept off by one") << Kind::Ordinary << QByteArray()
                                           << answer(s101, {"Upgrade: websocket", wrongAccept})
                                           << std::optional(End::NotLetIn);
        QTest::newRow("no accept") << Kind::Ordinary << QByteArray() << answer(s101, {"Upgrade: websocket"})
                                   << std::optional(End::NotLetIn);
        QTest::newRow("first accept decides")
            << Kind::Ordinary << QByteArray() << answer(s101, {wrongAccept, "Sec-WebSocket-Accept: " + goodAccept})
            << std::optional(End::NotLetIn);
        QTest::newRow("server strict passes") << Kind::Server << QByteArray() << answer(s101, strictHeaders) << ok;
        QTest::newRow("server, keep-alive and Upgrade")
            << Kind::Server << QByteArray()
            << answer(s101, {"Upgrade: WebSocket", "Connection: keep-alive, Upgrade",
                             "Sec-WebSocket-Accept: " + goodAccept})
            << ok;
        QTest::newRow("server, an extension")
            << Kind::Server << QByteArray()
            << answer(s101, strictHeaders + QList<QByteArray>{"Sec-WebSocket-Extensions: permessage-deflate"})
            << std::optional(End::NotLetIn);
        QTest::newRow("server, two Upgrade lines")
            << Kind::Server << QByteArray() << answer(s101, strictHeaders + QList<QByteArray>{"Upgrade: websocket"})
            << std::optional(End::NotLetIn);
        QTest::newRow("server, no Connection")
            << Kind::Server << QByteArray()
            << answer(s101, {"Upgrade: websocket", "Sec-WebSocket-Accept: " + goodAccept})
            << std::optional(End::NotLetIn);
        QTest::newRow("server, two accepts")
            << Kind::Server << QByteArray()
            << answer(s101, strictHeaders + QList<QByteArray>{"Sec-WebSocket-Accept: " + goodAccept})
            << std::optional(End::NotLetIn);
        QTest::newRow("server, status word 1010") << Kind::Server << QByteArray()
                                                  << answer("HTTP/1.1 1010 x", strictHeaders)
                                                  << std::optional(End::NotLetIn);
        QTest::newRow("signalling, protocol nobody asked")
            << Kind::Signalling << QByteArray()
            << answer(s101, strictHeaders + QList<QByteArray>{"Sec-WebSocket-Protocol: chat"})
            << std::optional(End::NotLetIn);
        QTest::newRow("signalling, asked protocol")
            << Kind::Signalling << QByteArray("janus-protocol")
            << answer(s101, {"Sec-WebSocket-Protocol: janus-protocol", "Sec-WebSocket-Accept: " + goodAccept})
            << ok;
        QTest::newRow("signalling, protocol missing")
            << Kind::Signalling << QByteArray("janus-protocol") << answer(s101, strictHeaders)
            << std::optional(End::NotLetIn);
        QTest::newRow("signalling, protocol twice")
            << Kind::Signalling << QByteArray("janus-protocol")
            << answer(s101, strictHeaders + QList<QByteArray>{"Sec-WebSocket-Protocol: janus-protocol",
                                                              "Sec-WebSocket-Protocol: janus-protocol"})
            << std::optional(End::NotLetIn);
        QTest::newRow("web console, protocol in other case")
            << Kind::WebConsole << QByteArray("binary")
            << answer(s101, strictHeaders + QList<QByteArray>{"Sec-WebSocket-Protocol: Binary"})
            << std::optional(End::NotLetIn);
        QTest::newRow("web console without protocol, strict")
            << Kind::WebConsole << QByteArray() << answer(s101, {"Sec-WebSocket-Accept: " + goodAccept})
            << std::optional(End::NotLetIn);
    }
    void answers()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, protocol);
        QFETCH(QByteArray, head);
        QFETCH(std::optional<End>, verdict);
        QCOMPARE(checkAnswer(head, {kind, key, protocol}), verdict);
    }
};

QTEST_APPLESS_MAIN(HandshakeTest)
#include "tst_websocket_handshake.moc"
