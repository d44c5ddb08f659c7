#include "core/net/http_response_reader.h"

#include <QtTest/QTest>

using namespace zorv::core::http;
using Outcome = ResponseReader::Outcome;
using Failure = ResponseReader::Failure;

Q_DECLARE_METATYPE(ResponseReader::Failure)

namespace {

// Feeds the bytes whole or one byte at a time, as a connection may cut them, and tells the
// reader of the connection's end when `ends`.
void feed(ResponseReader& reader, const QByteArray& bytes, bool byBytes, bool ends)
{
    if (byBytes) {
        for (const char c : bytes)
            reader.take(&c, 1);
    } else {
        reader.take(bytes);
    }
    if (ends)
        reader.ended();
}

} // namespace

class TestHttpResponseReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWholeAnswers_data();
    void readsWholeAnswers();
    void refusesBrokenAnswers_data();
    void refusesBrokenAnswers();
    void waitsForTheRest();
};

void TestHttpResponseReader::readsWholeAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ends"); // the connection's end comes after the bytes
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("by length, later bytes left alone")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"
                      "HTTP/1.1 500 Later\r\n\r\n")
        << false << 200 << QByteArray("OK") << QByteArray("{\"ok\":true}");
    QTest::newRow("by chunks, with extensions and trailers")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=x\r\nhello\r\nA \r\n worlds!!!\r\n"
                      "0\r\nX-Trailer: 1\r\n\r\n")
        << false << 200 << QByteArray("OK") << QByteArray("hello worlds!!!");
    QTest::newRow("to the connection's end")
        << QByteArray("HTTP/1.0 507 Insufficient Storage\r\n\r\n{\"ok\":false}") << true << 507
        << QByteArray("Insufficient Storage") << QByteArray("{\"ok\":false}");
    QTest::newRow("after interim answers")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
                      "HTTP/1.1 401 Unauthorized\r\nContent-Length: 4\r\n\r\nnope")
        << false << 401 << QByteArray("Unauthorized") << QByteArray("nope");
    QTest::newRow("bare line feeds, one length said twice")
        << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2, 2\ncontent-length: 2\n\nok") << false << 200
        << QByteArray("OK") << QByteArray("ok");
    QTest::newRow("no content, no reason, bytes after")
        << QByteArray("HTTP/1.1 204\r\nContent-Length: 5\r\n\r\nhello") << false << 204 << QByteArray()
        << QByteArray();
    QTest::newRow("zero length, identity coding")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 0\r\n\r\n") << false << 200
        << QByteArray("OK") << QByteArray();
}

void TestHttpResponseReader::readsWholeAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ends);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    for (const bool byBytes : {false, true}) {
        ResponseReader reader(64);
        feed(reader, bytes, byBytes, ends);
        QCOMPARE(reader.outcome(), Outcome::Whole);
        QCOMPARE(reader.response().status, status);
        QCOMPARE(reader.response().reason, reason);
        QCOMPARE(reader.response().body, body);
    }
}

void TestHttpResponseReader::refusesBrokenAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<Failure>("failure");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << false << Failure::Malformed;
    QTest::newRow("HTTP/2") << QByteArray("HTTP/2.0 200 OK\r\n\r\n") << false << Failure::Malformed;
    QTest::newRow("status of four digits") << QByteArray("HTTP/1.1 2000 OK\r\n\r\n") << false << Failure::Malformed;
    QTest::newRow("status out of range") << QByteArray("HTTP/1.1 099 Low\r\n\r\n") << false << Failure::Malformed;
    QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << false
                                         << Failure::Malformed;
    QTest::newRow("folded header") << ok + "X-A: b\r\n folded\r\n\r\n" << false << Failure::Malformed;
    QTest::newRow("space before the colon") << ok + "Content-Length : 0\r\n\r\n" << false << Failure::Malformed;
    QTest::newRow("no name") << ok + ": value\r\n\r\n" << false << Failure::Malformed;
    QTest::newRow("lone carriage return") << ok + "X-A: b\rContent-Length: 0\r\n\r\n" << false
                                          << Failure::Malformed;
    QTest::newRow("control byte in a value") << ok + QByteArray("X-A: b\x01\r\n\r\n") << false << Failure::Malformed;
    QTest::newRow("length beside chunks") << ok + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                                          << false << Failure::Malformed;
    QTest::newRow("two lengths") << ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n" << false
                                 << Failure::Malformed;
    QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\n" << false << Failure::Malformed;
    QTest::newRow("length of 19 digits") << ok + "Content-Length: 0000000000000000001\r\n\r\n" << false
                                         << Failure::Malformed;
    QTest::newRow("chunk size not hex") << ok + "Transfer-Encoding: chunked\r\n\r\nxyz\r\n" << false
                                        << Failure::Malformed;
    QTest::newRow("chunk longer than said") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n" << false
                                            << Failure::Malformed;
    QTest::newRow("chunk line without end")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1;" + QByteArray(5000, 'x') << false << Failure::Malformed;
    QTest::newRow("head without end") << ok + "X-A: " + QByteArray(ResponseReader::largestHead, 'a') << false
                                      << Failure::Malformed;
    QByteArray interims;
    for (int i = 0; i < 9; ++i)
        interims += "HTTP/1.1 100 Continue\r\n\r\n";
    QTest::newRow("endless interim answers") << interims << false << Failure::Malformed;
    QTest::newRow("length over the limit") << ok + "Content-Length: 65\r\n\r\n" << false << Failure::TooLarge;
    QTest::newRow("chunks over the limit")
        << ok + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'a') + "\r\n21\r\n" << false
        << Failure::TooLarge;
    QTest::newRow("chunk size beyond any number")
        << ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffffffff\r\n" << false << Failure::TooLarge;
    QTest::newRow("to the end, over the limit") << ok + "\r\n" + QByteArray(65, 'a') << false << Failure::TooLarge;
    QTest::newRow("packed") << ok + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc" << false
                            << Failure::Packed;
    QTest::newRow("other transfer coding") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n" << false
                                           << Failure::Packed;
    QTest::newRow("cut in the body") << ok + "Content-Length: 10\r\n\r\nabc" << true << Failure::Cut;
    QTest::newRow("cut in the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << true << Failure::Cut;
    QTest::newRow("cut between chunks") << ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n" << true
                                        << Failure::Cut;
    QTest::newRow("nothing came") << QByteArray() << true << Failure::Cut;
}

void TestHttpResponseReader::refusesBrokenAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ends);
    QFETCH(Failure, failure);
    for (const bool byBytes : {false, true}) {
        ResponseReader reader(64);
        feed(reader, bytes, byBytes, ends);
        QCOMPARE(reader.outcome(), Outcome::Broken);
        QCOMPARE(reader.failure(), failure);
        QCOMPARE(reader.detail().isEmpty(), failure != Failure::Malformed && failure != Failure::Cut);
        // Broken stays broken, whatever comes after.
        QCOMPARE(reader.take(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")), Outcome::Broken);
        QCOMPARE(reader.begun(), !bytes.isEmpty());
    }
}

void TestHttpResponseReader::waitsForTheRest()
{
    // A body by length or by chunks is not whole at the connection's end before it came.
    ResponseReader reader(64);
    QCOMPARE(reader.take(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab")), Outcome::More);
    QCOMPARE(reader.take(QByteArray("cd")), Outcome::Whole);
    QCOMPARE(reader.ended(), Outcome::Whole);
    QCOMPARE(reader.response().body, QByteArray("abcd"));
    QCOMPARE(reader.response().header("content-length"), QByteArray("4"));
    QCOMPARE(reader.response().header("X-None"), QByteArray());
}

QTEST_GUILESS_MAIN(TestHttpResponseReader)
#include "tst_http_response_reader.moc"
