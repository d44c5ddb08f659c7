#include "core/input/key_codes.h"

#include <QTest>

#include <set>

using zorv::input::hidUsage;
using zorv::input::Pressed;
using zorv::input::pressedOfEvdev;

class KeyCodesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usages_data()
    {
        QTest::addColumn<uint>("scan");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<uint>("virtualKey");
        QTest::addColumn<int>("usage");
        QTest::newRow("left control") << 0x1Du << false << 0xA2u << 0xE0;
        QTest::newRow("right control") << 0x1Du << true << 0xA3u << 0xE4;
        QTest::newRow("pause by its virtual key") << 0x45u << false << 0x13u << 0x48;
        QTest::newRow("num lock with E0") << 0x45u << true << 0x90u << 0x53;
        QTest::newRow("num lock without E0") << 0x45u << false << 0x90u << 0x53;
        QTest::newRow("fake shift of E0 sequences") << 0x2Au << true << 0xA0u << 0;
        QTest::newRow("left control added to AltGr") << 0x21Du << false << 0xA2u << 0;
        QTest::newRow("no virtual key") << 0x1Eu << false << 255u << 0;
        QTest::newRow("scan 0x55") << 0x55u << false << 0x00u << 0;
        QTest::newRow("delete") << 0x53u << true << 0x2Eu << 0x4C;
        QTest::newRow("keypad point") << 0x53u << false << 0x6Eu << 0x63;
        QTest::newRow("E0 past the table") << 0x5Eu << true << 0x01u << 0;
        QTest::newRow("F24") << 0x76u << false << 0x87u << 0x73;
    }
    void usages()
    {
        QFETCH(uint, scan);
        QFETCH(bool, extended);
        QFETCH(uint, virtualKey);
        QFETCH(int, usage);
        QCOMPARE(int(hidUsage(Pressed{scan, std::uint8_t(extended), virtualKey})), usage);
    }

    // Every key of a 105-key (ISO) keyboard, as Linux numbers it, reaches its own HID usage.
    void wholeKeyboard()
    {
        struct Key {
            std::uint32_t evdev;
            int usage;
        };
        const Key keys[] = {
            {1, 0x29},   {59, 0x3A},  {60, 0x3B},  {61, 0x3C},  {62, 0x3D},  {63, 0x3E},  {64, 0x3F},  {65, 0x40},
            {66, 0x41},  {67, 0x42},  {68, 0x43},  {87, 0x44},  {88, 0x45},  {99, 0x46},  {70, 0x47},  {119, 0x48},
            {41, 0x35},  {2, 0x1E},   {3, 0x1F},   {4, 0x20},   {5, 0x21},   {6, 0x22},   {7, 0x23},   {8, 0x24},
            {9, 0x25},   {10, 0x26},  {11, 0x27},  {12, 0x2D},  {13, 0x2E},  {14, 0x2A},  {110, 0x49}, {102, 0x4A},
            {104, 0x4B}, {69, 0x53},  {98, 0x54},  {55, 0x55},  {74, 0x56},  {15, 0x2B},  {16, 0x14},  {17, 0x1A},
            {18, 0x08},  {19, 0x15},  {20, 0x17},  {21, 0x1C},  {22, 0x18},  {23, 0x0C},  {24, 0x12},  {25, 0x13},
            {26, 0x2F},  {27, 0x30},  {28, 0x28},  {111, 0x4C}, {107, 0x4D}, {109, 0x4E}, {71, 0x5F},  {72, 0x60},
            {73, 0x61},  {78, 0x57},  {58, 0x39},  {30, 0x04},  {31, 0x16},  {32, 0x07},  {33, 0x09},  {34, 0x0A},
            {35, 0x0B},  {36, 0x0D},  {37, 0x0E},  {38, 0x0F},  {39, 0x33},  {40, 0x34},  {43, 0x31},  {75, 0x5C},
            {76, 0x5D},  {77, 0x5E},  {42, 0xE1},  {86, 0x64},  {44, 0x1D},  {45, 0x1B},  {46, 0x06},  {47, 0x19},
            {48, 0x05},  {49, 0x11},  {50, 0x10},  {51, 0x36},  {52, 0x37},  {53, 0x38},  {54, 0xE5},  {103, 0x52},
            {79, 0x59},  {80, 0x5A},  {81, 0x5B},  {96, 0x58},  {29, 0xE0},  {125, 0xE3}, {56, 0xE2},  {57, 0x2C},
            {100, 0xE6}, {126, 0xE7}, {127, 0x65}, {97, 0xE4},  {105, 0x50}, {108, 0x51}, {106, 0x4F}, {82, 0x62},
            {83, 0x63},
        };
        QCOMPARE(int(std::size(keys)), 105);
        std::set<int> seen;
        for (const Key& key : keys) {
            const auto pressed = pressedOfEvdev(key.evdev);
            QVERIFY2(pressed.has_value(), qPrintable(QString::number(key.evdev)));
            QCOMPARE(int(hidUsage(*pressed)), key.usage);
            QVERIFY2(pressed->virtualKey != 255 && pressed->virtualKey != 0, qPrintable(QString::number(key.evdev)));
            seen.insert(key.usage);
        }
        QCOMPARE(int(seen.size()), 105);
    }

    void notKeys()
    {
        for (std::uint32_t code : {0u, 84u, 113u, 114u, 115u, 240u, 300u})
            QVERIFY(!pressedOfEvdev(code).has_value());
    }

    void releaseKeys()
    {
        QCOMPARE(zorv::input::releaseUsageOf(0x45), std::uint16_t(0x45));
        QCOMPARE(zorv::input::releaseUsageOf(0x47), std::uint16_t(0x47));
        QCOMPARE(zorv::input::releaseUsageOf(0x04), std::uint16_t(0xE4));
        for (std::uint16_t usage : {std::uint16_t(0x45), std::uint16_t(0x47), std::uint16_t(0xE4)})
            QCOMPARE(hidUsage(*pressedOfEvdev(zorv::input::evdevOfRelease(usage))), usage);
    }
};

QTEST_APPLESS_MAIN(KeyCodesTest)
#include "tst_key_codes.moc"
