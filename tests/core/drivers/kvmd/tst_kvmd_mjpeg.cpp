#include "core/drivers/kvmd/kvmd_mjpeg.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtTest/QTest>

using namespace zorv::core::kvmd;
using Problem = PictureParts::Problem;

Q_DECLARE_METATYPE(Problem)

namespace {

const QByteArray crlf = "\r\n";

// A real JPEG picture, made here so the stream carries what a streamer sends.
QByteArray jpegPicture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * seed) & 255, (y * 3 + seed * 40) & 255, ((x ^ y) * 7) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

QByteArray part(const QByteArray& picture, const QByteArray& boundary = "frame")
{
    return "--" + boundary + crlf + "Content-Type: image/jpeg" + crlf + "Content-Length: "
           + QByteArray::number(picture.size()) + crlf + "X-Timestamp: 1.5" + crlf + crlf + picture + crlf;
}

struct Read {
    QList<QByteArray> pictures;
    Problem problem = Problem::none;
};

// Feeds the chunks as an owner does: take each picture, check the problem, feed the rest.
Read readChunks(PictureParts& parts, const QList<QByteArray>& chunks)
{
    Read read;
    for (const QByteArray& chunk : chunks) {
        qsizetype at = 0;
        while (parts.problem() == Problem::none) {
            at += parts.feed(chunk.constData() + at, chunk.size() - at);
            if (auto picture = parts.takePicture())
                read.pictures.append(*picture);
            else if (at < chunk.size() && parts.problem() == Problem::none)
                qFatal("the reader stopped without a picture or a problem");
            if (at == chunk.size())
                break;
        }
    }
    read.problem = parts.problem();
    return read;
}

Read readAll(const QByteArray& stream, const QByteArray& boundary = "frame")
{
    PictureParts parts(boundary);
    return readChunks(parts, {stream});
}

} // namespace

class TestKvmdMjpeg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boundaryOf_data();
    void boundaryOf();
    void realStreamCutAnywhere();
    void badParts_data();
    void badParts();
    void limits();
    void invalidBoundaryNeverBegins();
};

void TestKvmdMjpeg::boundaryOf_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("boundary"); // null: nothing
    QTest::newRow("plain") << QByteArray("multipart/x-mixed-replace;boundary=frame") << QByteArray("frame");
    QTest::newRow("spaces, case") << QByteArray("  Multipart/X-Mixed-Replace ; BOUNDARY=frame") << QByteArray("frame");
    QTest::newRow("quoted with space") << QByteArray("multipart/x-mixed-replace; boundary=\"a b\"") << QByteArray("a b");
    QTest::newRow("quoted escape") << QByteArray("multipart/x-mixed-replace; boundary=\"a\\b\"") << QByteArray("ab");
    QTest::newRow("other parameters") << QByteArray("multipart/x-mixed-replace; charset=x; boundary=b1\t; q=\"z;\"")
                                      << QByteArray("b1");
    QTest::newRow("longest") << QByteArray("multipart/x-mixed-replace;boundary=" + QByteArray(70, 'b'))
                             << QByteArray(70, 'b');
    QTest::newRow("no parameter") << QByteArray("multipart/x-mixed-replace") << QByteArray();
    QTest::newRow("other type") << QByteArray("multipart/x-mixed-replacement; boundary=x") << QByteArray();
    QTest::newRow("two boundaries") << QByteArray("multipart/x-mixed-replace; boundary=x; boundary=x") << QByteArray();
    QTest::newRow("71 bytes") << QByteArray("multipart/x-mixed-replace;boundary=" + QByteArray(71, 'b')) << QByteArray();
    QTest::newRow("quoted ends in space") << QByteArray("multipart/x-mixed-replace; boundary=\"ab \"") << QByteArray();
    QTest::newRow("at sign") << QByteArray("multipart/x-mixed-replace; boundary=a@b") << QByteArray();
    QTest::newRow("unterminated quote") << QByteArray("multipart/x-mixed-replace; boundary=\"ab") << QByteArray();
    QTest::newRow("ends after backslash") << QByteArray("multipart/x-mixed-replace; boundary=\"ab\\") << QByteArray();
    QTest::newRow("empty name") << QByteArray("multipart/x-mixed-replace; =x") << QByteArray();
    QTest::newRow("empty boundary") << QByteArray("multipart/x-mixed-replace; boundary=") << QByteArray();
    QTest::newRow("junk after value") << QByteArray("multipart/x-mixed-replace; boundary=x y") << QByteArray();
    const QByteArray start = "multipart/x-mixed-replace;boundary=x;a=";
    QTest::newRow("1024 bytes") << start + QByteArray(1024 - start.size(), 'a') << QByteArray("x");
    QTest::newRow("1025 bytes") << start + QByteArray(1025 - start.size(), 'a') << QByteArray();
}

void TestKvmdMjpeg::boundaryOf()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, boundary);
    const auto got = zorv::core::kvmd::boundaryOf(value);
    QCOMPARE(got.has_value(), !boundary.isNull());
    if (got)
        QCOMPARE(*got, boundary);
}

void TestKvmdMjpeg::realStreamCutAnywhere()
{
    const QList<QByteArray> sent = {jpegPicture(64, 48, 1), jpegPicture(80, 60, 2), jpegPicture(32, 32, 3)};
    for (const QByteArray& p : sent)
        QVERIFY(p.startsWith("\xff\xd8") && p.size() > 200);
    QByteArray stream = "HTTP preamble text" + crlf;
    for (const QByteArray& p : sent)
        stream += part(p);
    stream += "--frame--" + crlf;

    const Read whole = readAll(stream);
    QCOMPARE(whole.pictures, sent);
    QCOMPARE(whole.problem, Problem::ended);

    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        PictureParts parts("frame");
        const Read read = readChunks(parts, {stream.first(cut), stream.sliced(cut)});
        if (read.pictures != sent || read.problem != Problem::ended)
            QFAIL(qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }

    QList<QByteArray> bytes;
    for (char c : stream)
        bytes.append(QByteArray(1, c));
    PictureParts parts("frame");
    const Read byByte = readChunks(parts, bytes);
    QCOMPARE(byByte.pictures, sent);
    QCOMPARE(byByte.problem, Problem::ended);
}

void TestKvmdMjpeg::badParts_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<Problem>("problem");
    const QByteArray good = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\nabc\r\n";
    const QByteArray head = "--frame\r\n";
    QTest::newRow("ended") << good + "--frame--\r\n" << 1 << Problem::ended;
    QTest::newRow("ended before any part") << QByteArray("--frame--") << 0 << Problem::ended;
    QTest::newRow("goes on") << good + good << 2 << Problem::none;
    QTest::newRow("length zero") << head + "Content-Length: 0\r\n\r\n" << 0 << Problem::badLength;
    QTest::newRow("length not digits") << head + "Content-Length: 12a\r\n\r\n" << 0 << Problem::badLength;
    QTest::newRow("length empty") << head + "Content-Length:  \r\n\r\n" << 0 << Problem::badLength;
    QTest::newRow("length signed") << head + "Content-Length: +3\r\n\r\n" << 0 << Problem::badLength;
    QTest::newRow("length twice") << head + "Content-Length: 3\r\ncontent-length: 3\r\n\r\nabc" << 0
                                  << Problem::badLength;
    QTest::newRow("odd case and blanks") << head + "content-LENGTH:  7 \r\n\r\n1234567\r\n--frame--" << 1
                                         << Problem::ended;
    QTest::newRow("space before colon") << head + "Content-Length : 7\r\n\r\n" << 0 << Problem::noLength;
    QTest::newRow("no length") << head + "Content-Type: image/jpeg\r\n\r\n" << 0 << Problem::noLength;
    QTest::newRow("header bare LF") << head + "Content-Length: 3\n\r\n" << 0 << Problem::badLine;
    QTest::newRow("header CR junk") << head + "Content-Length: 3\rx" << 0 << Problem::badLine;
    QTest::newRow("delimiter CR junk") << QByteArray("--frame\rx") << 0 << Problem::badLine;
    QTest::newRow("delimiter bare LF") << QByteArray("--frame\n") << 0 << Problem::badLine;
    QTest::newRow("junk for CR after picture") << good.chopped(2) + "x" << 1 << Problem::notApart;
    QTest::newRow("LF for CR after picture") << good.chopped(2) + "\n" << 1 << Problem::badLine;
    QTest::newRow("CR junk after picture") << good.chopped(1) + "x" << 1 << Problem::badLine;
    QTest::newRow("other delimiter after picture") << good + "--other\r\n" << 1 << Problem::notApart;
    QTest::newRow("space after later delimiter") << good + "--frame \r\n" << 1 << Problem::notApart;
    QTest::newRow("dash junk after later delimiter") << good + "--frame-x" << 1 << Problem::notApart;
    QTest::newRow("longer boundary before first is text") << "--frames\r\n" + good + "--frame--" << 1
                                                           << Problem::ended;
    QTest::newRow("dash text before first") << "--frame-x\r\n" + good << 1 << Problem::none;
}

void TestKvmdMjpeg::badParts()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, pictures);
    QFETCH(Problem, problem);
    const Read read = readAll(stream);
    QCOMPARE(read.pictures.size(), pictures);
    QCOMPARE(read.problem, problem);
    for (const QByteArray& p : read.pictures)
        QVERIFY(p == "abc" || p == "1234567");
}

void TestKvmdMjpeg::limits()
{
    const QByteArray good = part("xyz");
    // Text passed over before the first part: 4096 bytes in CR LF lines is fine, 4097 is not.
    const QByteArray line = QByteArray(62, 't') + crlf; // 64 bytes
    QByteArray text;
    for (int i = 0; i < 64; ++i)
        text += line;
    QCOMPARE(text.size(), 4096);
    QCOMPARE(readAll(text + good).pictures, QList<QByteArray>{"xyz"});
    QCOMPARE(readAll("t" + text + good).problem, Problem::notBegun);

    const QByteArray head = "--frame\r\n";
    QCOMPARE(readAll(head + "Content-Length: 33554432\r\n\r\n").problem, Problem::none);
    QCOMPARE(readAll(head + "Content-Length: 33554433\r\n\r\n").problem, Problem::tooLarge);
    QCOMPARE(readAll(head + "Content-Length: 99999999999999999999999999\r\n\r\n").problem, Problem::tooLarge);

    // Header bytes count their CR and LF: 4096 in all is fine, one more is too long.
    const QByteArray lengthLine = "Content-Length: 3\r\n";
    const QByteArray filler = "X-Pad: ";
    const qsizetype padTo4096 = 4096 - lengthLine.size() - filler.size() - 2 - 2;
    const QByteArray fits = head + lengthLine + filler + QByteArray(padTo4096, 'p') + "\r\n\r\nabc\r\n--frame--";
    QCOMPARE(readAll(fits).problem, Problem::ended);
    const QByteArray over = head + lengthLine + filler + QByteArray(padTo4096 + 1, 'p') + "\r\n\r\nabc";
    QCOMPARE(readAll(over).problem, Problem::headTooLong);

    // Smaller limits given by the owner.
    PictureParts small("frame", 10, 2);
    QCOMPARE(readChunks(small, {head + "Content-Length: 3\r\n"}).problem, Problem::headTooLong);
    PictureParts tiny("frame", 4096, 2);
    QCOMPARE(readChunks(tiny, {head + "Content-Length: 3\r\n"}).problem, Problem::tooLarge);
}

void TestKvmdMjpeg::invalidBoundaryNeverBegins()
{
    PictureParts parts("a@b");
    QCOMPARE(parts.problem(), Problem::notBegun);
    QCOMPARE(parts.feed(QByteArray("--a@b\r\n")), 0);
    // A quoted boundary may hold spaces, but not at its end.
    QCOMPARE(PictureParts("a b").problem(), Problem::none);
    QCOMPARE(PictureParts("ab ").problem(), Problem::notBegun);
    QCOMPARE(readAll(part("pic", "a b") + "--a b--", "a b").pictures, QList<QByteArray>{"pic"});
}

QTEST_GUILESS_MAIN(TestKvmdMjpeg)
#include "tst_kvmd_mjpeg.moc"
