// A streamed request with a long body over a line of its own, against the HTTP(S) peer:
// what goes out, how every kind of answer and failure comes back, the certificate checks
// (the same table as the device asker's), and stopping it midway.
#include "core/net/http_post_line.h"
#include "support/one_answer.h"
#include "support/byte_pattern.h"
#include "support/pin_rows.h"
#include "support/test_peer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QThread>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::DeviceAsker;
using zorv::core::HttpPostLine;
using namespace zorv::test;

namespace {

using Reply = DeviceAsker::Reply;

constexpr int longEnough = 60000;

HttpPostLine::Paces roomyPaces()
{
    return {10000, 20000, 60000};
}



// Sends and waits for the one answer.
Result<Reply> postOf(HttpPostLine& line, const HttpPostLine::Post& post, const QByteArray& credential = {},
                     const std::function<void()>& meanwhile = {})
{
    return oneAnswer<Reply>([&](auto answer) { line.send(post, credential, std::move(answer)); }, longEnough,
                            meanwhile);
}

} // namespace

class TestHttpPostLine : public QObject {
    Q_OBJECT

    TestPeer plain;

    DeviceAsker::Where plainWhere() const { return {plain.url(QStringLiteral("http")), false, {}}; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!certificateFolder().isEmpty(), "the openssl command made no certificates");
        trustTestRoot();
        QVERIFY2(startHttpsPeer(plain, {}), qPrintable(plain.trouble()));
    }

    // The head as the device reads it, and a body of several pieces byte for byte, with its
    // progress told as it goes.
    void theRequestGoesAsAsked()
    {
        const QByteArray body = patternOf(5 * 1048576 + 7, 1);
        QBuffer device;
        device.setData("skipped" + body);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(device.seek(7));
        HttpPostLine line(plainWhere(), roomyPaces(), "auth_token");
        QSignalSpy progress(&line, &HttpPostLine::progressed);
        HttpPostLine::Post post;
        post.path = QStringLiteral("/digest");
        post.query.addQueryItem(QStringLiteral("image"), QStringLiteral("a%2Bb c.iso"));
        post.query.addQueryItem(QStringLiteral("remove_incomplete"), QStringLiteral("1"));
        post.body = &device;
        post.limit = 65536;
        const Result<Reply> got = postOf(line, post, "tok+en/1=");
        QVERIFY2(got.ok(), qPrintable(outcome(got)));
        QCOMPARE(got->status, 200);
        QCOMPARE(got->type, QByteArray("application/json"));
        const QJsonObject told = QJsonDocument::fromJson(got->body).object();
        QCOMPARE(told.value(u"method").toString(), QStringLiteral("POST"));
        QCOMPARE(told.value(u"target").toString(), QStringLiteral("/digest?image=a%2Bb%20c.iso&remove_incomplete=1"));
        QHash<QString, QString> headers;
        for (const QJsonValue& pair : told.value(u"headers").toArray())
            headers.insert(pair.toArray().at(0).toString().toLower(), pair.toArray().at(1).toString());
        QCOMPARE(headers.value(u"cookie"_qs), QStringLiteral("auth_token=tok+en/1="));
        QCOMPARE(headers.value(u"content-type"_qs), QStringLiteral("application/octet-stream"));
        QCOMPARE(headers.value(u"content-length"_qs), QString::number(body.size()));
        QCOMPARE(headers.value(u"host"_qs), QStringLiteral("127.0.0.1:%1").arg(plain.port()));
        QCOMPARE(headers.value(u"accept-encoding"_qs), QStringLiteral("identity"));
        QCOMPARE(told.value(u"length").toInteger(), body.size());
        QCOMPARE(told.value(u"sha256").toString().toLatin1(),
                 QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        QCOMPARE(line.sent(), qint64(body.size()));
        QVERIFY(!progress.isEmpty());
        qint64 before = 0;
        for (const auto& given : progress) {
            QVERIFY(given.at(0).toLongLong() > before);
            before = given.at(0).toLongLong();
        }
        QCOMPARE(before, qint64(body.size()));
    }

    void everyAnswerComesBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");  // of the body
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("cutShort"); // the body stops before its end
        const qint64 large = 64 * 1048576;
        QTest::newRow("an error status") << "/status/507" << qint64(10) << "status 507 status 507" << false;
        QTest::newRow("chunks") << "/stream/5000" << qint64(10) << "status 200 (5000 bytes)" << false;
        QTest::newRow("closed right after its answer")
            << "/headers" << qint64(10) << "status 200 <p>hi</p>" << false;
        QTest::newRow("by length, up to the limit") << "/size/2097152" << qint64(10) << "status 200 (2097152 bytes)"
                                                    << false;
        QTest::newRow("refused before the body was read")
            << "/refuse-early/401" << large << "status 401 refused 401" << true;
        QTest::newRow("packed") << "/packed" << qint64(10)
                                << "dropped: The device packed its answer in a way this program does not unpack"
                                << false;
        QTest::newRow("over the limit") << "/size/2097153" << qint64(10)
                                        << "dropped: The device sent far more data than this program accepts" << false;
        QTest::newRow("not HTTP") << "/garbage" << qint64(10)
                                  << "bad_response: The device's answer is not HTTP as this program reads it (the "
                                     "status line is not HTTP/1.x)"
                                  << false;
        QTest::newRow("closed without a word") << "/close" << qint64(10) << failure(DeviceAsker::droppedError())
                                               << false;
        QTest::newRow("closed in the body") << "/cut-body/1048576" << large
                                            << failure(DeviceAsker::droppedError()) << true;
        QTest::newRow("the answer stops halfway")
            << "/hold-body" << qint64(10) << failure(DeviceAsker::timeoutError()) << false;
    }
    void everyAnswerComesBack()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        QFETCH(bool, cutShort);
        QBuffer device;
        device.setData(QByteArray(size, 'x'));
        QVERIFY(device.open(QIODevice::ReadOnly));
        HttpPostLine line(plainWhere(), {10000, 1500, 60000}, "auth_token");
        HttpPostLine::Post post;
        post.path = path;
        post.body = &device;
        post.limit = 2097152;
        const Result<Reply> got = postOf(line, post);
        const QString body = got.ok() && got->body.size() > 64 ? QStringLiteral("(%1 bytes)").arg(got->body.size())
                             : got.ok()                      ? QString::fromLatin1(got->body)
                                                             : QString();
        const QString seen = got.ok() ? QStringLiteral("status %1 ").arg(got->status) + body : outcome(got);
        QCOMPARE(seen, expected);
        if (cutShort)
            QVERIFY(line.sent() < size);
        else if (got.ok())
            QCOMPARE(line.sent(), size);
    }

    void unfitRequestsAreRefusedUnsent_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("credential");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("a GET") << QByteArray("GET") << QByteArray("t") << true;
        QTest::newRow("a line break in the credential") << QByteArray("POST") << QByteArray("t\r\nX-Evil: 1") << true;
        QTest::newRow("no body") << QByteArray("POST") << QByteArray("t") << false;
    }
    void unfitRequestsAreRefusedUnsent()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, credential);
        QFETCH(bool, withBody);
        QBuffer device;
        device.setData("body");
        QVERIFY(device.open(QIODevice::ReadOnly));
        HttpPostLine line(plainWhere(), roomyPaces(), "auth_token");
        HttpPostLine::Post post;
        post.verb = verb;
        post.path = QStringLiteral("/echo/unfit");
        post.body = withBody ? &device : nullptr;
        QCOMPARE(outcome(postOf(line, post, credential)), failure(DeviceAsker::invalidError()));
        QVERIFY(!seenBy(plain, QStringLiteral("http")).contains(u"POST /echo/unfit"_qs));
    }

    // A request marked to keep its connection lets the next one go on that very connection,
    // and only on it: once the device closed it, the next is refused unsent.
    void aKeptConnectionCarriesTheNextRequestOnly()
    {
        HttpPostLine line(plainWhere(), roomyPaces(), "auth_token");
        HttpPostLine::Post get;
        get.verb = "GET";
        get.path = QStringLiteral("/echo");
        get.limit = 65536;
        get.keep = true;
        get.wantAsSent = {"Content-Type"};
        const Result<Reply> first = postOf(line, get);
        QVERIFY2(first.ok(), qPrintable(outcome(first)));
        QCOMPARE(first->asSent.value("content-type"), QByteArray("application/json"));
        const QJsonObject firstTold = QJsonDocument::fromJson(first->body).object();
        QCOMPARE(firstTold.value(u"method").toString(), QStringLiteral("GET"));
        QBuffer body;
        body.setData("x=1");
        QVERIFY(body.open(QIODevice::ReadOnly));
        HttpPostLine::Post post;
        post.path = QStringLiteral("/echo");
        post.body = &body;
        post.limit = 65536;
        const Result<Reply> second = postOf(line, post);
        QVERIFY2(second.ok(), qPrintable(outcome(second)));
        const QJsonObject secondTold = QJsonDocument::fromJson(second->body).object();
        QCOMPARE(secondTold.value(u"method").toString(), QStringLiteral("POST"));
        QCOMPARE(secondTold.value(u"body").toString(), QStringLiteral("x=1"));
        QCOMPARE(secondTold.value(u"port"), firstTold.value(u"port"));

        // The device closes the connection after its answer.
        HttpPostLine closing(plainWhere(), roomyPaces(), "auth_token");
        get.path = QStringLiteral("/headers");
        const Result<Reply> cookied = postOf(closing, get);
        QVERIFY(cookied.ok());
        // Every cookie of the answer, each Set-Cookie line read on its own.
        QCOMPARE(cookied->cookies.size(), 2);
        QCOMPARE(cookied->cookies.at(0).name() + '=' + cookied->cookies.at(0).value(), QByteArray("session=abc"));
        QCOMPARE(cookied->cookies.at(1).name() + '=' + cookied->cookies.at(1).value(), QByteArray("theme=dark"));
        QVERIFY(body.seek(0));
        post.path = QStringLiteral("/echo-never");
        QCOMPARE(outcome(postOf(closing, post)),
                 QStringLiteral("line_made_anew: The device closed the connection this was to go on, so it was not sent"));
        QVERIFY(!seenBy(plain).contains(QStringLiteral("POST /echo-never")));
    }

    // A kept connection that carried more than its answer (the device answered twice) is let
    // go, whether the second answer came with the first or while no request waited, handed
    // on to this thread or still with the connection's own: the next request is refused
    // unsent rather than take the second answer for its own.
    void aConnectionOutOfStepIsLetGo_data()
    {
        QTest::addColumn<int>("late"); // ms
        QTest::addColumn<bool>("turning"); // the event loop turns as the second answer comes
        QTest::newRow("a second answer in the same write") << 0 << true;
        QTest::newRow("a second answer 100 ms late") << 100 << true;
        QTest::newRow("a second answer 100 ms late, not handed on yet") << 100 << false;
    }
    void aConnectionOutOfStepIsLetGo()
    {
        QFETCH(int, late);
        QFETCH(bool, turning);
        HttpPostLine line(plainWhere(), roomyPaces(), "auth_token");
        HttpPostLine::Post get;
        get.verb = "GET";
        get.path = QStringLiteral("/twice/%1").arg(late);
        get.limit = 65536;
        get.keep = true;
        const Result<Reply> first = postOf(line, get);
        QVERIFY2(first.ok(), qPrintable(outcome(first)));
        QCOMPARE(first->body, QByteArray("first"));
        if (turning) {
            QVERIFY(QTest::qWaitFor([&] { return !line.keptOpen(); }, 5000));
        } else {
            // Only the connection's thread reads meanwhile; nothing is handed to this one.
            QElapsedTimer waited;
            waited.start();
            while (line.keptOpen() && waited.elapsed() < 5000)
                QThread::msleep(1);
            QVERIFY(!line.keptOpen());
        }
        const QString next = QStringLiteral("/echo/after-twice-%1-%2").arg(late).arg(turning);
        get.path = next;
        QCOMPARE(outcome(postOf(line, get)),
                 QStringLiteral("line_made_anew: The device closed the connection this was to go on, so it was not sent"));
        QVERIFY(!seenBy(plain).contains(u"GET "_qs + next));
    }

    void nobodyThereIsUnreachable()
    {
        PortHold closed; // no other process comes to listen on it
        const int port = closed.holdFree();
        QVERIFY(port > 0);
        QBuffer device;
        device.setData("body");
        QVERIFY(device.open(QIODevice::ReadOnly));
        HttpPostLine line({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), false, {}}, roomyPaces(),
                          "auth_token");
        HttpPostLine::Post post;
        post.path = QStringLiteral("/echo");
        post.body = &device;
        QCOMPARE(outcome(postOf(line, post)), failure(DeviceAsker::unreachableError()));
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
        QBuffer device;
        device.setData(patternOf(3 * 1048576, 2));
        QVERIFY(device.open(QIODevice::ReadOnly));
        HttpPostLine line({peer.url(QStringLiteral("https")), pinned, pinnedTo.isEmpty() ? QByteArray() : pinOf(pinnedTo)},
                          roomyPaces(), "auth_token");
        QSignalSpy shown(&line, &HttpPostLine::showedItsCertificate);
        HttpPostLine::Post post;
        post.path = QStringLiteral("/size/3");
        post.body = &device;
        post.limit = 3;
        QCOMPARE(outcome(postOf(line, post, "secret")), expected);
        QCOMPARE(shown.size(), pinned && !refused ? 1 : 0);
        // A refused device hears nothing: neither the request nor the credential.
        QCOMPARE(seenBy(peer, QStringLiteral("https")).contains(u"POST /size/3"_qs), !refused);
        if (refused)
            QCOMPARE(heardBy(peer), u"nothing"_qs);
        QCOMPARE(line.sent(), refused ? 0 : device.size());
    }

    // A device that shows another certificate than the pin, one that the system trusts, hears
    // not a byte of many uploads started at once, over TLS 1.2 and 1.3.
    void aWrongCertificateHearsNothing_data() { addTlsRows(); }
    void aWrongCertificateHearsNothing()
    {
        QFETCH(QString, tls);
        TestPeer peer;
        QVERIFY2(startWronglyCertifiedPeer(peer, tls), qPrintable(peer.trouble()));
        constexpr int uploads = 30;
        std::vector<std::unique_ptr<QBuffer>> bodies;
        std::vector<std::unique_ptr<HttpPostLine>> lines;
        QStringList answers;
        for (int i = 0; i < uploads; ++i) {
            bodies.push_back(std::make_unique<QBuffer>());
            bodies.back()->setData(patternOf(65536, i));
            QVERIFY(bodies.back()->open(QIODevice::ReadOnly));
            lines.push_back(std::make_unique<HttpPostLine>(
                DeviceAsker::Where{peer.url(u"https"_qs), true, pinOf(u"self"_qs)}, roomyPaces(), "auth_token"));
            HttpPostLine::Post post;
            post.path = u"/digest"_qs;
            post.body = bodies.back().get();
            post.limit = 65536;
            lines.back()->send(post, "session-of-the-user", [&answers](Result<Reply> got) { answers << outcome(got); });
        }
        QVERIFY(QTest::qWaitFor([&] { return answers.size() == uploads; }, longEnough));
        QCOMPARE(answers.count(failure(DeviceAsker::certMismatchError())), uploads);
        QCOMPARE(heardBy(peer), u"nothing"_qs);
        for (const auto& line : lines)
            QCOMPARE(line->sent(), 0);
    }

    // Stopped while the device holds the body back: the connection is cut at once, and the
    // answer comes later than the call.
    void stopsMidway()
    {
        QBuffer device;
        device.setData(QByteArray(256 * 1048576, 'x'));
        QVERIFY(device.open(QIODevice::ReadOnly));
        HttpPostLine line(plainWhere(), roomyPaces(), "auth_token");
        HttpPostLine::Post post;
        post.path = QStringLiteral("/hold");
        post.body = &device;
        bool stopped = false;
        const Result<Reply> got = postOf(line, post, {}, [&] {
            QVERIFY(QTest::qWaitFor([&] { return line.sent() > 0; }, longEnough));
            line.abort();
            line.abort();
            stopped = true;
        });
        QVERIFY(stopped);
        QCOMPARE(got.error().codeText(), QStringLiteral("stopped"));
        QVERIFY(line.sent() < device.size());
    }
};

QTEST_GUILESS_MAIN(TestHttpPostLine)
#include "tst_http_post_line.moc"
