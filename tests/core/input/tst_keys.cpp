#include "core/input/button_bit.h"
#include "core/input/key_combination.h"
#include "core/input/keys_down.h"
#include "core/input/us_key_strokes.h"

#include <QTest>

using zorv::core::KeysDown;
using zorv::core::KeyStroke;
using Usages = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(Usages)

namespace {

const QString notACombination = QStringLiteral("Not a valid key combination");
const QString tooManyKeys = QStringLiteral("A keyboard can hold six keys at once, plus Ctrl, Alt, Shift and Win");

QString letters(int count, QChar letter = u'a')
{
    return QString(count, letter);
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void combinationsThatRead_data()
    {
        QTest::addColumn<QString>("combination");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Usages>("keys");
        QTest::newRow("ctrl alt del") << "ControlLeft,AltLeft,Delete" << 0x05 << Usages{0x4C};
        QTest::newRow("every modifier")
            << "ControlLeft,ShiftLeft,AltLeft,MetaLeft,ControlRight,ShiftRight,AltRight,MetaRight" << 0xFF << Usages{};
        QTest::newRow("a modifier twice") << "ShiftLeft,ShiftLeft" << 0x02 << Usages{};
        QTest::newRow("a key twice") << "KeyA,KeyA" << 0x00 << Usages{0x04, 0x04};
        QTest::newRow("six keys and two modifiers") << "ControlLeft,KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,MetaRight" << 0x81
                                                    << Usages{0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
        QTest::newRow("letters and digits ends")
            << "KeyZ,Digit1,Digit9,Digit0" << 0 << Usages{0x1D, 0x1E, 0x26, 0x27};
        QTest::newRow("editing keys") << "Enter,Escape,Backspace,Tab,Space,CapsLock" << 0
                                      << Usages{0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x39};
        QTest::newRow("marks") << "Minus,Equal,BracketLeft,BracketRight,Backslash,Semicolon" << 0
                               << Usages{0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33};
        QTest::newRow("more marks") << "Quote,Backquote,Comma,Period,Slash" << 0
                                    << Usages{0x34, 0x35, 0x36, 0x37, 0x38};
        QTest::newRow("function keys") << "F1,F12" << 0 << Usages{0x3A, 0x45};
        QTest::newRow("block above arrows") << "PrintScreen,ScrollLock,Pause,Insert,Home,PageUp" << 0
                                            << Usages{0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B};
        QTest::newRow("rest of the block") << "Delete,End,PageDown,ArrowRight,ArrowLeft,ArrowDown" << 0
                                           << Usages{0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51};
        QTest::newRow("keypad") << "ArrowUp,NumLock,NumpadDivide,NumpadMultiply,NumpadSubtract,NumpadAdd" << 0
                                << Usages{0x52, 0x53, 0x54, 0x55, 0x56, 0x57};
        QTest::newRow("keypad digits") << "NumpadEnter,Numpad1,Numpad9,Numpad0,NumpadDecimal,ContextMenu" << 0
                                       << Usages{0x58, 0x59, 0x61, 0x62, 0x63, 0x65};
    }

    void combinationsThatRead()
    {
        QFETCH(QString, combination);
        QFETCH(int, modifiers);
        QFETCH(Usages, keys);
        const auto read = zorv::core::parseKeys(combination, QStringLiteral("Pi"));
        QVERIFY2(read.ok(), read.ok() ? "" : read.error().message.c_str());
        QCOMPARE(int(read->modifiers), modifiers);
        QCOMPARE(read->keys, keys);
    }

    void everyLetterHasItsUsage()
    {
        for (int i = 0; i < 26; ++i) {
            const auto read = zorv::core::parseKeys(QStringLiteral("Key") + QChar(u'A' + i), QStringLiteral("Pi"));
            QVERIFY(read.ok());
            QCOMPARE(read->keys, Usages{std::uint8_t(0x04 + i)});
        }
        for (int i = 1; i <= 12; ++i)
            QCOMPARE(zorv::core::parseKeys(QStringLiteral("F%1").arg(i), QStringLiteral("Pi"))->keys,
                Usages{std::uint8_t(0x39 + i)});
    }

    void combinationsThatFail_data()
    {
        QTest::addColumn<QString>("combination");
        QTest::addColumn<QString>("ownMessage");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "" << notACombination;
        QTest::newRow("lower-case start") << "controlLeft" << "" << notACombination;
        QTest::newRow("space after comma") << "ControlLeft, AltLeft" << "" << notACombination;
        QTest::newRow("trailing comma") << "KeyA," << "" << notACombination;
        QTest::newRow("one letter") << "A" << "" << notACombination;
        QTest::newRow("seventeen characters") << QString("A" + letters(16)) << "" << notACombination;
        QTest::newRow("not ASCII") << "Key\u00c4" << "" << notACombination;
        QTest::newRow("nine names") << "KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,KeyG,KeyH,KeyI" << "" << notACombination;
        QTest::newRow("unknown name") << "ControlLeft,Fn" << "" << "Pi %2 has no Fn key";
        QTest::newRow("names are case-sensitive") << "Keya" << "" << "Pi %2 has no Keya key";
        QTest::newRow("no name for 0x32") << "IntlHash" << "" << "Pi %2 has no IntlHash key";
        QTest::newRow("caller's message") << "F13" << "Cannot send %1 here" << "Cannot send F13 here";
        QTest::newRow("seven keys") << "KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,KeyG" << "" << tooManyKeys;
        QTest::newRow("unknown before too many") << "KeyA,KeyB,KeyC,KeyD,KeyE,KeyF,KeyG,Fn" << ""
                                                 << "Pi %2 has no Fn key";
    }

    void combinationsThatFail()
    {
        QFETCH(QString, combination);
        QFETCH(QString, ownMessage);
        QFETCH(QString, message);
        // The machine's name holds a place marker that must come out as it stands.
        const auto read = zorv::core::parseKeys(combination, QStringLiteral("Pi %2"), ownMessage);
        QVERIFY(!read.ok());
        QCOMPARE(read.error().code, std::string("invalid"));
        QCOMPARE(read.error().messageText(), message);
    }

    void pressingKeepsSixKeysNewestLast()
    {
        KeysDown down;
        for (std::uint8_t usage = 0x04; usage <= 0x0A; ++usage)
            QVERIFY(down.press(usage, true));
        QCOMPARE(down.keys, (Usages{0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}));
        QVERIFY(!down.press(0x05, true));
        QVERIFY(!down.press(0x0B, false));
        QVERIFY(down.press(0x07, false));
        QCOMPARE(down.keys, (Usages{0x05, 0x06, 0x08, 0x09, 0x0A}));
        QVERIFY(down.press(0x04, true));
        QCOMPARE(down.keys, (Usages{0x05, 0x06, 0x08, 0x09, 0x0A, 0x04}));
    }

    void pressingModifiersAndUsagesOutOfRange()
    {
        KeysDown down;
        QVERIFY(down.press(0xE1, true));
        QVERIFY(!down.press(0xE1, true));
        QVERIFY(down.press(0xE7, true));
        QCOMPARE(int(down.modifiers), 0x82);
        QVERIFY(down.press(0xE1, false));
        QVERIFY(!down.press(0xE1, false));
        QCOMPARE(int(down.modifiers), 0x80);
        QVERIFY(!down.press(0x03, true));
        QVERIFY(!down.press(0xE8, true));
        QVERIFY(down.keys.empty());
        QVERIFY(down.press(0xDD, true));
        QCOMPARE(down.keys, Usages{0xDD});
    }

    void theWholeUsLayout()
    {
        // Each usage with the character it types, then the one it types with Shift.
        const std::pair<std::uint8_t, const char*> layout[] = {
            {0x1E, "1!"}, {0x1F, "2@"}, {0x20, "3#"}, {0x21, "4$"}, {0x22, "5%"}, {0x23, "6^"},
            {0x24, "7&"}, {0x25, "8*"}, {0x26, "9("}, {0x27, "0)"}, {0x2D, "-_"}, {0x2E, "=+"},
            {0x2F, "[{"}, {0x30, "]}"}, {0x31, "\\|"}, {0x33, ";:"}, {0x34, "'\""}, {0x35, "`~"},
            {0x36, ",<"}, {0x37, ".>"}, {0x38, "/?"},
        };
        QString text;
        std::vector<KeyStroke> expected;
        for (int i = 0; i < 26; ++i) {
            text += QChar(u'a' + i) + QString(QChar(u'A' + i));
            expected.push_back({0, {std::uint8_t(0x04 + i)}});
            expected.push_back({0x02, {std::uint8_t(0x04 + i)}});
        }
        for (const auto& [usage, pair] : layout) {
            text += QLatin1String(pair);
            expected.push_back({0, {usage}});
            expected.push_back({0x02, {usage}});
        }
        text += QStringLiteral("\t \n");
        expected.push_back({0, {0x2B}});
        expected.push_back({0, {0x2C}});
        expected.push_back({0, {0x28}});
        const auto strokes = zorv::core::usKeyStrokes(text);
        QVERIFY(strokes.ok());
        QCOMPARE(strokes->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2(strokes.value()[i] == expected[i], qPrintable(QStringLiteral("stroke %1").arg(i)));
    }

    void typing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("strokes");
        QTest::addColumn<QString>("failure");
        const QString untypable = QStringLiteral("Character %1 of the text cannot be typed on a US keyboard layout");
        const QString badLength = QStringLiteral("Text must be 1 to 2000 characters");
        QTest::newRow("CR LF types one Enter") << "a\r\nb" << 3 << "";
        QTest::newRow("lone CR") << "a\r" << 0 << untypable.arg(2);
        QTest::newRow("CR before CR LF") << "\r\r\n" << 0 << untypable.arg(1);
        QTest::newRow("skipped CR is not counted") << "a\r\n\x01" << 0 << untypable.arg(3);
        QTest::newRow("DEL") << "\x7f" << 0 << untypable.arg(1);
        QTest::newRow("accented letter") << "caf\u00e9" << 0 << untypable.arg(4);
        QTest::newRow("emoji") << QString::fromUtf8("a\xf0\x9f\x98\x80") << 0 << untypable.arg(2);
        QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << 0 << untypable.arg(1);
        QTest::newRow("empty") << "" << 0 << badLength;
        QTest::newRow("2000 letters") << letters(2000) << 2000 << "";
        QTest::newRow("2001 letters") << letters(2001) << 0 << badLength;
        QTest::newRow("1001 CR LF pairs are 2002 characters") << QString("\r\n").repeated(1001) << 0 << badLength;
        // 2001 UTF-16 units but 2000 characters: the length is fine, the emoji is not.
        QTest::newRow("emoji as character 2000") << QString(letters(1999) + QString::fromUtf8("\xf0\x9f\x98\x80")) << 0
                                                 << untypable.arg(2000);
    }

    void typing()
    {
        QFETCH(QString, text);
        QFETCH(int, strokes);
        QFETCH(QString, failure);
        const auto typed = zorv::core::usKeyStrokes(text);
        if (failure.isEmpty()) {
            QVERIFY2(typed.ok(), typed.ok() ? "" : typed.error().message.c_str());
            QCOMPARE(int(typed->size()), strokes);
        } else {
            QVERIFY(!typed.ok());
            QCOMPARE(typed.error().code, std::string("invalid"));
            QCOMPARE(typed.error().messageText(), failure);
        }
    }

    void crLfTypesEnter()
    {
        const auto typed = zorv::core::usKeyStrokes(QStringLiteral("a\r\nb"));
        QVERIFY(typed.ok());
        QVERIFY(typed.value() == (std::vector<KeyStroke>{{0, {0x04}}, {0, {0x28}}, {0, {0x05}}}));
    }

    void buttonBits_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("bit");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("left") << 1 << 0x01;
        QTest::newRow("middle") << 2 << 0x02;
        QTest::newRow("right") << 3 << 0x04;
        QTest::newRow("back") << 4 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    void buttonBits()
    {
        QFETCH(int, button);
        QFETCH(int, bit);
        QCOMPARE(int(zorv::core::buttonBit(button)), bit);
    }
};

QTEST_GUILESS_MAIN(KeysTest)
#include "tst_keys.moc"
