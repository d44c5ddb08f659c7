#include "core/drivers/proxmox/proxmox_answer.h"
#include "support/heap_search.h"

#include "base/wipe.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtTest/QTest>

#include <string.h>

using namespace zorv::core::proxmox;

Q_DECLARE_METATYPE(zorv::core::proxmox::Trouble)

namespace {

const QString tokenId = QStringLiteral("wall@pve!zorv");
const QString secret = QStringLiteral("5f0c3a9e-1b2d-4c6e-8f7a-9b0c1d2e3f4a");
const QString hidden = QStringLiteral("its words held the API token, and are not shown");

Answer answer(int status, const QByteArray& body, const QByteArray& reason = {})
{
    return Answer{status, body, reason};
}

} // namespace

class TestProxmoxAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void data_data();
    void data();
    void refusals_data();
    void refusals();
    void tokenKeptOut_data();
    void tokenKeptOut();
    void messageFromReason();
    void aRefusalLeavesNoCopyOfTheSecret();
    void versionProbe_data();
    void versionProbe();
};

void TestProxmoxAnswer::data_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("data"); // as compact JSON of an array around it; empty: refused

    QTest::newRow("object") << QByteArray(R"({"data":{"version":"8.2.4"}})") << QByteArray(R"([{"version":"8.2.4"}])");
    QTest::newRow("null data") << QByteArray(R"({"data":null})") << QByteArray("[null]");
    QTest::newRow("array data") << QByteArray(R"({"data":[1,2],"success":1})") << QByteArray("[[1,2]]");
    QTest::newRow("not json") << QByteArray("<html>") << QByteArray();
    QTest::newRow("json array") << QByteArray(R"([{"data":1}])") << QByteArray();
    QTest::newRow("no data member") << QByteArray(R"({"errors":{}})") << QByteArray();
}

void TestProxmoxAnswer::data()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, data);

    const auto read = readAnswer(answer(200, body), QStringLiteral("list its guests"), tokenId, secret);
    if (data.isEmpty()) {
        QVERIFY(!read);
        QCOMPARE(read.error().codeText(), QStringLiteral("bad_response"));
        QCOMPARE(read.error().messageText(), QStringLiteral("Proxmox was asked to list its guests and answered with what is not its API's answer"));
        return;
    }
    QVERIFY(read);
    QCOMPARE(QJsonDocument(QJsonArray{read.value()}).toJson(QJsonDocument::Compact), data);
}

void TestProxmoxAnswer::refusals_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<Trouble>("trouble");

    const QByteArray noConf = R"({"data":null,"message":"Configuration file 'nodes/pve1/qemu-server/104.conf' does not exist\n"})";
    QTest::newRow("403 bare") << 403 << QByteArray() << QByteArray() << "bad_response"
                              << "Proxmox does not let the token list its guests: HTTP 403" << Trouble::refused;
    QTest::newRow("403 reason") << 403 << QByteArray() << QByteArray("Permission check failed (/vms/104, VM.PowerMgmt)")
                                << "bad_response"
                                << "Proxmox does not let the token list its guests: Permission check failed (/vms/104, VM.PowerMgmt)"
                                << Trouble::refused;
    QTest::newRow("401") << 401 << QByteArray() << QByteArray("authentication failure") << "bad_response"
                         << "Proxmox was asked to list its guests and answered HTTP 401: authentication failure" << Trouble::refused;
    QTest::newRow("500 no such guest") << 500 << noConf << QByteArray("ignored") << "bad_response"
                                       << "Proxmox has no such guest there: Configuration file "
                                          "'nodes/pve1/qemu-server/104.conf' does not exist"
                                       << Trouble::noSuchGuest;
    QTest::newRow("500 no such node") << 500 << QByteArray(R"({"message":"No such cluster node 'pve9'"})") << QByteArray()
                                      << "bad_response" << "Proxmox has no such guest there: No such cluster node 'pve9'"
                                      << Trouble::noSuchGuest;
    QTest::newRow("500 other") << 500 << QByteArray(R"j({"message":"VM is locked (backup)"})j") << QByteArray()
                               << "bad_response" << "Proxmox was asked to list its guests and answered HTTP 500: VM is locked (backup)"
                               << Trouble::failed;
    QTest::newRow("595") << 595 << QByteArray() << QByteArray("No route to host") << "unreachable"
                         << "Proxmox cannot reach the node the guest is on: No route to host" << Trouble::refused;
    QTest::newRow("596") << 596 << QByteArray() << QByteArray("Connection timed out") << "unreachable"
                         << "Proxmox cannot reach the node the guest is on: Connection timed out" << Trouble::mayBeDone;
    QTest::newRow("597") << 597 << QByteArray() << QByteArray() << "bad_response"
                         << "Proxmox was asked to list its guests and answered HTTP 597: HTTP 597" << Trouble::mayBeDone;
    QTest::newRow("503") << 503 << QByteArray(R"({"message":42})") << QByteArray() << "bad_response"
                         << "Proxmox was asked to list its guests and answered HTTP 503: 42" << Trouble::mayBeDone;
    QTest::newRow("501") << 501 << QByteArray() << QByteArray("Not Implemented") << "bad_response"
                         << "Proxmox was asked to list its guests and answered HTTP 501: Not Implemented" << Trouble::failed;
}

void TestProxmoxAnswer::refusals()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reason);
    QFETCH(QString, code);
    QFETCH(QString, sentence);
    QFETCH(Trouble, trouble);

    const Answer failed = answer(status, body, reason);
    const auto read = readAnswer(failed, QStringLiteral("list its guests"), tokenId, secret);
    QVERIFY(!read);
    QCOMPARE(read.error().codeText(), code);
    QCOMPARE(read.error().messageText(), sentence);
    QCOMPARE(troubleOf(failed), trouble);
}

void TestProxmoxAnswer::tokenKeptOut_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("whole value") << "bad header PVEAPIToken=" + tokenId + "=" + secret + " here"
                                 << "bad header (the token) here";
    QTest::newRow("secret in capitals") << "secret " + secret.toUpper() + " refused" << "secret (the token) refused";
    QTest::newRow("id alone") << "no token " + tokenId.toUpper() << "no token (the token)";
    QTest::newRow("eight digits of the secret") << "ref 5f0c3a9e" << hidden;
    QTest::newRow("secret without hyphens") << "ref " + QString(secret).remove(QLatin1Char('-')) << hidden;
    QTest::newRow("secret's digits split") << "x 1b2-d4c-6e8f" << hidden;
    QTest::newRow("id encoded twice") << "user wall%2540pve%2521zorv unknown" << hidden;
    QTest::newRow("id encoded once") << "user wall%40pve%21zorv unknown" << hidden;
    QTest::newRow("seven digits only") << "ref 5f0c3a9 failed" << "ref 5f0c3a9 failed";
    QTest::newRow("innocent") << "VM 104 not running" << "VM 104 not running";
    QTest::newRow("empty") << "" << "";
}

void TestProxmoxAnswer::tokenKeptOut()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withoutToken(message, tokenId, secret), shown);

    // The same words coming back from Proxmox never reach an error's sentence with the token.
    if (message.isEmpty())
        return;
    const QByteArray body = QJsonDocument(QJsonObject{{"message", message}}).toJson();
    const auto read = readAnswer(answer(500, body), QStringLiteral("start it"), tokenId, secret);
    QVERIFY(!read);
    const QString sentence = read.error().messageText();
    QVERIFY2(!sentence.contains(secret, Qt::CaseInsensitive), qPrintable(sentence));
    QVERIFY2(!sentence.contains(tokenId, Qt::CaseInsensitive), qPrintable(sentence));
    QVERIFY2(!sentence.contains(QStringLiteral("5f0c3a9e")), qPrintable(sentence));
}

void TestProxmoxAnswer::messageFromReason()
{
    // Bytes above ASCII are dropped from the reason phrase; a JSON message wins over it.
    QCOMPARE(answerMessage(answer(500, "not json", "Fehler \xc3\xa4 beim\tStart")), QStringLiteral("Fehler beim Start"));
    QCOMPARE(answerMessage(answer(500, R"({"message":"from body"})", "from reason")), QStringLiteral("from body"));
    QCOMPARE(answerMessage(answer(500, R"({"message":"a\u2028b"})", {})), QStringLiteral("a b"));
    const QString longWords(1500, QLatin1Char('w'));
    QCOMPARE(answerMessage(answer(500, {}, longWords.toLatin1())).size(), 1000);
    QCOMPARE(failureText(answer(500, {}, longWords.toLatin1()), tokenId, secret).size(), 160);
    QCOMPARE(failureText(answer(502, {}, {}), tokenId, secret), QStringLiteral("HTTP 502"));
}

// A refusal's words are searched for every form of the secret: none of those forms, nor its
// digits, is left in memory once the sentence is made.
void TestProxmoxAnswer::aRefusalLeavesNoCopyOfTheSecret()
{
    // A secret of the token's shape (a UUID) of its own, made where no copy is left of it.
    HeapSearch search;
    char made[36];
    char madeDigits[32];
    for (int i = 0, digit = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            made[i] = '-';
            continue;
        }
        made[i] = "0123456789abcdef"[QRandomGenerator::global()->bounded(16)];
        madeDigits[digit++] = made[i];
    }
    const HeapSearch::Canary whole = search.addKnown(QByteArrayView(made, 36));
    const HeapSearch::Canary digits = search.addKnown(QByteArrayView(madeDigits, 32));
    explicit_bzero(made, sizeof made);
    explicit_bzero(madeDigits, sizeof madeDigits);
    QString own = search.textOf(whole);
    const auto read = readAnswer(answer(403, R"x({"message":"Permission check failed (/vms/101, VM.Console)"})x"),
                                 QStringLiteral("open the console"), tokenId, own);
    zorv::base::wipe(own);
    QVERIFY(!read);
    QVERIFY(read.error().messageText().contains(u"Permission check failed"));
    for (const HeapSearch::Found& found : search.find({whole.utf16, whole.utf8, digits.utf16})) {
        QVERIFY2(found.ok(), qPrintable(found.trouble));
        QCOMPARE(found.places.size(), 0);
    }
}

void TestProxmoxAnswer::versionProbe_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("asksSignIn");
    QTest::addColumn<QString>("refusal"); // empty: it is Proxmox VE

    const QString lead = QStringLiteral("What answers at that address does not say it is Proxmox VE (");
    const QString tail = QStringLiteral("): the token was not sent to it. Check the address and its port (8006 unless another was set).");
    QTest::newRow("401 plain") << 401 << QByteArray() << false << "";
    QTest::newRow("200 version") << 200 << QByteArray(R"({"data":{"version":"8.2.4","release":"8.2"}})") << false << "";
    QTest::newRow("401 asking for a sign-in") << 401 << QByteArray() << true
                                              << lead + "HTTP 401, asking for a sign-in of its own" + tail;
    QTest::newRow("404") << 404 << QByteArray() << false << lead + "HTTP 404" + tail;
    QTest::newRow("200 version as a number") << 200 << QByteArray(R"({"data":{"version":8}})") << false
                                             << lead + "HTTP 200" + tail;
    QTest::newRow("200 web page") << 200 << QByteArray("<html></html>") << false << lead + "HTTP 200" + tail;
}

void TestProxmoxAnswer::versionProbe()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, asksSignIn);
    QFETCH(QString, refusal);

    QCOMPARE(saysItIsProxmox(answer(status, body), asksSignIn), refusal.isEmpty());
    if (refusal.isEmpty())
        return;
    const auto error = notProxmoxError(status, asksSignIn);
    QCOMPARE(error.codeText(), QStringLiteral("bad_response"));
    QCOMPARE(error.messageText(), refusal);
}

QTEST_GUILESS_MAIN(TestProxmoxAnswer)
#include "tst_proxmox_answer.moc"
