#include "core/net/http_response_reader.h"

#include <QtTest/QTest>

#include <algorithm>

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

// Feeds the bytes in reads of `step` bytes (the whole at once when step is 0).
void feedIn(ResponseReader& reader, const QByteArray& bytes, qsizetype step)
{
    const qsizetype cut = step > 0 ? step : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += cut)
        reader.take(bytes.constData() + at, std::min(cut, bytes.size() - at));
}

// An answer whose head, from its first status line to the empty line and every line end
// included, is `size` bytes: after the interim answers, header lines of at most `longest`
// bytes each ending in `end`, then the body "ok" by its length.
QByteArray answerWithHeadOf(qsizetype size, qsizetype longest, const QByteArray& end = "\r\n",
                            const QByteArray& interims = {})
{
    QByteArray head = interims + "HTTP/1.1 200 OK" + end + "Content-Length: 2" + end;
    const qsizetype shortest = 8 + end.size(); // "X-0001: " and the end
    qsizetype room = size - head.size() - end.size();
    for (int i = 0; room > 0; ++i) {
        qsizetype line = std::min(room, longest);
        if (room - line > 0 && room - line < shortest)
            line = room - shortest; // the last line needs its name
        head += "X-" + QByteArray::number(i).rightJustified(4, '0') + ": "
            + QByteArray(line - shortest, 'a') + end;
        room -= line;
    }
    return head + end + "ok";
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
    void theHeadsBoundHoldsHoweverItIsCut_data();
    void theHeadsBoundHoldsHoweverItIsCut();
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

    // Bytes after the whole answer, in the read that ended it or a later one, are told.
    QVERIFY(!reader.bytesAfter());
    QCOMPARE(reader.take(QByteArray("HTTP/1.1 200 OK\r\n")), Outcome::Whole);
    QVERIFY(reader.bytesAfter());
    ResponseReader same(64);
    QCOMPARE(same.take(QByteArray("HTTP/1.1 204 No Content\r\n\r\nH")), Outcome::Whole);
    QVERIFY(same.bytesAfter());
}

void TestHttpResponseReader::theHeadsBoundHoldsHoweverItIsCut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("headSize");
    QTest::addColumn<bool>("taken");
    constexpr qsizetype bound = ResponseReader::largestHead;
    const QByteArray interims = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n";
    const auto row = [](const char* name, qsizetype size, qsizetype longest, bool taken, const QByteArray& end,
                        const QByteArray& before) {
        QTest::newRow(name) << answerWithHeadOf(size, longest, end, before) << size << taken;
    };
    row("40 KB in one long line", 40000, 40000, true, "\r\n", {});
    row("at the bound in one long line", bound, bound, true, "\r\n", {});
    row("at the bound in lines of 100", bound, 100, true, "\r\n", {});
    row("at the bound, bare line feeds", bound, 30000, true, "\n", {});
    row("at the bound after interim answers", bound, 20000, true, "\r\n", interims);
    row("one over in one long line", bound + 1, bound + 1, false, "\r\n", {});
    row("one over in lines of 100", bound + 1, 100, false, "\r\n", {});
    row("one over, bare line feeds", bound + 1, 30000, false, "\n", {});
    row("one over after interim answers", bound + 1, 20000, false, "\r\n", interims);
}

// The bound is on the head's bytes, not on how the connection hands them over: whole, in TLS
// records of 16 KiB, in reads of 4 KiB or 1 KiB, or byte by byte, a head is taken or refused
// alike.
void TestHttpResponseReader::theHeadsBoundHoldsHoweverItIsCut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, headSize);
    QFETCH(bool, taken);
    QCOMPARE(bytes.size() - 2, headSize); // the head is the size its row says, "ok" after it
    for (const qsizetype step : {qsizetype(0), qsizetype(16384), qsizetype(4096), qsizetype(1024), qsizetype(1)}) {
        ResponseReader reader(64);
        feedIn(reader, bytes, step);
        if (taken) {
            QVERIFY2(reader.outcome() == Outcome::Whole,
                     qPrintable(QStringLiteral("in reads of %1: %2").arg(step).arg(QString::fromLatin1(reader.detail()))));
            QCOMPARE(reader.response().body, QByteArray("ok"));
        } else {
            QVERIFY2(reader.outcome() == Outcome::Broken, qPrintable(QStringLiteral("in reads of %1").arg(step)));
            QCOMPARE(reader.detail(), QByteArray("the head is too long"));
        }
    }
}

QTEST_GUILESS_MAIN(TestHttpResponseReader)
#include "tst_http_response_reader.moc"
