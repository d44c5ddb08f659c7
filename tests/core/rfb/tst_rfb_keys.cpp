#include "core/input/keys_down.h"
#include "core/rfb/rfb_keys.h"

#include <QTest>

using namespace zorv::rfb;
using zorv::core::KeysDown;

class RfbKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usages_data()
    {
        QTest::addColumn<int>("usage");
        QTest::addColumn<bool>("shifted");
        QTest::addColumn<qint64>("keysym"); // -1: none
        QTest::newRow("a") << 0x04 << false << qint64(0x61);
        QTest::newRow("Z") << 0x1D << true << qint64(0x5A);
        QTest::newRow("1") << 0x1E << false << qint64(0x31);
        QTest::newRow("shifted 2 is @") << 0x1F << true << qint64(0x40);
        QTest::newRow("shifted 0") << 0x27 << true << qint64(0x29);
        QTest::newRow("Enter") << 0x28 << true << qint64(0xFF0D);
        QTest::newRow("shifted minus") << 0x2D << true << qint64(0x5F);
        QTest::newRow("slash") << 0x38 << false << qint64(0x2F);
        QTest::newRow("Caps Lock") << 0x39 << false << qint64(0xFFE5);
        QTest::newRow("F12") << 0x45 << false << qint64(0xFFC9);
        QTest::newRow("Delete") << 0x4C << false << qint64(0xFFFF);
        QTest::newRow("Up") << 0x52 << false << qint64(0xFF52);
        QTest::newRow("keypad 9") << 0x61 << false << qint64(0xFFB9);
        QTest::newRow("F24") << 0x73 << false << qint64(0xFFD5);
        QTest::newRow("right GUI") << 0xE7 << false << qint64(0xFFEC);
        QTest::newRow("none at 0x66") << 0x66 << false << qint64(-1);
        QTest::newRow("none at 0x03") << 0x03 << false << qint64(-1);
    }
    void usages()
    {
        QFETCH(int, usage);
        QFETCH(bool, shifted);
        QFETCH(qint64, keysym);
        const auto found = keysymOfUsage(std::uint8_t(usage), shifted);
        QCOMPARE(found ? qint64(*found) : qint64(-1), keysym);
    }

    void characters()
    {
        QCOMPARE(*keysymOfCharacter(U'\n'), 0xFF0Du);
        QCOMPARE(*keysymOfCharacter(U'~'), 0x7Eu);
        QCOMPARE(*keysymOfCharacter(U'\u00e9'), 0xE9u);
        QCOMPARE(*keysymOfCharacter(U'\u20ac'), 0x10020ACu);
        QCOMPARE(*keysymOfCharacter(U'\U0001F600'), 0x101F600u);
        for (char32_t refused : {char32_t(0x7F), char32_t(0x9F), char32_t(0x0D), char32_t(0xD800)})
            QVERIFY(!keysymOfCharacter(refused));
    }

    void heldKeysChangeInOrder()
    {
        KeysDown before;
        before.modifiers = 0x01 | 0x04; // left Ctrl, left Alt
        before.keys = {0x04, 0x05};
        KeysDown after;
        after.modifiers = 0x04 | 0x02; // left Alt, left Shift
        after.keys = {0x05, 0x06};
        const std::vector<KeyEvent> expected{{0x61, false}, {0xFFE3, false}, {0xFFE1, true}, {0x63, true}};
        QVERIFY(keyEventsBetween(before, after) == expected);
        QVERIFY(keyEventsBetween(after, after).empty());
        // Letting go of everything releases every key and modifier.
        QCOMPARE(keyEventsBetween(after, KeysDown{}).size(), std::size_t(4));
    }

    void pointerAndButtons()
    {
        QCOMPARE(pointerPixel(32767, 1920), 1919);
        QCOMPARE(pointerPixel(0, 1920), 0);
        QCOMPARE(pointerPixel(16383, 1080), 539);
        QCOMPARE(pointerPixel(40000, 1080), 1079);
        QCOMPARE(pointerPixel(-5, 1080), 0);
        QCOMPARE(pointerPixel(20000, 0), 0);
        QCOMPARE(rfbButtons(1), std::uint8_t(1));
        QCOMPARE(rfbButtons(2), std::uint8_t(4)); // right
        QCOMPARE(rfbButtons(4), std::uint8_t(2)); // middle
        QCOMPARE(rfbButtons(0xff), std::uint8_t(7));
    }

    // Typing goes in batches with pauses between: a batch is at least the batch size and
    // ends only where nothing pressed within it is still down.
    void typingBatchesEndWithNothingHeld_data()
    {
        QTest::addColumn<std::vector<KeyEvent>>("events");
        QTest::addColumn<int>("batch");
        QTest::addColumn<std::vector<std::size_t>>("ends");
        std::vector<KeyEvent> pairs;
        for (int i = 0; i < 20; ++i)
            pairs.insert(pairs.end(), {{0x61, true}, {0x61, false}});
        QTest::newRow("40 events of pairs, by 32") << pairs << 32 << std::vector<std::size_t>{32, 40};
        QTest::newRow("a batch of 3 takes the pair's release") << pairs << 3 << std::vector<std::size_t>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40};
        std::vector<KeyEvent> shifted; // "HH" as Shift down, H down, H up, Shift up
        for (int i = 0; i < 2; ++i)
            shifted.insert(shifted.end(), {{0xFFE1, true}, {0x48, true}, {0x48, false}, {0xFFE1, false}});
        QTest::newRow("shifted strokes by 2") << shifted << 2 << std::vector<std::size_t>{4, 8};
        std::vector<KeyEvent> held{{0xFFE3, true}};
        held.insert(held.end(), pairs.begin(), pairs.end());
        held.push_back({0xFFE3, false});
        QTest::newRow("a modifier held over the batch") << held << 8 << std::vector<std::size_t>{42};
        QTest::newRow("a key pressed twice before its releases")
            << std::vector<KeyEvent>{{0x61, true}, {0x61, true}, {0x61, false}, {0x62, true}, {0x62, false}} << 1
            << std::vector<std::size_t>{3, 5};
        QTest::newRow("a batch of 0 is a batch of 1") << std::vector<KeyEvent>{{0x61, true}, {0x61, false}} << 0
                                                      << std::vector<std::size_t>{2};
    }
    void typingBatchesEndWithNothingHeld()
    {
        QFETCH(std::vector<KeyEvent>, events);
        QFETCH(int, batch);
        QFETCH(std::vector<std::size_t>, ends);
        std::vector<std::size_t> seen;
        for (std::size_t at = 0; at < events.size();)
            seen.push_back(at = batchEnd(events, at, batch));
        QCOMPARE(seen, ends);
    }
};

QTEST_GUILESS_MAIN(RfbKeysTest)
#include "tst_rfb_keys.moc"
