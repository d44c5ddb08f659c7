#include "core/drivers/kvmd/kvmd_board_readers.h"

#include <QJsonDocument>
#include <QTest>

using namespace zorv::core;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class KvmdBoardReadersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boardEvents_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("state"); // empty: not a board event
        QTest::newRow("lights") << QByteArray("{\"event_type\": \"atx\", \"event\": {\"enabled\": true, \"busy\": false, \"leds\": {\"power\": true, \"hdd\": false}}}")
                                << QByteArray("{\"busy\": false, \"enabled\": true, \"leds\": {\"hdd\": false, \"power\": true}}");
        QTest::newRow("power word, odd members")
            << QByteArray("{\"event_type\": \"atx\", \"event\": {\"enabled\": 1, \"power\": \"on\", \"leds\": {\"power\": \"yes\"}}}")
            << QByteArray("{\"busy\": null, \"enabled\": null, \"leds\": {\"hdd\": null, \"power\": null}, \"power\": \"on\"}");
        QTest::newRow("unknown power word")
            << QByteArray("{\"event_type\": \"atx\", \"event\": {\"power\": \"hibernate\", \"leds\": []}}")
            << QByteArray("{\"busy\": null, \"enabled\": null, \"leds\": {}, \"power\": null}");
        QTest::newRow("other event") << QByteArray("{\"event_type\": \"atx_state\", \"event\": {\"enabled\": true}, \"x\": \"atx\"}")
                                     << QByteArray();
        QTest::newRow("event not an object") << QByteArray("{\"event_type\": \"atx\", \"event\": []}") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("\"atx\" {") << QByteArray();
        QTest::newRow("word unquoted") << QByteArray("{\"event_type\":\"atx\\u0000\"}") << QByteArray();
        QByteArray big = "{\"event_type\": \"atx\", \"event\": {\"enabled\": true}, \"pad\": \"";
        big += QByteArray(4096 - big.size() - 2, 'x') + "\"}";
        QTest::newRow("4096 bytes") << big << QByteArray("{\"busy\": null, \"enabled\": true, \"leds\": {}}");
        QTest::newRow("4097 bytes") << QByteArray(big).insert(big.size() - 2, 'x') << QByteArray();
    }

    void boardEvents()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, state);
        const std::optional<QJsonObject> read = kvmdBoardEvent(message);
        QCOMPARE(read.has_value(), !state.isEmpty());
        if (read)
            QCOMPARE(*read, QJsonDocument::fromJson(state).object());
    }

    void fingerbotEvents_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("exist"); // -1 nothing, 0 false, 1 true
        QTest::newRow("paired") << QByteArray("{\"event_type\": \"fingerbot\", \"event\": {\"exist\": true}}") << 1;
        QTest::newRow("none") << QByteArray("{\"event_type\": \"fingerbot\", \"event\": {\"exist\": false}}") << 0;
        QTest::newRow("exist not a bool") << QByteArray("{\"event_type\": \"fingerbot\", \"event\": {\"exist\": 1}}") << -1;
        QTest::newRow("board event") << QByteArray("{\"event_type\": \"atx\", \"event\": {\"fingerbot\": true}}") << -1;
        QTest::newRow("array") << QByteArray("[\"fingerbot\"]") << -1;
    }

    void fingerbotEvents()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, exist);
        const std::optional<bool> read = kvmdFingerbotEvent(message);
        QCOMPARE(read ? int(*read) : -1, exist);
    }

    void battery_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<int>("percent"); // -1: no reading
        QTest::newRow("80") << QByteArray("{\"battery\": 80}") << 80;
        QTest::newRow("100.4") << QByteArray("{\"battery\": 100.4}") << 100;
        QTest::newRow("99.5") << QByteArray("{\"battery\": 99.5}") << 100;
        QTest::newRow("24.5") << QByteArray("{\"battery\": 24.5}") << 25;
        QTest::newRow("255") << QByteArray("{\"battery\": 255}") << 100;
        QTest::newRow("0") << QByteArray("{\"battery\": 0}") << 0;
        QTest::newRow("300") << QByteArray("{\"battery\": 300}") << -1;
        QTest::newRow("-1") << QByteArray("{\"battery\": -1}") << -1;
        QTest::newRow("text") << QByteArray("{\"battery\": \"80\"}") << -1;
        QTest::newRow("none") << QByteArray("{}") << -1;
    }

    void battery()
    {
        QFETCH(QByteArray, result);
        QFETCH(int, percent);
        const std::optional<int> read = kvmdBattery(object(result.constData()));
        QCOMPARE(read.value_or(-1), percent);
    }
};

QTEST_GUILESS_MAIN(KvmdBoardReadersTest)
#include "tst_kvmd_board_readers.moc"
