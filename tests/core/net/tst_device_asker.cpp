// test-links: openssl
#include "core/net/device_asker.h"
#include "base/wipe.h"
#include "support/one_answer.h"
#include "support/renegotiating_server.h"
#include "support/pin_rows.h"
#include "support/test_peer.h"
#include "support/heap_search.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>

#include <algorithm>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::DeviceAsker;
using namespace zorv::test;

namespace {

using Ask = DeviceAsker::Ask;
using Reply = DeviceAsker::Reply;

// Generous: only a fault waits this long.
constexpr int longEnough = 60000;

// Askers that race two requests each at a device showing the wrong certificate: enough for
// a kept connection to be reused many times over.
constexpr int racingAskers = 150;

DeviceAsker::Paces roomyPaces()
{
    return {10000, 20000, 10000};
}

// Sends and waits for the one answer.
Result<Reply> askOf(DeviceAsker& asker, const Ask& ask, const QByteArray& credential = {})
{
    return oneAnswer<Reply>([&](auto answer) { asker.send(ask, credential, std::move(answer)); }, longEnough);
}



// The request as the peer's /echo saw it.
struct Echo {
    QByteArray method;
    QString target;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-cased names
    QList<QByteArray> names;               // as sent
    int port = 0;                          // the connection's, on the program's side
    bool resumed = false;                  // the connection resumed an earlier TLS session
};

// Sends every ask at once and waits for all the answers, in the order asked.
QList<Result<Reply>> answersTo(DeviceAsker& asker, const QList<Ask>& asks, const QByteArray& credential)
{
    auto told = std::make_shared<QList<std::optional<Result<Reply>>>>(asks.size());
    for (qsizetype i = 0; i < asks.size(); ++i)
        asker.send(asks.at(i), credential, [told, i](Result<Reply> reply) { (*told)[i].emplace(std::move(reply)); });
    (void)QTest::qWaitFor([&] { return std::all_of(told->cbegin(), told->cend(), [](const auto& one) { return one.has_value(); }); },
                          longEnough);
    QList<Result<Reply>> answers;
    for (const auto& one : *told)
        answers << one.value_or(Error("none", "no answer came"));
    return answers;
}

// What a PiKVM's card asks at once: its snapshot and its five looks; and, where `press` is
// set, a press of the power board among them. Each of the peer's path `at`, tagged.
QList<Ask> whatACardAsks(int round, bool press, const QString& at = QStringLiteral("/echo"))
{
    QList<Ask> asks;
    for (const char* look : {"snapshot", "streamer", "info", "hid", "atx", "switch"}) {
        Ask ask;
        ask.path = QStringLiteral("%1/%2/%3").arg(at, QLatin1String(look)).arg(round);
        ask.limit = 1 << 16;
        asks << ask;
    }
    if (press) {
        Ask ask;
        ask.verb = "POST";
        ask.path = QStringLiteral("%1/atx/click/%2").arg(at).arg(round);
        ask.body = "button=power";
        ask.type = "application/x-www-form-urlencoded";
        ask.limit = 1 << 16;
        asks.insert(3, ask);
    }
    return asks;
}

Echo echoOf(const Result<Reply>& result)
{
    Echo echo;
    if (!result.ok())
        return echo;
    const QJsonObject object = QJsonDocument::fromJson(result->body).object();
    echo.port = object.value(u"port").toInt();
    echo.resumed = object.value(u"resumed").toBool();
    echo.method = object.value(u"method").toString().toLatin1();
    echo.target = object.value(u"target").toString();
    echo.body = object.value(u"body").toString().toLatin1();
    for (const QJsonValue& pair : object.value(u"headers").toArray()) {
        const QByteArray name = pair.toArray().at(0).toString().toLatin1();
        echo.names << name;
        echo.headers.insert(name.toLower(), pair.toArray().at(1).toString().toLatin1());
    }
    return echo;
}

} // namespace

class DeviceAskerTest : public QObject {
    Q_OBJECT

    TestPeer plain;
    TestPeer self;   // HTTPS, self-signed
    TestPeer silent; // takes connections and never speaks

    DeviceAsker::Where plainWhere() const { return {plain.url(QStringLiteral("http")), false, {}}; }
    DeviceAsker::Where selfWhere(bool pinned, const QByteArray& pin) const
    {
        return {self.url(QStringLiteral("https")), pinned, pin};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!certificateFolder().isEmpty(), "the openssl command made no certificates");
        trustTestRoot();
        QVERIFY2(startHttpsPeer(plain, {}), qPrintable(plain.trouble()));
        QVERIFY2(startHttpsPeer(self, QStringLiteral("self")), qPrintable(self.trouble()));
        QVERIFY2(silent.start(QStringLiteral("https_peer.py"), {QStringLiteral("--silent")}),
                 qPrintable(silent.trouble()));
    }

    void theRequestIsSentAsAsked_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("sentType"); // empty: no Content-Type
        QTest::newRow("GET") << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("POST json") << QByteArray("POST") << QByteArray("{\"a\":1}")
                                   << QByteArray("application/json") << QByteArray("application/json");
        QTest::newRow("POST empty") << QByteArray("POST") << QByteArray() << QByteArray()
                                    << QByteArray("application/octet-stream");
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("put") << QByteArray()
                             << QByteArray("application/octet-stream");
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("patch")
                               << QByteArray("text/plain") << QByteArray("text/plain");
    }
    void theRequestIsSentAsAsked()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, sentType);
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray("auth_token"));
        Ask ask;
        ask.verb = verb;
        ask.path = QStringLiteral("/echo");
        ask.query.addQueryItem(QStringLiteral("x"), QStringLiteral("1 2"));
        ask.body = body;
        ask.type = type;
        ask.limit = 1 << 20;
        ask.headers = {{"if-match", "\"etag-1\""}, {"ACCEPT", "application/json"}};
        const Result<Reply> result = askOf(asker, ask);
        QCOMPARE(outcome(result), QStringLiteral("status 200"));
        const Echo echo = echoOf(result);
        QCOMPARE(echo.method, verb);
        QCOMPARE(echo.target, QStringLiteral("/echo?x=1%202"));
        QCOMPARE(echo.body, body);
        QCOMPARE(echo.headers.value("content-type"), sentType);
        QCOMPARE(echo.headers.value("content-length"), verb == "GET" ? QByteArray() : QByteArray::number(body.size()));
        QVERIFY(!echo.headers.contains("transfer-encoding"));
        QCOMPARE(echo.headers.value("accept-encoding"), QByteArray("identity"));
        QCOMPARE(echo.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(echo.headers.value("if-match"), QByteArray("\"etag-1\""));
        QVERIFY(echo.names.contains("If-Match"));
        QVERIFY(!echo.headers.contains("cookie")); // no credential, no cookie jar
    }

    // A body (a sign-in's password) and a credential in a header stay the caller's alone once
    // the request is on its way: the request holds copies of its own, and the caller's wipe
    // reaches its own.
    void theCallersSecretsStayItsOwn()
    {
        DeviceAsker asker(plainWhere(), roomyPaces(), DeviceAsker::Way{DeviceAsker::Way::Header, "Authorization"});
        Ask ask;
        ask.verb = "POST";
        ask.path = QStringLiteral("/echo");
        ask.body = QByteArray("{\"password\":\"a secret\"}");
        ask.type = "application/json";
        ask.limit = 1 << 20;
        QByteArray credential("Token a-session-token");
        std::optional<Result<Reply>> got;
        asker.send(ask, credential, [&got](Result<Reply> answer) { got.emplace(std::move(answer)); });
        QVERIFY(ask.body.isDetached());
        QVERIFY(credential.isDetached());
        zorv::base::wipe(ask.body);
        zorv::base::wipe(credential);
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 20000));
        QCOMPARE(outcome(*got), QStringLiteral("status 200"));
        const Echo echo = echoOf(*got);
        QCOMPARE(echo.body, QByteArray("{\"password\":\"a secret\"}"));
        QCOMPARE(echo.headers.value("authorization"), QByteArray("Token a-session-token"));
    }

    void theCredentialTravelsItsWay_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("credential");
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("header"); // value of the header `name`
        QTest::newRow("cookie") << int(DeviceAsker::Way::Cookie) << QByteArray("auth_token")
                                << QByteArray("s3cr3t") << QByteArray("auth_token=s3cr3t") << QByteArray();
        QTest::newRow("header") << int(DeviceAsker::Way::Header) << QByteArray("X-Auth-Token")
                                << QByteArray("tok en") << QByteArray() << QByteArray("tok en");
        QTest::newRow("cookie and header")
            << int(DeviceAsker::Way::CookieAndHeader) << QByteArray("X-CSRFTOKEN")
            << QByteArray("QSESSIONID=abc\ncsrf-1") << QByteArray("QSESSIONID=abc") << QByteArray("csrf-1");
    }
    void theCredentialTravelsItsWay()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, credential);
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, header);
        DeviceAsker asker(plainWhere(), roomyPaces(), DeviceAsker::Way{kind, name});
        Ask ask;
        ask.path = QStringLiteral("/echo");
        ask.limit = 1 << 20;
        const Echo echo = echoOf(askOf(asker, ask, credential));
        QCOMPARE(echo.headers.value("cookie"), cookie);
        if (kind != DeviceAsker::Way::Cookie)
            QCOMPARE(echo.headers.value(name.toLower()), header);
    }

    void unfitRequestsAreRefusedUnsent_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("credential");
        const int cookie = DeviceAsker::Way::Cookie;
        const int both = DeviceAsker::Way::CookieAndHeader;
        QTest::newRow("lower-case verb") << QByteArray("get") << QByteArray() << QByteArray() << cookie << QByteArray();
        QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray() << QByteArray() << cookie << QByteArray();
        QTest::newRow("other header") << QByteArray("GET") << QByteArray("X-Other") << QByteArray("1") << cookie << QByteArray();
        QTest::newRow("line feed in value") << QByteArray("GET") << QByteArray("Accept") << QByteArray("a\nb") << cookie << QByteArray();
        QTest::newRow("byte above 126") << QByteArray("GET") << QByteArray("Accept") << QByteArray("caf\xc3\xa9") << cookie << QByteArray();
        QTest::newRow("both ways, no line feed") << QByteArray("GET") << QByteArray() << QByteArray() << both << QByteArray("a=b");
        QTest::newRow("both ways, no cookie") << QByteArray("GET") << QByteArray() << QByteArray() << both << QByteArray("\ntoken");
        QTest::newRow("both ways, no header") << QByteArray("GET") << QByteArray() << QByteArray() << both << QByteArray("a=b\n");
        QTest::newRow("both ways, tab") << QByteArray("GET") << QByteArray() << QByteArray() << both << QByteArray("a=b\nto\tken");
        const int header = DeviceAsker::Way::Header;
        QTest::newRow("cookie way, CR LF") << QByteArray("GET") << QByteArray() << QByteArray() << cookie << QByteArray("abc\r\nX-Injected: 1");
        QTest::newRow("cookie way, line feed") << QByteArray("GET") << QByteArray() << QByteArray() << cookie << QByteArray("abc\nX-Injected: 1");
        QTest::newRow("header way, CR LF") << QByteArray("GET") << QByteArray() << QByteArray() << header << QByteArray("abc\r\nX-Injected: 1");
        QTest::newRow("header way, carriage return") << QByteArray("GET") << QByteArray() << QByteArray() << header << QByteArray("abc\rX-Injected: 1");
        QTest::newRow("header way, byte above 126") << QByteArray("GET") << QByteArray() << QByteArray() << header << QByteArray("caf\xc3\xa9");
    }
    void unfitRequestsAreRefusedUnsent()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QFETCH(int, kind);
        QFETCH(QByteArray, credential);
        DeviceAsker asker(plainWhere(), roomyPaces(), DeviceAsker::Way{kind, "X-CSRFTOKEN"});
        Ask ask;
        ask.verb = verb;
        ask.path = QStringLiteral("/echo/unfit");
        if (!headerName.isEmpty())
            ask.headers = {{headerName, headerValue}};
        QCOMPARE(outcome(askOf(asker, ask, credential)), failure(DeviceAsker::invalidError()));
        QVERIFY(!seenBy(plain).contains(QStringLiteral("GET /echo/unfit")));
    }

    void aPinOfTheWrongLengthIsRefusedUnsent()
    {
        DeviceAsker asker(selfWhere(true, pinOf(QStringLiteral("self")).left(31)), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = QStringLiteral("/echo/short-pin");
        QCOMPARE(outcome(askOf(asker, ask)), failure(DeviceAsker::certUnreadableError()));
        QVERIFY(!seenBy(self, QStringLiteral("https")).contains(QStringLiteral("GET /echo/short-pin")));
    }

    void redirectsAreAnsweredNotFollowed()
    {
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = QStringLiteral("/redirect");
        const int echoes = seenBy(plain).count(QStringLiteral("GET /echo"));
        QCOMPARE(outcome(askOf(asker, ask)), QStringLiteral("status 302"));
        QCOMPARE(seenBy(plain).count(QStringLiteral("GET /echo")), echoes);
    }

    void theReplyCarriesWhatWasAnswered()
    {
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = QStringLiteral("/headers");
        ask.limit = 1000;
        ask.wantLowered = {"X-Mixed", "X-Absent"};
        ask.wantAsSent = {"x-mixed"};
        const Result<Reply> result = askOf(asker, ask);
        QCOMPARE(outcome(result), QStringLiteral("status 200"));
        QCOMPARE(result->body, QByteArray("<p>hi</p>"));
        QCOMPARE(result->type, QByteArray("text/html"));
        QCOMPARE(result->lowered.value("x-mixed"), QByteArray("mixed value"));
        QVERIFY(result->lowered.contains("x-absent"));
        QCOMPARE(result->asSent.value("x-mixed"), QByteArray("MiXed Value"));
        QCOMPARE(result->reason, QByteArray("Fine Here"));
        QVERIFY(result->closes);
        QCOMPARE(result->cookies.size(), 2);
        QCOMPARE(result->cookies.at(0).name(), QByteArray("session"));
        QCOMPARE(result->cookies.at(1).value(), QByteArray("dark"));

        ask.path = QStringLiteral("/status/503");
        const Result<Reply> error = askOf(asker, ask);
        QCOMPARE(outcome(error), QStringLiteral("status 503"));
        QCOMPARE(error->body, QByteArray("status 503"));
        QCOMPARE(error->reason, QByteArray("Reason 503"));
        QVERIFY(!error->closes);
    }

    void answersAreBounded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("unbounded");
        QTest::addColumn<QString>("expected");
        const QString tooMuch = QStringLiteral("dropped: The device sent far more data than this program accepts");
        QTest::newRow("exactly the limit") << "/size/10" << qint64(10) << false << "status 200";
        QTest::newRow("one byte over") << "/size/10" << qint64(9) << false << tooMuch;
        QTest::newRow("limit 0, empty answer") << "/size/0" << qint64(0) << false << "status 200";
        QTest::newRow("limit 0, one byte") << "/size/1" << qint64(0) << false << tooMuch;
        QTest::newRow("no length, far over") << "/stream/200000" << qint64(1000) << false << tooMuch;
        QTest::newRow("no length, under") << "/stream/1000" << qint64(1000) << false << "status 200";
        QTest::newRow("unbounded") << "/stream/200000" << qint64(0) << true << "status 200";
        QTest::newRow("packed") << "/packed" << qint64(1000) << false
                                << "dropped: The device packed its answer in a way this program does not unpack";
    }
    void answersAreBounded()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(bool, unbounded);
        QFETCH(QString, expected);
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = path;
        ask.limit = limit;
        ask.unbounded = unbounded;
        const Result<Reply> result = askOf(asker, ask);
        QCOMPARE(outcome(result), expected);
        if (result.ok())
            QCOMPARE(result->body.size(), path.section(u'/', -1).toInt());
    }

    // A device that never ends its answer, chunked or without a length, is let go at the
    // answer's limit whichever verb asked: a sign-in's POST as much as a look's GET.
    void endlessAnswersStopAtTheLimit_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        for (const char* verb : {"GET", "POST", "PATCH"}) {
            QTest::addRow("%s, chunked", verb) << QByteArray(verb) << QStringLiteral("/endless");
            QTest::addRow("%s, no length", verb) << QByteArray(verb) << QStringLiteral("/endless-plain");
        }
    }
    void endlessAnswersStopAtTheLimit()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        constexpr qint64 limit = 2097152;
        const qint64 before = endlessSentBy(plain);
        QVERIFY(before >= 0);
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
        Ask ask;
        ask.verb = verb;
        ask.path = path;
        ask.limit = limit;
        if (verb != "GET") {
            ask.body = QByteArrayLiteral("{\"password\":\"x\"}");
            ask.type = QByteArrayLiteral("application/json");
            ask.patient = true;
        }
        const Result<Reply> result = askOf(asker, ask);
        QCOMPARE(outcome(result), QStringLiteral("dropped: The device sent far more data than this program accepts"));
        // What the device could write before it was let go: the limit, what the sockets hold and
        // what the network stack's own thread read ahead before it began on the answer (a request
        // with a body waits for this thread to hand over its last bytes first: on a loaded machine
        // and this line, hundreds of megabytes). A reader that stops taking before its count runs
        // out would hold the line open until its clocks give up, the device writing all the while
        // (gigabytes on this line).
        const qint64 sent = endlessSentBy(plain) - before;
        QVERIFY2(sent < limit + (qint64(1) << 30), qPrintable(QString::number(sent)));
    }

    void uploadsComeFromTheDevice_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PUT") << QByteArray("PUT");
    }
    void uploadsComeFromTheDevice()
    {
        QFETCH(QByteArray, verb);
        QBuffer image;
        image.setData(QByteArray("skipped|image bytes"));
        QVERIFY(image.open(QIODevice::ReadOnly));
        image.seek(8);
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
        Ask ask;
        ask.verb = verb;
        ask.path = QStringLiteral("/echo");
        ask.device = &image;
        ask.limit = 1 << 20;
        const Echo echo = echoOf(askOf(asker, ask));
        QCOMPARE(echo.body, QByteArray("image bytes"));
        QCOMPARE(echo.headers.value("content-length"), QByteArray("11"));
    }

    // The early clock gives up a request that did not go out within the reach pace; the
    // give-up clock ends any request; a time-out before going out reads "unreachable".
    void clocksGiveUp_data()
    {
        QTest::addColumn<bool>("towardsSilence"); // else the plain peer
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("patient");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QByteArray>("gaveUp");
        QTest::addColumn<QString>("expected");
        const QString unreachable = failure(DeviceAsker::unreachableError());
        const QString timeout = failure(DeviceAsker::timeoutError());
        QTest::newRow("GET not out") << true << QByteArray("GET") << QByteArray() << "/" << false << 0
                                     << QByteArray("unreachable") << unreachable;
        QTest::newRow("POST not out") << true << QByteArray("POST") << QByteArray("x") << "/" << false << 0
                                      << QByteArray("unreachable") << unreachable;
        QTest::newRow("patient GET") << true << QByteArray("GET") << QByteArray() << "/" << true << 0
                                     << QByteArray("timeout") << unreachable;
        // A DELETE cannot tell that it went out, so it never claims it did not.
        QTest::newRow("DELETE") << true << QByteArray("DELETE") << QByteArray() << "/" << false << 0
                                << QByteArray("timeout") << timeout;
        QTest::newRow("PUT") << true << QByteArray("PUT") << QByteArray("x") << "/" << false << 0
                             << QByteArray("timeout") << unreachable;
        QTest::newRow("PATCH") << true << QByteArray("PATCH") << QByteArray("x") << "/" << false << 0
                               << QByteArray("timeout") << unreachable;
        QTest::newRow("empty POST never says") << true << QByteArray("POST") << QByteArray() << "/"
                                               << false << 0 << QByteArray("timeout") << timeout;
        QTest::newRow("held answer") << false << QByteArray("GET") << QByteArray() << "/hold" << false
                                     << 0 << QByteArray("timeout") << timeout;
        QTest::newRow("held POST") << false << QByteArray("POST") << QByteArray("x") << "/hold" << false
                                   << 0 << QByteArray("timeout") << timeout;
        QTest::newRow("held body") << false << QByteArray("GET") << QByteArray() << "/hold-body" << false
                                   << 0 << QByteArray("timeout") << timeout;
        QTest::newRow("transfer time-out") << false << QByteArray("GET") << QByteArray() << "/hold" << false
                                           << 1200 << QByteArray("timeout") << timeout;
    }
    void clocksGiveUp()
    {
        QFETCH(bool, towardsSilence);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(bool, patient);
        QFETCH(int, timeout);
        QFETCH(QByteArray, gaveUp);
        QFETCH(QString, expected);
        // Towards the silent peer nothing goes out however busy the machine is, so only the
        // order of the clocks counts there: the early clock at 100 ms, the give-up clock at
        // 250 ms. Towards the plain peer the request has to go out before the early clock, at
        // 1 s (room for a busy machine to connect a local peer), and the give-up clock comes
        // after it, at 1.3 s. The transfer time-out is long unless the row gives one (then
        // the give-up clock is far off); it too comes after the early clock.
        const DeviceAsker::Paces paces{towardsSilence ? 100 : 1000, 30000, 600};
        const QUrl address = towardsSilence ? silent.url(QStringLiteral("https")) : plain.url(QStringLiteral("http"));
        DeviceAsker asker({address, false, {}}, paces, QByteArray());
        Ask ask;
        ask.verb = verb;
        ask.body = body;
        ask.path = path;
        ask.patient = patient;
        ask.limit = 100;
        ask.timeout = timeout;
        ask.total = timeout > 0 ? 30000 : towardsSilence ? 250 : 1300;
        QByteArray markSeen;
        ask.onReply = [&markSeen](QNetworkReply* reply) {
            QObject::connect(reply, &QNetworkReply::finished, reply,
                             [&markSeen, reply] { markSeen = reply->property("gaveUp").toByteArray(); });
        };
        QCOMPARE(outcome(askOf(asker, ask)), expected);
        QCOMPARE(markSeen, gaveUp);
    }

    void aWriteIsNeverSentTwice_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("POST") << QByteArray("POST") << QByteArray("power=on");
        QTest::newRow("empty POST") << QByteArray("POST") << QByteArray();
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("x");
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("x");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    }
    // A device that hangs up on a kept-alive connection without answering gets the request
    // once: the network stack would otherwise send it again over a new connection.
    void aWriteIsNeverSentTwice()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = QStringLiteral("/size/0");
        QCOMPARE(outcome(askOf(asker, ask)), QStringLiteral("status 200")); // the connection to reuse
        ask.verb = verb;
        ask.body = body;
        const QString path = QStringLiteral("/close/") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        ask.path = path;
        QCOMPARE(outcome(askOf(asker, ask)), failure(DeviceAsker::droppedError()));
        QCOMPARE(seenBy(plain).count(QString::fromLatin1(verb) + u' ' + path), 1);
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hung up after the request") << "http" << "/close/fresh" << failure(DeviceAsker::droppedError());
        QTest::newRow("TLS to a plain server") << "https" << "/" << failure(DeviceAsker::unreachableError());
    }
    void transportFailures()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        DeviceAsker asker({plain.url(scheme), false, {}}, roomyPaces(), QByteArray());
        Ask ask;
        ask.path = path;
        QCOMPARE(outcome(askOf(asker, ask)), expected);
    }

    void aClosedPortIsUnreachable()
    {
        TestPeer gone;
        QVERIFY(startHttpsPeer(gone, {}));
        const QUrl address = gone.url(QStringLiteral("http"));
        gone.stop();
        DeviceAsker asker({address, false, {}}, roomyPaces(), QByteArray());
        QCOMPARE(outcome(askOf(asker, Ask())), failure(DeviceAsker::unreachableError()));
    }

    void pinsDecideWhoIsLetIn_data() { addPinRows(); }
    void pinsDecideWhoIsLetIn()
    {
        QFETCH(QString, served);
        QFETCH(bool, pinned);
        QFETCH(QString, pinnedTo);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        TestPeer peer;
        QVERIFY2(startHttpsPeer(peer, served), qPrintable(peer.trouble()));
        DeviceAsker asker({peer.url(QStringLiteral("https")), pinned, pinnedTo.isEmpty() ? QByteArray() : pinOf(pinnedTo)},
                          roomyPaces(), QByteArray());
        QSignalSpy shown(&asker, &DeviceAsker::showedItsCertificate);
        Ask ask;
        ask.path = QStringLiteral("/size/3");
        ask.limit = 3;
        QCOMPARE(outcome(askOf(asker, ask)), expected);
        QCOMPARE(asker.refusedDigest(), refused ? pinOf(served) : QByteArray());
        QCOMPARE(shown.size(), pinned && !refused ? 1 : 0);
        if (refused)
            QCOMPARE(heardBy(peer), u"nothing"_qs);
    }

    // The certificate a connection was let in with holds for the whole connection: a server
    // that renegotiates to another certificate the system trusts, for another host, hears
    // nothing more under it, neither the session cookie nor anything else.
    void aRenegotiationToAnotherCertificateIsRefused_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::newRow("pinned") << true;
        QTest::newRow("verified") << false;
    }
    void aRenegotiationToAnotherCertificateIsRefused()
    {
        QFETCH(bool, pinned);
        RenegotiatingServer server(certificatePath(u"by-root.pem"_qs), certificatePath(u"by-root.key"_qs),
                                   certificatePath(u"wrong-host.pem"_qs), certificatePath(u"wrong-host.key"_qs));
        QVERIFY(server.port() > 0);
        QUrl address(QStringLiteral("https://127.0.0.1"));
        address.setPort(server.port());
        {
            DeviceAsker asker({address, pinned, pinned ? pinOf(u"by-root"_qs) : QByteArray()}, roomyPaces(),
                              QByteArray("auth_token"));
            for (int i = 0; i < 6; ++i) {
                Ask ask;
                ask.path = QStringLiteral("/ask/%1").arg(i);
                ask.limit = 100;
                (void)askOf(asker, ask, "cookie-value");
            }
        }
        const QStringList heard = server.heard();
        QVERIFY2(heard.value(0) == u"first: GET /ask/0 HTTP/1.1"_qs, qPrintable(heard.join(u" | ")));
        for (const QString& line : heard)
            QVERIFY2(!line.startsWith(u"later:"), qPrintable(heard.join(u" | ")));
        QVERIFY2(heard.contains(u"refused"_qs), qPrintable(heard.join(u" | ")));
    }

    // No byte of a request goes out on a connection before its certificate was held to the
    // pin: a device that shows another certificate, one that the system trusts, hears nothing
    // of askers that race a question with their session cookie and a sign-in with a password
    // each, one asker after another, over the connections that the thread's managers keep.
    // Every answer tells of the certificate, the one that waited for a refused connection too.
    void aWrongCertificateHearsNothing_data() { addTlsRows(); }
    void aWrongCertificateHearsNothing()
    {
        QFETCH(QString, tls);
        TestPeer peer;
        QVERIFY2(startWronglyCertifiedPeer(peer, tls), qPrintable(peer.trouble()));
        const DeviceAsker::Where where{peer.url(u"https"_qs), true, pinOf(u"self"_qs)};
        Ask question;
        question.path = u"/echo/session"_qs;
        question.limit = 1 << 16;
        Ask signIn;
        signIn.verb = "POST";
        signIn.path = u"/echo/login"_qs;
        signIn.type = "application/json";
        signIn.body = R"({"user":"admin","passwd":"not to be heard"})";
        signIn.limit = 1 << 16;
        QStringList answers;
        for (int round = 0; round < racingAskers; ++round) {
            DeviceAsker asker(where, roomyPaces(), QByteArray("auth_token"));
            // The wait wakes on each answer: polling for them would sleep through every step
            // of the handshake.
            AnswerWait wait;
            int answered = 0;
            const auto take = [&](Result<Reply> result) {
                answers << outcome(result);
                ++answered;
                wait.wake();
            };
            asker.send(question, "session-of-the-user", take);
            asker.send(signIn, {}, take);
            (void)wait.until([&] { return answered == 2; }, longEnough);
            QCOMPARE(answered, 2);
            QCOMPARE(asker.refusedDigest(), pinOf(u"by-root"_qs));
        }
        QCOMPARE(heardBy(peer), u"nothing"_qs);
        const QString refused = failure(DeviceAsker::certMismatchError());
        QCOMPARE(answers.count(refused), 2 * racingAskers);
    }

    void theCertificateIsShownOncePerAsker()
    {
        const QByteArray pin = pinOf(QStringLiteral("self"));
        DeviceAsker asker(selfWhere(true, pin), roomyPaces(), QByteArray());
        QSignalSpy shown(&asker, &DeviceAsker::showedItsCertificate);
        int connections = 0;
        Ask ask;
        ask.path = QStringLiteral("/headers"); // the peer ends the connection after it
        ask.limit = 1000;
        ask.onReply = [&connections](QNetworkReply* reply) {
            QObject::connect(reply, &QNetworkReply::encrypted, reply, [&connections] { ++connections; });
        };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(outcome(askOf(asker, ask)), QStringLiteral("status 200"));
        QCOMPARE(connections, 3);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(QCryptographicHash::hash(shown.at(0).at(0).toByteArray(), QCryptographicHash::Sha256), pin);
    }

    // A pinned device that closes the connection right after each answer, asked several things
    // at once: an answer whose connection was gone before its certificate was told is still
    // its own device's, not one of another certificate.
    void answersOfAPinnedDeviceThatClosesAreLetIn()
    {
        DeviceAsker asker(selfWhere(true, pinOf(QStringLiteral("self"))), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = QStringLiteral("/headers"); // the peer ends the connection after it
        ask.limit = 1000;
        QStringList outcomes;
        for (int round = 0; round < 30; ++round) {
            int answered = 0;
            for (int i = 0; i < 8; ++i)
                asker.send(ask, QByteArray(), [&](Result<Reply> result) { outcomes << outcome(result); ++answered; });
            QVERIFY(QTest::qWaitFor([&] { return answered == 8; }, longEnough));
        }
        QCOMPARE(outcomes.count(QStringLiteral("status 200")), outcomes.size());
    }

    void sameLineOnlyRidesAnExistingConnection()
    {
        DeviceAsker asker(selfWhere(true, pinOf(QStringLiteral("self"))), roomyPaces(), QByteArray());
        Ask ask;
        ask.path = QStringLiteral("/size/0/same-first");
        ask.sameLine = true;
        QCOMPARE(outcome(askOf(asker, ask)),
                 QStringLiteral("line_made_anew: The device closed the connection this was to go on, so it was not sent"));
        QVERIFY(!seenBy(self, QStringLiteral("https")).join(u' ').contains(QStringLiteral("same-first")));

        ask.sameLine = false;
        ask.path = QStringLiteral("/size/0");
        QCOMPARE(outcome(askOf(asker, ask)), QStringLiteral("status 200"));
        ask.sameLine = true;
        ask.path = QStringLiteral("/size/0/same-then");
        QCOMPARE(outcome(askOf(asker, ask)), QStringLiteral("status 200"));

        DeviceAsker plainAsker(plainWhere(), roomyPaces(), QByteArray());
        QCOMPARE(outcome(askOf(plainAsker, ask)), QStringLiteral("status 200"));
    }

    // Askers of one device share kept connections under one trust only: while the first
    // asker's connection stays open, an asker with another pin and one that goes by the
    // system's word are refused, and the first goes on over its kept connection.
    void anotherTrustNeverRidesAKeptConnection()
    {
        const QByteArray pin = pinOf(QStringLiteral("self"));
        DeviceAsker first(selfWhere(true, pin), roomyPaces(), QByteArray());
        int made = 0;
        Ask ask;
        ask.path = QStringLiteral("/size/3");
        ask.limit = 3;
        ask.onReply = [&made](QNetworkReply* reply) {
            QObject::connect(reply, &QNetworkReply::encrypted, reply, [&made] { ++made; });
        };
        QCOMPARE(outcome(askOf(first, ask)), QStringLiteral("status 200"));
        const int madeByFirst = made;

        Ask unheard = ask;
        unheard.path = QStringLiteral("/size/3/not-for-them");
        QByteArray otherPin = pin;
        otherPin[0] = char(otherPin.at(0) ^ 1);
        DeviceAsker other(selfWhere(true, otherPin), roomyPaces(), QByteArray());
        QSignalSpy shown(&other, &DeviceAsker::showedItsCertificate);
        QCOMPARE(outcome(askOf(other, unheard)), failure(DeviceAsker::certMismatchError()));
        QCOMPARE(other.refusedDigest(), pin);
        QCOMPARE(shown.size(), 0);
        DeviceAsker unpinned(selfWhere(false, {}), roomyPaces(), QByteArray());
        QCOMPARE(outcome(askOf(unpinned, unheard)), failure(DeviceAsker::certUntrustedError()));

        QCOMPARE(outcome(askOf(first, ask)), QStringLiteral("status 200"));
        QCOMPARE(made, madeByFirst);
        QVERIFY(!seenBy(self, QStringLiteral("https")).join(u' ').contains(QStringLiteral("not-for-them")));
    }

    // A card asks its snapshot and five looks at once, round after round: the six connections
    // of the first round carry every later round, and over TLS a write's connection, made for
    // it alone and closed after it, resumes the session the device handed out.
    void theConnectionsACardAsksAtOnceAreKept_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("in the clear") << false;
        QTest::newRow("over pinned HTTPS") << true;
    }
    void theConnectionsACardAsksAtOnceAreKept()
    {
        QFETCH(bool, secure);
        TestPeer peer;
        QVERIFY2(startHttpsPeer(peer, secure ? QStringLiteral("self") : QString()), qPrintable(peer.trouble()));
        const DeviceAsker::Where where{peer.url(secure ? u"https"_qs : u"http"_qs), secure,
                                       secure ? pinOf(u"self"_qs) : QByteArray()};
        DeviceAsker asker(where, roomyPaces(), QByteArray("auth_token"));
        QSet<int> looks;
        QList<Echo> presses;
        for (int round = 0; round < 5; ++round) {
            const QList<Ask> asks = whatACardAsks(round, round == 2);
            const QList<Result<Reply>> answers = answersTo(asker, asks, "a-session-token");
            for (qsizetype i = 0; i < asks.size(); ++i) {
                QCOMPARE(outcome(answers.at(i)), u"status 200"_qs);
                const Echo echo = echoOf(answers.at(i));
                QCOMPARE(echo.headers.value("cookie"), QByteArray("auth_token=a-session-token"));
                if (asks.at(i).verb == "GET")
                    looks << echo.port;
                else
                    presses << echo;
            }
        }
        QCOMPARE(looks.size(), 6);
        QCOMPARE(presses.size(), 1);
        const Echo& press = presses.at(0);
        QCOMPARE(press.body, QByteArray("button=power"));
        QCOMPARE(press.headers.value("connection"), QByteArray("close"));
        QVERIFY(!looks.contains(press.port));
        QCOMPARE(press.resumed, secure);
    }

    // A request's head holds the session cookie: over pinned TLS to a device that takes long
    // heads, each head is lent to the socket whole and zeroed once sealed, so that no copy of
    // the cookie is left in this process however many requests went, kept connections, resumed
    // sessions and writes among them, nor once the asker and its connections are gone.
    void noCopyOfTheCredentialIsLeft_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("a PiKVM's cookie over pinned HTTPS") << int(DeviceAsker::Way::Cookie) << QByteArray("auth_token");
        QTest::newRow("a header over pinned HTTPS") << int(DeviceAsker::Way::Header) << QByteArray("X-Auth-Token");
    }
    void noCopyOfTheCredentialIsLeft()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, name);
        HeapSearch search;
        QByteArray credential = QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const HeapSearch::Canary token = search.addKnown(credential);
        {
            DeviceAsker asker(selfWhere(true, pinOf(u"self"_qs)), roomyPaces(), DeviceAsker::Way{kind, name});
            asker.takesLongHeads = true;
            for (int round = 0; round < 5; ++round) {
                // Answers that tell nothing of the request: an echo would hold the credential.
                const QList<Result<Reply>> answers =
                    answersTo(asker, whatACardAsks(round, round % 2 == 1, u"/size/3"_qs), credential);
                for (const Result<Reply>& one : answers)
                    QCOMPARE(outcome(one), u"status 200"_qs);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const HeapSearch::Found found = search.find(token.utf8);
            QVERIFY2(found.ok(), qPrintable(found.trouble));
            QCOMPARE(HeapSearch::copiesBesides(found, credential), QString());
        }
        // Its connections gone too.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const HeapSearch::Found gone = search.find(token.utf8);
        QVERIFY2(gone.ok(), qPrintable(gone.trouble));
        QCOMPARE(HeapSearch::copiesBesides(gone, credential), QString());
        zorv::base::wipe(credential);
    }

    void whenUpTrustsAFreshAnswer()
    {
        qint64 now = 1000;
        DeviceAsker asker(plainWhere(), {500, 20000, 10000}, QByteArray());
        asker.useClock([&now] { return now; });
        Ask ask;
        ask.path = QStringLiteral("/status/500");
        ask.limit = 100;
        const auto upOf = [&asker, &ask] {
            std::optional<std::optional<Error>> got;
            asker.whenUp(ask, [&got](std::optional<Error> error) { got = std::move(error); });
            (void)QTest::qWaitFor([&] { return got.has_value(); }, longEnough);
            return got.value_or(Error("test:no_answer", ""));
        };
        const auto asked = [this] { return seenBy(plain).filter(QStringLiteral("/status/500")).size(); };
        const int before = asked();
        QCOMPARE(upOf(), std::nullopt); // any status means up
        QCOMPARE(asked(), before + 1);
        now += 500;
        QCOMPARE(upOf(), std::nullopt);
        QCOMPARE(asked(), before + 1);
        now += 1;
        QCOMPARE(upOf(), std::nullopt);
        QCOMPARE(asked(), before + 2);

        DeviceAsker silenced({silent.url(QStringLiteral("https")), false, {}}, {200, 20000, 200}, QByteArray());
        std::optional<std::optional<Error>> got;
        silenced.whenUp(Ask(), [&got](std::optional<Error> error) { got = std::move(error); });
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, longEnough));
        QVERIFY(got->has_value());
        QCOMPARE(failure(**got), failure(DeviceAsker::unreachableError()));
    }

    void connectToKeepsTheNameOfTheDevice()
    {
        const QUrl named(QStringLiteral("https://device.invalid:%1").arg(self.port()));
        DeviceAsker asker({named, true, pinOf(QStringLiteral("self"))}, roomyPaces(), QByteArray());
        QVERIFY(!asker.connectTo(QHostAddress()));
        QVERIFY(!asker.connectTo(QHostAddress(QStringLiteral("fe80::1%1"))));
        QVERIFY(asker.connectTo(QHostAddress(QStringLiteral("::1"))));
        QVERIFY(asker.connectTo(QHostAddress(QStringLiteral("127.0.0.1"))));
        Ask ask;
        ask.path = QStringLiteral("/echo");
        ask.limit = 1 << 20;
        const Result<Reply> result = askOf(asker, ask);
        QCOMPARE(outcome(result), QStringLiteral("status 200"));
        QCOMPARE(echoOf(result).headers.value("host"), QStringLiteral("device.invalid:%1").arg(self.port()).toLatin1());
    }

    // Requests under way at once on connections of its own (one on the connection an earlier
    // GET left open, one held by the device, one slow, a write), and the asker goes: none of
    // them answers, and nothing of them is touched after.
    void anAskerThatGoesWithItsOwnConnectionsBusyAnswersNoMore()
    {
        int answered = 0;
        {
            DeviceAsker asker(selfWhere(true, pinOf(QStringLiteral("self"))), roomyPaces(), QByteArray("auth_token"));
            Ask kept;
            kept.path = QStringLiteral("/size/3");
            kept.limit = 3;
            QCOMPARE(outcome(askOf(asker, kept)), QStringLiteral("status 200"));
            const QStringList paths{QStringLiteral("/hold"), QStringLiteral("/hold-body"), QStringLiteral("/slow/300"),
                                    QStringLiteral("/hold")};
            QStringList targets;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                Ask ask;
                ask.path = paths.at(i);
                ask.query.addQueryItem(QStringLiteral("goes"), QString::number(i));
                ask.limit = 100;
                if (i == paths.size() - 1) {
                    ask.verb = "POST";
                    ask.body = "{\"a\":1}";
                }
                targets << QStringLiteral("%1 %2?goes=%3").arg(QString::fromLatin1(ask.verb), paths.at(i)).arg(i);
                asker.send(ask, QByteArray("a-token"), [&answered](Result<Reply>) { ++answered; });
            }
            QVERIFY(QTest::qWaitFor([&] {
                const QStringList seen = seenBy(self, QStringLiteral("https"));
                return std::all_of(targets.cbegin(), targets.cend(), [&](const QString& target) { return seen.contains(target); });
            }, longEnough));
        }
        // Past the slow answer's time, on the peer's word: a request asked after it was answered.
        DeviceAsker later(selfWhere(true, pinOf(QStringLiteral("self"))), roomyPaces(), QByteArray());
        Ask after;
        after.path = QStringLiteral("/slow/400");
        after.limit = 100;
        QCOMPARE(outcome(askOf(later, after)), QStringLiteral("status 200"));
        QCOMPARE(answered, 0);
    }

    void anAskerThatGoesAnswersNoMore()
    {
        bool answered = false;
        {
            DeviceAsker asker(plainWhere(), roomyPaces(), QByteArray());
            Ask ask;
            ask.path = QStringLiteral("/hold");
            bool sent = false;
            ask.onReply = [&sent](QNetworkReply* reply) {
                QObject::connect(reply, &QNetworkReply::requestSent, reply, [&sent] { sent = true; });
            };
            asker.send(ask, {}, [&answered](Result<Reply>) { answered = true; });
            QVERIFY(QTest::qWaitFor([&] { return sent; }, longEnough));
        }
        QCoreApplication::processEvents();
        QVERIFY(!answered);

        // An answer may let its own asker go.
        auto* asker = new DeviceAsker(plainWhere(), roomyPaces(), QByteArray());
        QPointer<DeviceAsker> watched(asker);
        Ask ask;
        ask.path = QStringLiteral("/size/0");
        asker->send(ask, {}, [asker, &answered](Result<Reply> result) {
            answered = result.ok();
            delete asker;
        });
        QVERIFY(QTest::qWaitFor([&] { return watched.isNull(); }, longEnough));
        QVERIFY(answered);
    }
};

QTEST_GUILESS_MAIN(DeviceAskerTest)
#include "tst_device_asker.moc"
