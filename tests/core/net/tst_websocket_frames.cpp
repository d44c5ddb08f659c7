#include "core/net/frame_bounds.h"
#include "core/net/websocket_frames.h"

#include <QtTest/QTest>

using namespace zorv::core;
using namespace zorv::core::websocket;
using Outcome = FrameReader::Outcome;
using line::Kind;

namespace {

// A frame as a device sends it. lengthForm forces the 16- or 64-bit length encoding.
QByteArray deviceFrame(quint8 opcode, const QByteArray& payload, bool fin = true, quint8 rsv = 0,
                       bool masked = false, int lengthForm = 0)
{
    QByteArray f;
    f.append(char((fin ? 0x80 : 0) | rsv | opcode));
    const quint8 maskBit = masked ? 0x80 : 0;
    const qint64 n = payload.size();
    if (lengthForm == 0 && n < 126) {
        f.append(char(maskBit | n));
    } else if (lengthForm != 64 && n < 65536) {
        f.append(char(maskBit | 126)).append(char(n >> 8)).append(char(n));
    } else {
        f.append(char(maskBit | 127));
        for (int i = 7; i >= 0; --i)
            f.append(char(quint64(n) >> (8 * i)));
    }
    if (masked)
        f.append(QByteArray(4, '\0'));
    return f + payload;
}

struct Recorder : FrameSink {
    QStringList got;
    bool hold = false;
    int endAfter = -1; // the line ends inside this delivery (0-based)
    bool held() const override { return hold; }
    bool note(const QString& what)
    {
        got << what;
        return endAfter < 0 || got.size() <= endAfter;
    }
    bool text(const QByteArray& t) override { return note("t:" + QString::fromUtf8(t)); }
    bool bytes(const QByteArray& b) override { return note("b:" + QString::fromLatin1(b.toHex())); }
    void pong(const QByteArray& p) override { got << "pong:" + QString::fromLatin1(p); }
};

// Keeps what was delivered as it came.
struct Keeper : FrameSink {
    QList<QByteArray> got;
    bool held() const override { return false; }
    bool text(const QByteArray& t) override { return got << t, true; }
    bool bytes(const QByteArray& b) override { return got << b, true; }
    void pong(const QByteArray&) override {}
};

const QByteArray answerHead = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

FrameReader::Rules rules(Kind kind, qint64 largest = 1 << 20, qint64 texts = 0)
{
    return {kind, largest, 1 << 30, 2000, texts};
}

} // namespace

Q_DECLARE_METATYPE(FrameReader::Rules)
Q_DECLARE_METATYPE(FrameReader::Outcome)
Q_DECLARE_METATYPE(QList<QByteArray>)

class FramesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clientFrameHeaders_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("short") << 5 << QByteArray::fromHex("8185");
        QTest::newRow("125") << 125 << QByteArray::fromHex("81fd");
        QTest::newRow("126") << 126 << QByteArray::fromHex("81fe007e");
        QTest::newRow("65535") << 65535 << QByteArray::fromHex("81feffff");
        QTest::newRow("65536") << 65536 << QByteArray::fromHex("81ff0000000000010000");
    }
    void clientFrameHeaders()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, head);
        const QByteArray payload(size, 'a');
        const QByteArray frame = clientFrame(Text, payload, 0x01020304);
        QCOMPARE(frame.size(), clientHeaderSize(size) + size);
        QCOMPARE(frame.left(head.size()), head);
        QCOMPARE(frame.mid(head.size(), 4), QByteArray::fromHex("01020304"));
        // Unmasking with the mask, byte i with mask byte i mod 4, gives the payload back.
        const QByteArray body = frame.mid(head.size() + 4);
        for (int i = 0; i < size; ++i)
            QCOMPARE(char(body[i] ^ "\x01\x02\x03\x04"[i % 4]), 'a');
    }

    void closeFrameCarries1000()
    {
        const QByteArray frame = clientFrame(Close, QByteArray("\x03\xe8", 2), 0);
        QCOMPARE(frame, QByteArray::fromHex("888200000000") + QByteArray("\x03\xe8", 2));
    }

    void closeFramesCarryTheirStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("normal") << int(closeNormal) << QByteArray("\x03\xe8", 2);
        QTest::newRow("bad text") << int(closeBadText) << QByteArray("\x03\xef", 2);
    }
    void closeFramesCarryTheirStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, payload);
        const QByteArray frame = closeFrame(quint16(status));
        QCOMPARE(frame.left(2), QByteArray::fromHex("8882"));
        QCOMPARE(frame.size(), 8);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(char(frame[6 + i] ^ frame[2 + i]), payload[i]);
    }

    void cleanText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("clean");
        QTest::newRow("ascii") << QByteArray("hello") << true;
        QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true;
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three") << QByteArray("\xe0\x80\xaf") << false;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("truncated") << QByteArray("ab\xe2\x82") << false;
        QTest::newRow("lone follower") << QByteArray("\x80") << false;
        QTest::newRow("five-byte lead") << QByteArray("\xf8\x88\x80\x80\x80") << false;
    }
    void cleanText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, clean);
        QCOMPARE(websocket::cleanText(bytes), clean);
    }

    void reading_data()
    {
        QTest::addColumn<FrameReader::Rules>("given");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closing");
        QTest::addColumn<FrameReader::Outcome>("outcome");
        QTest::addColumn<QStringList>("got");
        QTest::addColumn<int>("left"); // bytes not consumed

        const auto server = rules(Kind::Server);
        const auto signalling = rules(Kind::Signalling);
        const auto console = rules(Kind::WebConsole);
        const QByteArray hi = deviceFrame(Text, "hi");

        QTest::newRow("text on server") << server << hi << false << Outcome::More << QStringList{"t:hi"} << 0;
        QTest::newRow("binary on server") << server << deviceFrame(Binary, "\x01\x02") << false
                                          << Outcome::More << QStringList{"b:0102"} << 0;
        QTest::newRow("RSV1") << server << deviceFrame(Text, "hi", true, 0x40) << false << Outcome::Broke
                              << QStringList{} << 4;
        QTest::newRow("RSV3") << server << deviceFrame(Text, "hi", true, 0x10) << false << Outcome::Broke
                              << QStringList{} << 4;
        QTest::newRow("masked") << server << deviceFrame(Text, "hi", true, 0, true) << false
                                << Outcome::Broke << QStringList{} << 8;
        QTest::newRow("opcode 3") << server << deviceFrame(3, "hi") << false << Outcome::Broke
                                  << QStringList{} << 4;
        QTest::newRow("opcode 11") << server << deviceFrame(11, "") << false << Outcome::Broke
                                   << QStringList{} << 2;
        QTest::newRow("half header") << server << hi.left(1) << false << Outcome::More << QStringList{} << 1;
        QTest::newRow("half payload") << server << hi.left(3) << false << Outcome::More << QStringList{} << 3;
        QTest::newRow("long form accepted") << server << deviceFrame(Text, "hi", true, 0, false, 64) << false
                                            << Outcome::More << QStringList{"t:hi"} << 0;
        QTest::newRow("64-bit top bit")
            << server << QByteArray::fromHex("81ff8000000000000001") + "x" << false << Outcome::Broke
            << QStringList{} << 11;
        QTest::newRow("over largest") << rules(Kind::Server, 3) << deviceFrame(Binary, "abcd") << false
                                      << Outcome::Broke << QStringList{} << 6;
        QTest::newRow("server text over 65536")
            << server << deviceFrame(Text, QByteArray(65537, 'a')) << false << Outcome::Broke << QStringList{}
            << 65537 + 10;
        QTest::newRow("ping answered") << server << deviceFrame(Ping, "12345") + hi << false << Outcome::More
                                       << QStringList{"pong:12345", "t:hi"} << 0;
        QTest::newRow("ping of 130 bytes") << server << deviceFrame(Ping, QByteArray(130, 'p')) << false
                                           << Outcome::Broke << QStringList{} << 134;
        QTest::newRow("ping without FIN") << server << deviceFrame(Ping, "x", false) << false
                                          << Outcome::Broke << QStringList{} << 3;
        QTest::newRow("pong ignored") << server << deviceFrame(Pong, "x") << false << Outcome::More
                                      << QStringList{} << 0;
        QTest::newRow("close stops") << server << deviceFrame(Close, "\x03\xe8") + hi << false
                                     << Outcome::CloseCame << QStringList{} << 4;
        QTest::newRow("three-frame text on signalling")
            << signalling
            << deviceFrame(Text, "ab", false) + deviceFrame(Ping, "") + deviceFrame(Continuation, "cd", false)
                   + deviceFrame(Continuation, "ef")
            << false << Outcome::More << QStringList{"pong:", "t:abcdef"} << 0;
        QTest::newRow("binary on signalling") << signalling << deviceFrame(Binary, "x") << false
                                              << Outcome::Broke << QStringList{} << 3;
        QTest::newRow("text on console") << console << deviceFrame(Text, "x") << false << Outcome::Broke
                                         << QStringList{} << 3;
        QTest::newRow("binary on console") << console << deviceFrame(Binary, "\xff") << false << Outcome::More
                                           << QStringList{"b:ff"} << 0;
        QTest::newRow("stray continuation") << server << deviceFrame(Continuation, "x") << false
                                            << Outcome::Broke << QStringList{} << 3;
        QTest::newRow("new message inside one")
            << server << deviceFrame(Text, "a", false) + deviceFrame(Text, "b") << false << Outcome::Broke
            << QStringList{} << 3;
        QTest::newRow("assembled over largest")
            << rules(Kind::Server, 4) << deviceFrame(Binary, "abc", false) + deviceFrame(Continuation, "de")
            << false << Outcome::Broke << QStringList{} << 4;
        QTest::newRow("overlong UTF-8") << server << deviceFrame(Text, "\xc0\xaf") << false << Outcome::BadText
                                        << QStringList{} << 0;
        QTest::newRow("NUL in text") << server << deviceFrame(Text, QByteArray("a\0", 2)) << false
                                     << Outcome::BadText << QStringList{} << 0;
        QTest::newRow("surrogate split across frames")
            << signalling << deviceFrame(Text, "\xed", false) + deviceFrame(Continuation, "\xa0\x80") << false
            << Outcome::BadText << QStringList{} << 0;
        QTest::newRow("UTF-8 split across frames")
            << signalling << deviceFrame(Text, "\xe2\x82", false) + deviceFrame(Continuation, "\xac") << false
            << Outcome::More << QStringList{QStringLiteral("t:\u20ac")} << 0;
        QTest::newRow("ordinary skips data")
            << rules(Kind::Ordinary) << deviceFrame(Binary, "abc") + deviceFrame(Text, "hi") << false
            << Outcome::More << QStringList{} << 0;
        QTest::newRow("ordinary accepts short texts")
            << rules(Kind::Ordinary, 1 << 20, 2) << deviceFrame(Text, "hi") + deviceFrame(Text, "hey")
                   + deviceFrame(Text, "x", false) + deviceFrame(Continuation, "y")
            << false << Outcome::More << QStringList{"t:hi"} << 0;
        QTest::newRow("ordinary: stray continuation")
            << rules(Kind::Ordinary, 1 << 20, 10) << hi + deviceFrame(Continuation, "x", true) << false
            << Outcome::Broke << QStringList{"t:hi"} << 3;
        QTest::newRow("ordinary: new text inside a split one")
            << rules(Kind::Ordinary, 1 << 20, 10) << deviceFrame(Text, "a", false) + hi + deviceFrame(Continuation, "b")
            << false << Outcome::Broke << QStringList{} << 7;
        QTest::newRow("ordinary: new binary inside a split one")
            << rules(Kind::Ordinary, 1 << 20, 10) << deviceFrame(Binary, "a", false) + deviceFrame(Binary, "b")
            << false << Outcome::Broke << QStringList{} << 3;
        QTest::newRow("ordinary skips a payload split over reads")
            << rules(Kind::Ordinary) << deviceFrame(Binary, "abcdef").left(4) << false << Outcome::More
            << QStringList{} << 0;
        QTest::newRow("closing throws data, finds close")
            << server << hi + deviceFrame(Ping, "x") + deviceFrame(Close, "") << true << Outcome::CloseCame
            << QStringList{} << 0;
        QTest::newRow("closing ordinary still gets texts")
            << rules(Kind::Ordinary, 1 << 20, 10) << hi << true << Outcome::More << QStringList{"t:hi"} << 0;
        // Texts an ordinary line hands on are held to the same UTF-8 as on the other kinds.
        const std::pair<const char*, QByteArray> unclean[] = {{"overlong", "\xc0\xaf"},
            {"surrogate", "\xed\xa0\x80"}, {"above U+10FFFF", "\xf4\x90\x80\x80"}, {"cut short", "ok\xe2\x82"},
            {"NUL", QByteArray("a\0", 2)}};
        for (const auto& [name, text] : unclean) {
            QTest::addRow("ordinary: %s text", name) << rules(Kind::Ordinary, 1 << 20, 10)
                << hi + deviceFrame(Text, text) + hi << false << Outcome::BadText << QStringList{"t:hi"} << 4;
            QTest::addRow("closing ordinary: %s text", name) << rules(Kind::Ordinary, 1 << 20, 10)
                << deviceFrame(Text, text) << true << Outcome::BadText << QStringList{} << 0;
            // The texts it skips (too long, or split over frames) are held to it too.
            QTest::addRow("ordinary: %s text skipped", name) << rules(Kind::Ordinary)
                << deviceFrame(Text, text) + hi << false << Outcome::BadText << QStringList{} << 4;
            QTest::addRow("ordinary: %s text split", name) << rules(Kind::Ordinary, 1 << 20, 10)
                << hi + deviceFrame(Text, text.left(1), false) + deviceFrame(Continuation, text.mid(1)) + hi
                << false << Outcome::BadText << QStringList{"t:hi"} << 4;
        }
        QTest::newRow("ordinary: a character split across frames")
            << rules(Kind::Ordinary, 1 << 20, 10)
            << deviceFrame(Text, "\xe2\x82", false) + deviceFrame(Continuation, "\xac") + hi << false
            << Outcome::More << QStringList{"t:hi"} << 0;
        QTest::newRow("ordinary: a character cut by an empty last frame")
            << rules(Kind::Ordinary, 1 << 20, 10)
            << deviceFrame(Text, "\xe2\x82", false) + deviceFrame(Continuation, "") + hi << false
            << Outcome::BadText << QStringList{} << 4;
        QTest::newRow("ordinary: binary is not text")
            << rules(Kind::Ordinary, 1 << 20, 10)
            << deviceFrame(Binary, "\xed", false) + deviceFrame(Continuation, "\xa0\x80") + hi << false
            << Outcome::More << QStringList{"t:hi"} << 0;
    }
    void reading()
    {
        QFETCH(FrameReader::Rules, given);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closing);
        QFETCH(FrameReader::Outcome, outcome);
        QFETCH(QStringList, got);
        QFETCH(int, left);
        FrameReader reader(given);
        Recorder sink;
        qsizetype at = 0;
        QCOMPARE(reader.read(bytes.constData(), bytes.size(), at, closing, closing, 0, sink), outcome);
        QCOMPARE(sink.got, got);
        QCOMPARE(bytes.size() - at, left);
    }

    // Bytes arriving one at a time give the same deliveries as arriving at once.
    void readingByteByByte()
    {
        const QByteArray bytes = deviceFrame(Text, "ab", false) + deviceFrame(Continuation, QByteArray(300, 'c'))
            + deviceFrame(Binary, QByteArray(70000, 'd'), true, 0, false, 64) + deviceFrame(Text, "z");
        FrameReader reader(rules(Kind::Server));
        Recorder sink;
        QByteArray buffer;
        qsizetype at = 0;
        for (const char c : bytes) {
            buffer.append(c);
            QCOMPARE(reader.read(buffer.constData(), buffer.size(), at, false, false, 0, sink), Outcome::More);
        }
        QCOMPARE(at, buffer.size());
        QCOMPARE(sink.got.size(), 3);
        QCOMPARE(sink.got[0], "t:ab" + QString(300, 'c'));
        QCOMPARE(sink.got[2], QStringLiteral("t:z"));
    }

    // A skipped text read a byte at a time is checked across every cut: a character split over
    // frames and reads passes, a surrogate split so ends the line.
    void skippedTextsAreCheckedAcrossReads_data()
    {
        QTest::addColumn<QByteArray>("character");
        QTest::addColumn<FrameReader::Outcome>("outcome");
        QTest::newRow("euro sign") << QByteArray("\xe2\x82\xac") << Outcome::More;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << Outcome::BadText;
    }
    void skippedTextsAreCheckedAcrossReads()
    {
        QFETCH(QByteArray, character);
        QFETCH(FrameReader::Outcome, outcome);
        const QByteArray bytes = deviceFrame(Text, QByteArray(300, 'a') + character.left(1), false)
            + deviceFrame(Continuation, character.mid(1)) + deviceFrame(Text, "z");
        FrameReader reader(rules(Kind::Ordinary, 1 << 20, 10));
        Recorder sink;
        QByteArray buffer;
        qsizetype at = 0;
        Outcome last = Outcome::More;
        for (qsizetype i = 0; i < bytes.size() && last == Outcome::More; ++i) {
            buffer.append(bytes[i]);
            last = reader.read(buffer.constData(), buffer.size(), at, false, false, 0, sink);
        }
        QCOMPARE(last, outcome);
        QCOMPARE(sink.got, outcome == Outcome::More ? QStringList{"t:z"} : QStringList{});
    }

    void heldStopsAndEndingStops()
    {
        const QByteArray bytes = deviceFrame(Text, "a") + deviceFrame(Text, "b") + deviceFrame(Text, "c");
        FrameReader reader(rules(Kind::Server));
        Recorder sink;
        sink.hold = true;
        qsizetype at = 0;
        QCOMPARE(reader.read(bytes.constData(), bytes.size(), at, false, false, 0, sink), Outcome::Stopped);
        QCOMPARE(at, 0);
        sink.hold = false;
        sink.endAfter = 0; // the receiver of the first message ends the line
        QCOMPARE(reader.read(bytes.constData(), bytes.size(), at, false, false, 0, sink), Outcome::Stopped);
        QCOMPARE(sink.got, QStringList({"t:a"}));
        QCOMPARE(at, 3);
    }

    void pingsUnansweredOnceCloseSent()
    {
        const QByteArray bytes = deviceFrame(Ping, "x");
        FrameReader reader(rules(Kind::Server));
        Recorder sink;
        qsizetype at = 0;
        QCOMPARE(reader.read(bytes.constData(), bytes.size(), at, false, true, 0, sink), Outcome::More);
        QVERIFY(sink.got.isEmpty());
    }

    void perSecondLimits_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<qint64>("step"); // ms of the line's clock between frames
        QTest::addColumn<bool>("broke");
        QTest::newRow("2000 in a second") << 2000 << qint64(0) << false;
        QTest::newRow("2001 in a second") << 2001 << qint64(0) << true;
        QTest::newRow("2001 across two seconds") << 2001 << qint64(1) << false;
    }
    void perSecondLimits()
    {
        QFETCH(int, frames);
        QFETCH(qint64, step);
        QFETCH(bool, broke);
        FrameReader reader(rules(Kind::Server));
        Recorder sink;
        const QByteArray one = deviceFrame(Pong, "");
        qint64 now = 500;
        Outcome last = Outcome::More;
        for (int i = 0; i < frames && last == Outcome::More; ++i, now += step) {
            qsizetype at = 0;
            last = reader.read(one.constData(), one.size(), at, false, false, now, sink);
        }
        QCOMPARE(last == Outcome::Broke, broke);
    }

    void bytesPerSecondCountsSkippedPayloads()
    {
        FrameReader reader({Kind::Ordinary, 1 << 20, 100, 2000, 0});
        Recorder sink;
        const QByteArray bytes = deviceFrame(Binary, QByteArray(90, 'x')) + deviceFrame(Binary, QByteArray(20, 'y'));
        qsizetype at = 0;
        QCOMPARE(reader.read(bytes.constData(), bytes.size(), at, false, false, 0, sink), Outcome::Broke);
    }

    // A message whose one frame is all of the buffer it lies in is handed on in that memory,
    // which it keeps alive; any other is copied out. Either way the bytes end with a zero.
    void wholeFrameHandedOnUncopied_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<qsizetype>("spare");
        QTest::addColumn<bool>("shared");
        const QByteArray large(20000, 'q');
        QTest::newRow("one binary frame") << deviceFrame(Binary, large) << qsizetype(0) << true;
        QTest::newRow("one text frame") << deviceFrame(Text, large) << qsizetype(0) << true;
        QTest::newRow("a frame and more") << deviceFrame(Binary, large) + deviceFrame(Ping, {})
                                          << qsizetype(0) << false;
        QTest::newRow("bytes before the frame") << deviceFrame(Pong, "p") + deviceFrame(Binary, large)
                                                << qsizetype(0) << false;
        QTest::newRow("much room to spare") << deviceFrame(Binary, large) << qsizetype(200000) << false;
        QTest::newRow("a message in two frames")
            << deviceFrame(Binary, large.left(5), false) + deviceFrame(Continuation, large.mid(5))
            << qsizetype(0) << false;
    }

    void wholeFrameHandedOnUncopied()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(qsizetype, spare);
        QFETCH(bool, shared);
        // Exactly its size, as the line reads a large frame, or with room to spare.
        buffer = QByteArray(buffer.constData(), buffer.size());
        if (spare > 0)
            buffer.reserve(buffer.size() + spare);
        const char* const begin = buffer.constData();
        const char* const end = begin + buffer.size();
        FrameReader reader(rules(Kind::Server));
        Keeper sink;
        qsizetype at = 0;
        QCOMPARE(reader.read(buffer.constData(), buffer.size(), at, false, false, 0, sink, &buffer),
                 Outcome::More);
        QCOMPARE(at, buffer.size());
        buffer = QByteArray(); // the message outlives the buffer it came in
        QCOMPARE(sink.got.size(), 1);
        const QByteArray& message = sink.got.first();
        QCOMPARE(message, QByteArray(20000, 'q'));
        QCOMPARE(message.constData()[message.size()], '\0');
        QCOMPARE(message.constData() >= begin && message.constData() < end, shared);
    }

    // Where frames lie, followed over a stream cut into pieces of every size: the answer head,
    // then frames; what is left of the frame under way; and streams that cannot be followed.
    void frameBoundsFollowTheStream_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("lastLarge");
        const QByteArray large = deviceFrame(Binary, QByteArray(70000, 'l'), true, 0, false, 64);
        const QByteArray frames = deviceFrame(Text, "a") + deviceFrame(Binary, QByteArray(300, 'b')) + large;
        QTest::newRow("whole frames") << answerHead + frames << true << qint64(0) << false << true;
        QTest::newRow("small after large") << answerHead + large + deviceFrame(Ping, {}) << true << qint64(0)
                                           << false << false;
        QTest::newRow("inside a payload") << answerHead + frames.chopped(1000) << false << qint64(1000)
                                          << false << true;
        QTest::newRow("inside a header") << answerHead + deviceFrame(Text, "a") + large.left(6) << false
                                         << qint64(0) << false << false;
        QTest::newRow("inside the head") << answerHead.chopped(2) << false << qint64(0) << false << false;
        QTest::newRow("masked frame") << answerHead + deviceFrame(Binary, "m", true, 0, true) + frames
                                      << false << qint64(0) << true << false;
        QTest::newRow("over the largest")
            << answerHead + deviceFrame(Binary, QByteArray(70001, 'o'), true, 0, false, 64) << false
            << qint64(0) << true << false;
        QTest::newRow("head never ends") << QByteArray(17000, 'h') + frames << false << qint64(0) << true
                                         << false;
    }

    void frameBoundsFollowTheStream()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, atStart);
        QFETCH(qint64, left);
        QFETCH(bool, lost);
        QFETCH(bool, lastLarge);
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), qsizetype(4096), stream.size()}) {
            FrameBounds bounds(70000);
            for (qsizetype from = 0; from < stream.size(); from += piece)
                bounds.passed(stream.constData() + from, std::min(piece, stream.size() - from));
            const QByteArray where = "pieces of " + QByteArray::number(piece);
            QVERIFY2(bounds.atFrameStart() == atStart, where);
            QVERIFY2(bounds.leftOfFrame() == left, where);
            QVERIFY2(bounds.lost() == lost, where);
            QVERIFY2(bounds.lastCarried(16384) == lastLarge, where);
        }
    }
};

QTEST_APPLESS_MAIN(FramesTest)
#include "tst_websocket_frames.moc"
