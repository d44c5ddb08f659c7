#include "core/bmc/console_messages.h"
#include "core/bmc/console_words.h"
#include "core/bmc/frame_assembly.h"
#include "core/bmc/usb_reports.h"

#include <QTest>

#include <cstring>

using namespace zorv::core;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes fromHex(const char* hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

QByteArray hexOf(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
}

// A message head written out by hand: type, length and status, little-endian.
Bytes head(int type, std::uint32_t length, int status)
{
    return {std::uint8_t(type), std::uint8_t(type >> 8), std::uint8_t(length), std::uint8_t(length >> 8),
            std::uint8_t(length >> 16), std::uint8_t(length >> 24), std::uint8_t(status), std::uint8_t(status >> 8)};
}

Bytes message(int type, int status, const Bytes& body)
{
    Bytes out = head(type, std::uint32_t(body.size()), status);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 438-byte sign-in body laid out from its offsets.
Bytes signInBody(const char* pass, const char* client, const char* server)
{
    Bytes body(438, 0);
    auto put = [&](std::size_t at, const char* text) { std::memcpy(body.data() + at, text, std::strlen(text)); };
    put(1, pass);
    put(130, client);
    put(195, "domain/username");
    put(324, "00-00-00-00-00-00");
    put(373, server);
    return body;
}

// A frame piece: 2 skipped bytes, the 86-byte head, then data.
Bytes firstPiece(int width, int height, std::uint32_t length, const Bytes& data, bool encrypted = false)
{
    Bytes piece(2 + 86, 0);
    std::uint8_t* h = piece.data() + 2;
    h[4] = std::uint8_t(width);
    h[5] = std::uint8_t(width >> 8);
    h[6] = std::uint8_t(height);
    h[7] = std::uint8_t(height >> 8);
    h[13] = std::uint8_t(width + 5);
    h[14] = std::uint8_t((width + 5) >> 8);
    h[15] = std::uint8_t(height + 7);
    h[16] = std::uint8_t((height + 7) >> 8);
    h[44] = 4;
    h[45] = 1;
    h[47] = 6;
    h[53] = encrypted ? 1 : 0;
    h[55] = 1;
    h[69] = std::uint8_t(length);
    h[70] = std::uint8_t(length >> 8);
    h[71] = std::uint8_t(length >> 16);
    h[72] = 0xEE; // not part of the length
    return piece + data;
}

} // namespace

class ConsoleWireTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtMessages_data()
    {
        QTest::addColumn<Bytes>("built");
        QTest::addColumn<Bytes>("expected");
        QTest::newRow("sign-in") << buildSignIn("Tok3n!~", "10.0.0.9", "bmc.example:443", false)
                                 << message(18, 1, signInBody("Tok3n!~", "10.0.0.9", "bmc.example:443"))
                                        + message(6, 0, {});
        QTest::newRow("sign-in reconnecting")
            << buildSignIn("p", "", "s", true)
            << message(58, 1, {}) + message(18, 1, signInBody("p", "", "s")) + message(6, 0, {});
        QTest::newRow("a letter of two bytes is one question mark")
            << buildSignIn("p", "ab\xc3\xa9" "cd", "s", false)
            << message(18, 1, signInBody("p", "ab?cd", "s")) + message(6, 0, {});
        const QByteArray longPass(200, 'x');
        QTest::newRow("a long pass keeps 128 characters and a zero")
            << buildSignIn(longPass, "", "", false)
            << message(18, 1, signInBody(QByteArray(128, 'x').constData(), "", "")) + message(6, 0, {});
        Bytes session(35);
        std::memcpy(session.data(), QByteArray(40, 'q').constData(), 35);
        QTest::newRow("session answer cut at 35 without a zero") << buildSessionAnswer(QByteArray(40, 'q'))
                                                                 << message(21, 0, session);
        Bytes shortSession(35, 0);
        std::memcpy(shortSession.data(), "abc", 3);
        QTest::newRow("session answer filled with zeros") << buildSessionAnswer("abc") << message(21, 0, shortSession);
        QTest::newRow("echo") << buildConsoleEcho({1, 2, 3}) << message(32, 1, {1, 2, 3}) + message(50, 1, {1, 2, 3});
        QTest::newRow("closing") << buildClosing() << fromHex("0800000000000000");
        QTest::newRow("message 60") << buildConsoleMessage(60, 0) << fromHex("3c00000000000000");
        // Keyboard: Ctrl+Shift with A and B down, report number 7.
        QTest::newRow("keyboard report")
            << buildKeyboardReport(0x03, Bytes{4, 5}.data(), 2, 7)
            << fromHex("0100290000000000" "4955534220202020" "010020" "5a" "09000000" "00301080" "0200" "0000"
                       "07000000" "00000000" "08" "0300040500000000");
        const Bytes eight{4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("keys beyond six are cut off")
            << buildKeyboardReport(0, eight.data(), 8, 1)
            << fromHex("0100290000000000" "4955534220202020" "010020" "60" "09000000" "00301080" "0200" "0000"
                       "01000000" "00000000" "08" "0000040506070809");
        QTest::newRow("absolute pointer clamped")
            << buildAbsolutePointerReport(1, 40000, -5, 300, 0x80000002)
            << fromHex("0100270000000000" "4955534220202020" "010020" "4f" "07000000" "00312080" "0201" "0000"
                       "02000000" "00000000" "06" "01ff7f00007f");
        QTest::newRow("relative pointer clamped")
            << buildRelativePointerReport(2, -300, 5, -1, 3)
            << fromHex("0100250000000000" "4955534220202020" "010020" "50" "05000000" "00312080" "0201" "0000"
                       "03000000" "00000000" "04" "028105ff");
    }

    void builtMessages()
    {
        QFETCH(Bytes, built);
        QFETCH(Bytes, expected);
        QCOMPARE(hexOf(built), hexOf(expected));
    }

    void signInBodyIs438Bytes()
    {
        const Bytes built = buildSignIn(QByteArray(128, '!'), QByteArray(64, 'c'), QByteArray(70, 's'), false);
        QCOMPARE(built.size(), std::size_t(8 + 438 + 8));
        QCOMPARE(built[2], std::uint8_t(438 & 0xFF));
        QCOMPARE(built[3], std::uint8_t(438 >> 8));
        // Every field ends in a zero byte, whatever the length of its text.
        for (std::size_t end : {1 + 129, 130 + 65, 373 + 65})
            QCOMPARE(built[8 + end - 1], std::uint8_t(0));
        QCOMPARE(built[8 + 373 + 63], std::uint8_t('s'));
    }

    void usbHeadsAddUpToZero()
    {
        for (int sequence : {0, 1, 255, 0x12345678, -1}) {
            for (const Bytes& packet : {buildKeyboardReport(0xFF, Bytes{0xE7, 0x04}.data(), 2, sequence),
                                        buildAbsolutePointerReport(7, 32767, 32767, -127, sequence),
                                        buildRelativePointerReport(7, 127, -127, 0, sequence)}) {
                std::uint8_t sum = 0;
                for (int i = 0; i < 32; ++i)
                    sum = std::uint8_t(sum + packet[8 + i]);
                QCOMPARE(sum, std::uint8_t(0));
                QCOMPARE(packet[8 + 27] & 0x80, 0); // the sequence's top bit is never sent
            }
        }
    }

    void closeReasons()
    {
        QCOMPARE(closeReasonText(9), std::string("the session's time was up"));
        QCOMPARE(closeReasonText(13), std::string("the controller was put back to how it came"));
        QVERIFY(closeReasonText(3).empty());
        QVERIFY(closeReasonText(0).empty());
    }

    // The console's words for a line's end; an unknown signer is put to the system's trust.
    void lineEndWords()
    {
        using zorv::core::consoleWords::lineEnd;
        QCOMPARE(lineEnd(6).code, std::string("cert_invalid"));
        QCOMPARE(lineEnd(6).message, std::string("The device's certificate was signed by a maker of certificates that the "
                                                 "system's trust does not know. Have the system trust that maker, and the "
                                                 "device is let in by that."));
        QCOMPARE(lineEnd(7).code, std::string("timeout"));
        QCOMPARE(lineEnd(12).code, std::string("bad_response"));
        QCOMPARE(lineEnd(9).message, std::string("The controller's console could not be opened"));
        QCOMPARE(lineEnd(15).message, std::string("The controller closed its console"));
        QCOMPARE(zorv::core::consoleWords::inMinutes(90000), QStringLiteral("in 2 minutes"));
        QCOMPARE(zorv::core::consoleWords::inMinutes(20000), QStringLiteral("in a minute"));
    }

    // Every split of a stream of three messages gives the same messages, each once, in order.
    void readingSplitAtEveryByte()
    {
        const Bytes stream = message(19, 2, {1}) + message(25, 0, Bytes(300, 0xAB)) + message(57, 0, {});
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            for (std::size_t cut2 = cut; cut2 <= stream.size(); cut2 += 37) {
                std::vector<std::uint8_t> pending;
                std::vector<ConsoleMessage> all;
                for (auto [from, to] : {std::pair{std::size_t(0), cut}, {cut, cut2}, {cut2, stream.size()}}) {
                    auto got = readConsoleMessages(pending, reinterpret_cast<const char*>(stream.data()) + from, to - from);
                    QVERIFY(got.ok());
                    for (auto& m : got.value())
                        all.push_back(std::move(m));
                }
                QCOMPARE(all.size(), std::size_t(3));
                QCOMPARE(all[0].type, std::uint16_t(19));
                QCOMPARE(all[0].status, std::uint16_t(2));
                QCOMPARE(all[0].body, Bytes{1});
                QCOMPARE(all[1].body, Bytes(300, 0xAB));
                QCOMPARE(all[2].type, std::uint16_t(57));
                QVERIFY(pending.empty());
            }
        }
    }

    void bodyAnswersOnlyWhenWhole()
    {
        std::vector<std::uint8_t> pending;
        const Bytes h = head(25, 4, 0);
        auto first = readConsoleMessages(pending, reinterpret_cast<const char*>(h.data()), h.size());
        QVERIFY(first.ok());
        QVERIFY(first->empty());
        QCOMPARE(pending.size(), std::size_t(8));
        const Bytes body{1, 2, 3, 4, 0x09, 0x00};
        auto second = readConsoleMessages(pending, reinterpret_cast<const char*>(body.data()), body.size());
        QVERIFY(second.ok());
        QCOMPARE(second->size(), std::size_t(1));
        QCOMPARE(pending, (Bytes{0x09, 0x00}));
    }

    void readingLimits()
    {
        std::vector<std::uint8_t> pending;
        Bytes over = head(25, 8388609, 0);
        auto refused = readConsoleMessages(pending, reinterpret_cast<const char*>(over.data()), over.size());
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().code, std::string("garbled"));
        QCOMPARE(refused.error().message, std::string("a message of 8388609 bytes"));

        pending.clear();
        Bytes most = head(25, 8388608, 0);
        QVERIFY(readConsoleMessages(pending, reinterpret_cast<const char*>(most.data()), most.size()).ok());

        pending.clear();
        std::vector<char> piece(8388672, 0); // messages of type 0 with empty bodies
        QVERIFY(!readConsoleMessages(pending, piece.data(), piece.size()).ok()); // over 256 messages
        QCOMPARE(pending.size(), piece.size()); // left as it was after appending
        pending.clear();
        piece.push_back(0);
        auto tooLong = readConsoleMessages(pending, piece.data(), piece.size());
        QCOMPARE(tooLong.error().message, std::string("more in one go than a console sends"));
        QVERIFY(pending.empty());

        Bytes many;
        for (int i = 0; i < 256; ++i)
            many = many + message(57, 0, {});
        pending.clear();
        auto all = readConsoleMessages(pending, reinterpret_cast<const char*>(many.data()), many.size());
        QCOMPARE(all->size(), std::size_t(256));
        Bytes halfMore = many + Bytes{57, 0, 0};
        pending.clear();
        QCOMPARE(readConsoleMessages(pending, reinterpret_cast<const char*>(halfMore.data()), halfMore.size())->size(),
            std::size_t(256));
        Bytes oneMore = many + message(57, 0, {});
        pending.clear();
        auto refusedMany = readConsoleMessages(pending, reinterpret_cast<const char*>(oneMore.data()), oneMore.size());
        QCOMPARE(refusedMany.error().message, std::string("more messages at once than a console sends"));
    }

    void frameOverThreePieces()
    {
        FrameAssembly assembly;
        const Bytes first = firstPiece(640, 480, 10, {1, 2, 3});
        auto a = assembly.add(first.data(), first.size());
        QVERIFY(a.ok() && !a->has_value());
        const Bytes second{0xFF, 0xFF, 4, 5, 6};
        auto b = assembly.add(second.data(), second.size());
        QVERIFY(b.ok() && !b->has_value());
        const Bytes third{0xFF, 0xFF, 7, 8, 9, 10, 11, 12}; // 11 and 12 lie beyond the frame
        auto c = assembly.add(third.data(), third.size());
        QVERIFY(c.ok() && c->has_value());
        const Frame& frame = **c;
        QCOMPARE(frame.data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(frame.head.width, 640);
        QCOMPARE(frame.head.height, 480);
        QCOMPARE(frame.head.gridWidth, 645);
        QCOMPARE(frame.head.gridHeight, 487);
        QCOMPARE(frame.head.strength, 4);
        QCOMPARE(frame.head.advanceStrength, 6);
        QVERIFY(frame.head.chromaAsLuma);
        QVERIFY(frame.head.subsampled);

        const Bytes empty = firstPiece(8, 8, 0, {});
        auto whole = assembly.add(empty.data(), empty.size());
        QVERIFY(whole.ok() && whole->has_value());
        QVERIFY((*whole)->data.empty());
    }

    void framesRefused_data()
    {
        QTest::addColumn<Bytes>("piece");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("short head") << Bytes(2 + 85, 0) << QByteArray("a frame that begins with less than what says how to read it");
        QTest::newRow("no body") << Bytes{} << QByteArray("a frame that begins with less than what says how to read it");
        QTest::newRow("encrypted") << firstPiece(8, 8, 1, {}, true)
                                   << QByteArray("a picture that is sent encrypted: this is not read yet");
        QTest::newRow("too long") << firstPiece(8, 8, 8388609, {}) << QByteArray("a frame longer than a screen can be");
    }

    void framesRefused()
    {
        QFETCH(Bytes, piece);
        QFETCH(QByteArray, text);
        FrameAssembly assembly;
        auto got = assembly.add(piece.data(), piece.size());
        QVERIFY(!got.ok());
        QCOMPARE(got.error().code, std::string("garbled"));
        QCOMPARE(QByteArray::fromStdString(got.error().message), text);
        // The assembly still waits for a frame's first piece.
        const Bytes good = firstPiece(8, 8, 1, {42});
        auto next = assembly.add(good.data(), good.size());
        QVERIFY(next.ok() && next->has_value());
    }
};

QTEST_APPLESS_MAIN(ConsoleWireTest)
#include "tst_console_wire.moc"
