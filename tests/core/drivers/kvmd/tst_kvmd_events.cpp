#include "core/drivers/kvmd/kvmd_events.h"

#include <QtTest/QTest>

using namespace zorv::core::kvmd;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

QByteArray orNull(const std::optional<QByteArray>& message) { return message.value_or(QByteArray()); }

} // namespace

class TestKvmdEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keys_data();
    void keys();
    void keyTableHas110Rows();
    void buttons_data();
    void buttons();
    void moves_data();
    void moves();
    void relativeSteps_data();
    void relativeSteps();
    void relativeMessages();
    void wheel_data();
    void wheel();
    void ping();
};

void TestKvmdEvents::keys_data()
{
    QTest::addColumn<int>("usage");
    QTest::addColumn<QByteArray>("name"); // null: no message
    QTest::newRow("4") << 4 << QByteArray("KeyA");
    QTest::newRow("29") << 29 << QByteArray("KeyZ");
    QTest::newRow("30") << 30 << QByteArray("Digit1");
    QTest::newRow("39") << 39 << QByteArray("Digit0");
    QTest::newRow("49") << 49 << QByteArray("Backslash");
    QTest::newRow("51") << 51 << QByteArray("Semicolon");
    QTest::newRow("57") << 57 << QByteArray("CapsLock");
    QTest::newRow("69") << 69 << QByteArray("F12");
    QTest::newRow("88") << 88 << QByteArray("NumpadEnter");
    QTest::newRow("98") << 98 << QByteArray("Numpad0");
    QTest::newRow("101") << 101 << QByteArray("ContextMenu");
    QTest::newRow("135") << 135 << QByteArray("IntlRo");
    QTest::newRow("139") << 139 << QByteArray("NonConvert");
    QTest::newRow("224") << 224 << QByteArray("ControlLeft");
    QTest::newRow("231") << 231 << QByteArray("MetaRight");
    for (int none : {0, 3, 50, 102, 134, 140, 223, 232, 65535, -1})
        QTest::addRow("%d none", none) << none << QByteArray();
}

void TestKvmdEvents::keys()
{
    QFETCH(int, usage);
    QFETCH(QByteArray, name);
    if (name.isNull()) {
        QVERIFY(!keyJson(usage, true) && !keyBinary(usage, true) && !keyJson(usage, false));
        return;
    }
    QCOMPARE(orNull(keyBinary(usage, true)), "\x01\x01" + name);
    QCOMPARE(orNull(keyBinary(usage, false)), QByteArray("\x01\x00", 2) + name);
    QCOMPARE(orNull(keyJson(usage, true)), "{\"event\":{\"key\":\"" + name + "\",\"state\":true},\"event_type\":\"key\"}");
    QCOMPARE(orNull(keyJson(usage, false)), "{\"event\":{\"key\":\"" + name + "\",\"state\":false},\"event_type\":\"key\"}");
}

void TestKvmdEvents::keyTableHas110Rows()
{
    int rows = 0;
    for (int usage = 0; usage < 65536; ++usage)
        rows += kvmdKeyName(usage) != nullptr;
    QCOMPARE(rows, 110);
    QCOMPARE(orNull(keyBinary(4, true)), hex("0101 4B657941"));
    QCOMPARE(orNull(keyBinary(4, false)), hex("0100 4B657941"));
}

void TestKvmdEvents::buttons_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("1") << 1 << QByteArray("left");
    QTest::newRow("2") << 2 << QByteArray("right");
    QTest::newRow("3") << 3 << QByteArray("middle");
    QTest::newRow("4") << 4 << QByteArray("up");
    QTest::newRow("5") << 5 << QByteArray("down");
    QTest::newRow("0") << 0 << QByteArray();
    QTest::newRow("6") << 6 << QByteArray();
}

void TestKvmdEvents::buttons()
{
    QFETCH(int, number);
    QFETCH(QByteArray, name);
    if (name.isNull()) {
        QVERIFY(!buttonJson(number, true) && !buttonBinary(number, true));
        return;
    }
    QCOMPARE(orNull(buttonBinary(number, true)), "\x02\x01" + name);
    QCOMPARE(orNull(buttonBinary(number, false)), QByteArray("\x02\x00", 2) + name);
    QCOMPARE(orNull(buttonJson(number, false)),
             "{\"event\":{\"button\":\"" + name + "\",\"state\":false},\"event_type\":\"mouse_button\"}");
}

void TestKvmdEvents::moves_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("corner") << 0 << 0 << hex("03 8000 8000")
                            << QByteArray(R"({"event":{"to":{"x":-32768,"y":-32768}},"event_type":"mouse_move"})");
    QTest::newRow("far corner") << 32767 << 32767 << hex("03 7FFF 7FFF")
                                << QByteArray(R"({"event":{"to":{"x":32767,"y":32767}},"event_type":"mouse_move"})");
    QTest::newRow("1 and 16383") << 1 << 16383 << hex("03 8002 FFFE")
                                 << QByteArray(R"({"event":{"to":{"x":-32766,"y":-2}},"event_type":"mouse_move"})");
    QTest::newRow("16384 and 32766") << 16384 << 32766 << hex("03 0001 7FFD")
                                     << QByteArray(R"({"event":{"to":{"x":1,"y":32765}},"event_type":"mouse_move"})");
    QTest::newRow("clamped") << 40000 << -5 << hex("03 7FFF 8000")
                             << QByteArray(R"({"event":{"to":{"x":32767,"y":-32768}},"event_type":"mouse_move"})");
}

void TestKvmdEvents::moves()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QByteArray, binary);
    QFETCH(QByteArray, json);
    QCOMPARE(moveBinary(x, y), binary);
    QCOMPARE(moveJson(x, y), json);
}

void TestKvmdEvents::relativeSteps_data()
{
    using Steps = QList<std::pair<int, int>>;
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<Steps>("steps");
    QTest::newRow("zero") << 0 << 0 << Steps{};
    QTest::newRow("one") << 1 << 0 << Steps{{1, 0}};
    QTest::newRow("127") << -127 << 127 << Steps{{-127, 127}};
    QTest::newRow("300,-5") << 300 << -5 << Steps{{100, -1}, {100, -2}, {100, -2}};
    QTest::newRow("128") << 128 << 0 << Steps{{64, 0}, {64, 0}};
    QTest::newRow("-200,100") << -200 << 100 << Steps{{-100, 50}, {-100, 50}};
    QTest::newRow("clamped") << 5000 << -99999 << Steps(32, {127, -127});
}

void TestKvmdEvents::relativeSteps()
{
    using Steps = QList<std::pair<int, int>>;
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(Steps, steps);
    QCOMPARE(zorv::core::kvmd::relativeSteps(dx, dy), steps);
}

void TestKvmdEvents::relativeMessages()
{
    QCOMPARE(relativeBinary(5000, 0), QList<QByteArray>(32, hex("04 00 7F 00")));
    QCOMPARE(relativeBinary(-200, 100), QList<QByteArray>(2, hex("04 00 9C 32")));
    QVERIFY(relativeJson(0, 0).isEmpty());
    QVERIFY(relativeBinary(0, 0).isEmpty());
    QCOMPARE(relativeJson(1, 0),
             QList<QByteArray>{R"({"event":{"delta":{"x":1,"y":0}},"event_type":"mouse_relative"})"});
    // Odd steps still add up to the whole move.
    int sumX = 0, sumY = 0;
    for (const auto& [x, y] : zorv::core::kvmd::relativeSteps(-3001, 1777)) {
        QVERIFY(std::abs(x) <= 127 && std::abs(y) <= 127);
        sumX += x;
        sumY += y;
    }
    QCOMPARE(sumX, -3001);
    QCOMPARE(sumY, 1777);
}

void TestKvmdEvents::wheel_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("down, clamped") << 0 << -300 << hex("05 00 00 81")
                                   << QByteArray(R"({"event":{"delta":{"x":0,"y":-127}},"event_type":"mouse_wheel"})");
    QTest::newRow("both") << 200 << 1 << hex("05 00 7F 01")
                          << QByteArray(R"({"event":{"delta":{"x":127,"y":1}},"event_type":"mouse_wheel"})");
    QTest::newRow("zero") << 0 << 0 << QByteArray() << QByteArray();
}

void TestKvmdEvents::wheel()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(QByteArray, binary);
    QFETCH(QByteArray, json);
    QCOMPARE(orNull(wheelBinary(dx, dy)), binary);
    QCOMPARE(orNull(wheelJson(dx, dy)), json);
    QCOMPARE(wheelJson(dx, dy).has_value(), !json.isNull());
}

void TestKvmdEvents::ping()
{
    QCOMPARE(pingJson(), QByteArray(R"({"event":{},"event_type":"ping"})"));
}

QTEST_GUILESS_MAIN(TestKvmdEvents)
#include "tst_kvmd_events.moc"
