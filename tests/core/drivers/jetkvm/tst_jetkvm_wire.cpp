// What this program reads of a JetKVM once connected: its signalling messages, the answers and
// events of its "rpc" channel, the messages of "hidrpc", and the readers of its HTTP answers.
#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"

#include <QNetworkCookie>
#include <QTest>

using namespace zorv::core;

class TestJetKvmWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalling_data();
    void signalling();
    void theOfferIsItsSdpInBase64();
    void takeOverIsToldApart_data();
    void takeOverIsToldApart();
    void rpcAnswers_data();
    void rpcAnswers();
    void hidMessages_data();
    void hidMessages();
    void hidReportsAreClamped();
    void tokensAndWaits();
};

void TestJetKvmWire::signalling_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("readable");
    using S = jetkvm::Signal;
    const QByteArray sdp = QByteArray("{\"type\":\"answer\",\"sdp\":\"v=0\"}").toBase64();
    QTest::newRow("answer") << "{\"type\":\"answer\",\"data\":\"" + sdp + "\"}" << int(S::answer) << QString() << true;
    QTest::newRow("answer not Base64") << QByteArray("{\"type\":\"answer\",\"data\":\"a b!\"}") << int(S::answer)
                                       << QString() << false;
    QTest::newRow("answer without sdp") << "{\"type\":\"answer\",\"data\":\"" + QByteArray("{}").toBase64() + "\"}"
                                        << int(S::answer) << QString() << false;
    QTest::newRow("answer with an empty sdp")
        << "{\"type\":\"answer\",\"data\":\"" + QByteArray("{\"sdp\":\"\"}").toBase64() + "\"}" << int(S::answer)
        << QString() << false;
    QTest::newRow("candidate") << QByteArray("{\"type\":\"new-ice-candidate\",\"data\":{\"candidate\":\"candidate:1\"}}")
                               << int(S::candidate) << QString() << true;
    QTest::newRow("candidate not in an object")
        << QByteArray("{\"type\":\"new-ice-candidate\",\"data\":\"candidate:1\"}") << int(S::nothing) << QString() << true;
    QTest::newRow("refusal with words") << QByteArray("{\"error\":\"busy now\"}") << int(S::refusal)
                                        << QStringLiteral("busy now") << true;
    QTest::newRow("refusal by number") << QByteArray("{\"error\":42}") << int(S::refusal) << QStringLiteral("42") << true;
    QTest::newRow("refusal with a direction override")
        << QByteArray("{\"error\":\"\\u202ebusy\\u2066 now\"}") << int(S::refusal) << QStringLiteral("busy now") << true;
    QTest::newRow("refusal by object") << QByteArray("{\"error\":{\"a\":1}}") << int(S::refusal) << QString() << true;
    QTest::newRow("refusal by true") << QByteArray("{\"error\":true}") << int(S::refusal) << QString() << true;
    for (const char* nothing : {"{\"error\":\"\"}", "{\"error\":null}", "{\"error\":false}", "{\"error\":\"x\",\"type\":\"x\"}",
                                "{\"type\":\"device-metadata\",\"data\":{}}", "[1]", "not json"})
        QTest::newRow(nothing) << QByteArray(nothing) << int(S::nothing) << QString() << true;
}

void TestJetKvmWire::signalling()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(bool, readable);
    const jetkvm::Signal read = jetkvm::readSignal(text);
    QCOMPARE(int(read.kind), kind);
    QCOMPARE(read.reason, reason);
    QCOMPARE(read.readable, readable);
    if (kind == jetkvm::Signal::answer && readable)
        QCOMPARE(read.bytes, QByteArray("v=0"));
}

void TestJetKvmWire::theOfferIsItsSdpInBase64()
{
    const QByteArray message = jetkvm::offerMessage("v=0\r\n");
    const QByteArray inner = QByteArray("{\"sdp\":\"v=0\\r\\n\",\"type\":\"offer\"}").toBase64();
    QCOMPARE(message, "{\"data\":{\"sd\":\"" + inner + "\"},\"type\":\"offer\"}");
}

void TestJetKvmWire::takeOverIsToldApart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the event") << QByteArray("{\"jsonrpc\":\"2.0\",\"method\":\"otherSessionConnected\"}") << true;
    QTest::newRow("its name as a value") << QByteArray("{\"method\":\"usbState\",\"params\":\"otherSessionConnected\"}")
                                         << false;
    QTest::newRow("not JSON") << QByteArray("otherSessionConnected") << false;
}

void TestJetKvmWire::takeOverIsToldApart()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, taken);
    QCOMPARE(jetkvm::saysTakenOver(text), taken);
}

void TestJetKvmWire::rpcAnswers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("words");
    using R = jetkvm::RpcMessage;
    QTest::newRow("result") << QByteArray("{\"id\":1,\"result\":5}") << int(R::answer) << false << QString();
    QTest::newRow("error beside a result") << QByteArray("{\"id\":1,\"error\":null,\"result\":5}") << int(R::answer)
                                           << false << QString();
    QTest::newRow("method not found")
        << QByteArray("{\"id\":1,\"error\":{\"code\":-32601,\"message\":\"Method not found\"}}") << int(R::answer) << true
        << QStringLiteral("Method not found");
    QTest::newRow("data before message") << QByteArray("{\"id\":2,\"error\":{\"data\":\"no disk\",\"message\":\"x\"}}")
                                         << int(R::answer) << true << QStringLiteral("no disk");
    QTest::newRow("error true") << QByteArray("{\"id\":2,\"error\":true}") << int(R::answer) << true << QString();
    // What the device writes reaches a message on one line, without its format characters: a
    // direction override would turn the sentence around it.
    QTest::newRow("format characters") << QByteArray("{\"id\":2,\"error\":{\"data\":\"no\\u202e disk\\u200b!\\u2028x\"}}")
                                       << int(R::answer) << true << QStringLiteral("no disk ! x");
    for (const char* ignored : {"{\"id\":1.5,\"result\":1}", "{\"id\":0,\"result\":1}", "{\"id\":-3,\"result\":1}",
                                "{\"id\":1e16,\"result\":1}", "{\"id\":\"1\",\"result\":1}", "[]"})
        QTest::newRow(ignored) << QByteArray(ignored) << int(R::nothing) << false << QString();
    QTest::newRow("event") << QByteArray("{\"method\":\"usbState\",\"params\":\"configured\"}") << int(R::event) << false
                           << QString();
}

void TestJetKvmWire::rpcAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(bool, failed);
    QFETCH(QString, words);
    const jetkvm::RpcMessage read = jetkvm::readRpc(text);
    QCOMPARE(int(read.kind), kind);
    QCOMPARE(read.failed, failed);
    QCOMPARE(read.errorText, words);
    if (kind == jetkvm::RpcMessage::answer && !failed)
        QCOMPARE(read.result.number, 5.0);
}

void TestJetKvmWire::hidMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("version");
    QTest::addColumn<QList<int>>("keys");
    using H = jetkvm::HidMessage;
    QTest::newRow("handshake") << QByteArray("\x01\x01", 2) << int(H::handshake) << 1 << QList<int>();
    QTest::newRow("another version") << QByteArray("\x01\x02", 2) << int(H::handshake) << 2 << QList<int>();
    QTest::newRow("keys down") << QByteArray("\x33\x02\x04\x00\x05\x00\x00\x00\x09", 9) << int(H::keysDown) << 0
                               << QList<int>{4, 5};
    QTest::newRow("one byte") << QByteArray("\x01", 1) << int(H::nothing) << 0 << QList<int>();
    QTest::newRow("another type") << QByteArray("\x07\x01", 2) << int(H::nothing) << 0 << QList<int>();
}

void TestJetKvmWire::hidMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(int, version);
    QFETCH(QList<int>, keys);
    const jetkvm::HidMessage read = jetkvm::readHid(bytes);
    QCOMPARE(int(read.kind), kind);
    QCOMPARE(read.version, version);
    QCOMPARE(read.keys, keys);
}

void TestJetKvmWire::hidReportsAreClamped()
{
    QCOMPARE(jetkvm::hidAbsolute(-5, 40000, 1).toHex(), QByteArray("030000000000007fff01"));
    QCOMPARE(jetkvm::hidRelative(300, -300, 0).toHex(), QByteArray("067f8100"));
    QCOMPARE(jetkvm::hidKeyboard(2, {4, 5, 6, 7, 8, 9, 10}).toHex(), QByteArray("0202040506070809"));
    QCOMPARE(jetkvm::rpcRequest(1, QStringLiteral("getKeyboardLayout"), {}),
             QByteArray("{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"getKeyboardLayout\",\"params\":{}}"));
}

void TestJetKvmWire::tokensAndWaits()
{
    const QNetworkCookie one("authToken", "abc.DEF-1");
    QCOMPARE(jetkvm::tokenFrom({one}), std::optional<QByteArray>("abc.DEF-1"));
    QCOMPARE(jetkvm::tokenFrom({one, QNetworkCookie("authToken", "x")}), std::nullopt);
    QCOMPARE(jetkvm::tokenFrom({QNetworkCookie("authToken", "has space")}), std::nullopt);
    QCOMPARE(jetkvm::retryAfterMs(" 120 ", 3600000), 120000);
    QCOMPARE(jetkvm::retryAfterMs("1.5", 3600000), 1500);
    QCOMPARE(jetkvm::retryAfterMs("-1", 3600000), 0);
    QCOMPARE(jetkvm::retryAfterMs("nan", 3600000), 0);
    QCOMPARE(jetkvm::retryAfterMs("inf", 3600000), 3600000);
    QCOMPARE(jetkvm::retryAfterMs("99999", 3600000), 3600000);
    QCOMPARE(jetkvm::versionFrom("{\"type\":\"device-metadata\",\"data\":{\"deviceVersion\":\"0.4.8\\n\"}}"),
             std::optional<QString>(QStringLiteral("0.4.8")));
    QCOMPARE(jetkvm::versionFrom("{\"type\":\"device-metadata\",\"data\":{\"deviceVersion\":4.8}}"),
             std::optional<QString>(QStringLiteral("4.8")));
    QCOMPARE(jetkvm::versionFrom("{\"type\":\"device-metadata\",\"data\":{\"deviceVersion\":true}}"),
             std::optional<QString>(QString()));
    QCOMPARE(jetkvm::versionFrom("{\"type\":\"answer\"}"), std::nullopt);
    QVERIFY(jetkvm::isFresh("{\"isSetup\":false}"));
    QVERIFY(!jetkvm::isFresh("{\"isSetup\":true}"));
    QVERIFY(!jetkvm::isFresh("{\"isSetup\":0}"));
}

QTEST_GUILESS_MAIN(TestJetKvmWire)
#include "tst_jetkvm_wire.moc"
