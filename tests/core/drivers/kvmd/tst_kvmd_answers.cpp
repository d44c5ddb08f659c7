#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/wall/wall_records.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QSize>
#include <QtTest/QTest>

using namespace zorv::core;

namespace {

QJsonObject object(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return document.object();
}

QJsonValue value(const char* json) { return object(QByteArray("{\"v\":") + json + "}").value("v"); }

using Ports = QList<KvmPort>;

KvmPort port(const char* name, bool noLink = false)
{
    KvmPort p;
    p.name = QString::fromUtf8(name);
    if (noLink)
        p.signal = false;
    return p;
}

} // namespace

class TestKvmdAnswers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonAtPaths();
    void shortText_data();
    void shortText();
    void truthy();
    void result_data();
    void result();
    void streamWidth_data();
    void streamWidth();
    void lookStatus();
    void board_data();
    void board();
    void ports_data();
    void ports();
    void wakeTargets();
    void pictureSizeShowable();
    void powerKeys_data();
    void powerKeys();
};

void TestKvmdAnswers::jsonAtPaths()
{
    const QLatin1String a("a"), b("b");
    QVERIFY(jsonAt(object(R"({"a":5})"), {a, b}).isNull());
    QVERIFY(jsonAt(object(R"({"a":{}})"), {a, b}).isUndefined());
    QCOMPARE(jsonAt(object(R"({"a":{"b":[1]}})"), {a, b}), value("[1]"));
    QCOMPARE(jsonAt(value("7"), {}), value("7"));
}

void TestKvmdAnswers::shortText_data()
{
    QTest::addColumn<QJsonValue>("in");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("out");
    QTest::newRow("whole number") << value("12.0") << 40 << "12";
    QTest::newRow("negative whole") << value("-8999999999999999") << 40 << "-8999999999999999";
    QTest::newRow("huge") << value("1e16") << 40 << "1e+16";
    QTest::newRow("fraction") << QJsonValue(0.1 + 0.2) << 40 << "0.3";
    QTest::newRow("bool") << value("true") << 40 << "";
    QTest::newRow("array") << value("[\"a\"]") << 40 << "";
    QTest::newRow("object") << value("{}") << 40 << "";
    QTest::newRow("null") << value("null") << 40 << "";
    QTest::newRow("tab and line break") << QJsonValue("  a\tb\n\nc  ") << 40 << "a b c";
    QTest::newRow("controls and format") << QJsonValue(QString::fromUtf8("a\x01\u200B" "b\u2028c\uE000d")) << 40
                                         << "a b c d";
    QTest::newRow("cut") << QJsonValue("abcdef") << 3 << "abc";
    QTest::newRow("pair kept whole") << QJsonValue(QString::fromUtf8("ab😀")) << 3 << "ab";
    QTest::newRow("pair fits") << QJsonValue(QString::fromUtf8("ab😀")) << 4 << QString::fromUtf8("ab😀");
    QTest::newRow("lone surrogate kept") << QJsonValue(QString(QChar(0xD800)) + "x") << 10 << QString(QChar(0xD800)) + "x";
    // Only 8 x limit units are read: the spaces there leave nothing to show.
    QTest::newRow("looks at 8n") << QJsonValue(QString(16, ' ') + "x") << 2 << "";
}

void TestKvmdAnswers::shortText()
{
    QFETCH(QJsonValue, in);
    QFETCH(int, limit);
    QFETCH(QString, out);
    QCOMPARE(jsonShortText(in, limit), out);
}

void TestKvmdAnswers::truthy()
{
    for (const char* yes : {"true", "1", "-0.5", "\"x\"", "[0]", "{\"a\":0}"})
        QVERIFY2(jsonTruthy(value(yes)), yes);
    for (const char* no : {"false", "0", "\"\"", "[]", "{}", "null"})
        QVERIFY2(!jsonTruthy(value(no)), no);
    QVERIFY(!jsonTruthy(QJsonValue(QJsonValue::Undefined)));
}

void TestKvmdAnswers::result_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("fine");
    QTest::newRow("ok false") << QByteArray(R"({"ok": false, "result": {}})") << true;
    QTest::newRow("result array") << QByteArray(R"({"ok": true, "result": []})") << false;
    QTest::newRow("no ok") << QByteArray(R"({"result": {}})") << false;
    QTest::newRow("not json") << QByteArray("<html>") << false;
    QTest::newRow("array") << QByteArray("[]") << false;
    const QByteArray start = R"({"ok":true,"result":{"a":")";
    QByteArray longest = start + QByteArray(2097152 - start.size() - 3, 'x') + "\"}}";
    QTest::newRow("2 MiB") << longest << true;
    QTest::newRow("2 MiB and one") << QByteArray(" " + longest) << false;
}

void TestKvmdAnswers::result()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, fine);
    QCOMPARE(kvmdResult(answer), fine);
}

void TestKvmdAnswers::streamWidth_data()
{
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<int>("read"); // 0: nothing
    QTest::newRow("1920.0") << QByteArray("1920.0") << 1920;
    QTest::newRow("100000") << QByteArray("100000") << 100000;
    QTest::newRow("1920.5") << QByteArray("1920.5") << 0;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("100001") << QByteArray("100001") << 0;
    QTest::newRow("text") << QByteArray("\"1920\"") << 0;
}

void TestKvmdAnswers::streamWidth()
{
    QFETCH(QByteArray, width);
    QFETCH(int, read);
    const QJsonObject streamer = object(R"({"streamer":{"source":{"resolution":{"width":)" + width + "}}}}");
    QCOMPARE(kvmdStreamWidth(streamer).value_or(0), read);
}

void TestKvmdAnswers::lookStatus()
{
    kvmd::Looked looked;
    looked.streamer = object(R"({"streamer":{"source":{"online":false,"resolution":{"width":1280,"height":1024.5}}}})");
    Status status = kvmdLookStatus(looked);
    QCOMPARE(status.state, "no_signal");
    QCOMPARE(status.video.signal, std::optional<bool>(false));
    QCOMPARE(status.video.width, 1280);
    QCOMPARE(status.video.height, 0);
    QVERIFY(!status.usb.keyboard && !status.atx.enabled && !status.health.temp && status.ports.active == -1);

    // "hdmi" "signal" wins over "source" "online"; an absent signal is unknown but online.
    looked.streamer = object(R"({"streamer":{"hdmi":{"signal":true},"source":{"online":false}}})");
    QCOMPARE(kvmdLookStatus(looked).video.signal, std::optional<bool>(true));
    looked.streamer = object(R"({"streamer":{"hdmi":{"signal":null},"source":{"online":"yes"}}})");
    status = kvmdLookStatus(looked);
    QCOMPARE(status.state, "online");
    QVERIFY(!status.video.signal);

    looked.hid = object(R"({"keyboard":{"online":true},"mouse":{"absolute":true}})");
    looked.atx = object(R"({"enabled":true,"leds":{"power":true,"hdd":false}})");
    looked.info = object(R"({"health":{},"hw":{"health":{"temp":{"cpu":51.5}}}})");
    looked.model = "v4plus";
    looked.version = "3.291";
    looked.ports = KvmdPorts{{port("a"), port("b")}, 1};
    status = kvmdLookStatus(looked);
    QCOMPARE(status.usb.keyboard, std::optional<bool>(true));
    QVERIFY(status.atx.enabled);
    QCOMPARE(status.atx.power, std::optional<bool>(true));
    QCOMPARE(status.health.temp, std::optional<double>(51.5));
    QCOMPARE(status.about.model, "v4plus");
    QCOMPARE(status.about.version, "3.291");
    QCOMPARE(status.ports.list, (Ports{port("a"), port("b")}));
    QCOMPARE(status.ports.active, 1);

    // A board that is not enabled shows no power; odd temperatures are unknown.
    looked.atx = object(R"({"enabled":1,"power":"on"})");
    looked.info = object(R"({"health":{"temp":{"cpu":301}},"hw":{"health":{"temp":{"cpu":40}}}})");
    status = kvmdLookStatus(looked);
    QVERIFY(!status.atx.enabled && !status.atx.power);
    QVERIFY(!status.health.temp);
    looked.info = object(R"({"health":{"temp":{"cpu":"40"}}})");
    QVERIFY(!kvmdLookStatus(looked).health.temp);
    looked.info = object(R"({"health":{"temp":{"cpu":-100}}})");
    QCOMPARE(kvmdLookStatus(looked).health.temp, std::optional<double>(-100));
}

void TestKvmdAnswers::board_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<int>("power"); // -1 unknown, 0 off, 1 on
    QTest::newRow("on") << QByteArray(R"({"power":"on","leds":{"power":false}})") << 1;
    QTest::newRow("sleep") << QByteArray(R"({"power":"sleep"})") << 1;
    QTest::newRow("off") << QByteArray(R"({"power":"off","leds":{"hdd":true}})") << 0;
    QTest::newRow("power odd") << QByteArray(R"({"power":true,"leds":{"power":true}})") << -1;
    QTest::newRow("power null") << QByteArray(R"({"power":null,"leds":{"power":true}})") << -1;
    QTest::newRow("hdd on") << QByteArray(R"({"leds":{"power":false,"hdd":true}})") << 1;
    QTest::newRow("light off") << QByteArray(R"({"leds":{"power":false,"hdd":false}})") << 0;
    QTest::newRow("light on") << QByteArray(R"({"leds":{"power":true}})") << 1;
    QTest::newRow("light odd") << QByteArray(R"({"leds":{"power":1}})") << -1;
    QTest::newRow("nothing") << QByteArray(R"({})") << -1;
}

void TestKvmdAnswers::board()
{
    QFETCH(QByteArray, state);
    QFETCH(int, power);
    const auto read = kvmd::boardPower(object(state));
    QCOMPARE(read.has_value() ? int(*read) : -1, power);
    QVERIFY(kvmd::boardEnabled(object(R"({"enabled":true})")));
    QVERIFY(!kvmd::boardEnabled(object(R"({"enabled":"true"})")));
}

void TestKvmdAnswers::ports_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<Ports>("list");
    QTest::addColumn<int>("active");
    QTest::newRow("two, second active")
        << QByteArray(R"({"model":{"ports":[{"name":" One "},{"name":7}]},"summary":{"active_port":1}})") << true
        << Ports{port("One"), port("7")} << 1;
    QTest::newRow("links") << QByteArray(R"({"model":{"ports":[{},{}]},"video":{"links":[true,false]},
                                            "summary":{"active_port":0}})")
                           << true << Ports{port(""), port("", true)} << 0;
    QTest::newRow("links longer than names")
        << QByteArray(R"({"model":{"ports":[{"name":"a"}]},"video":{"links":["x",false,null]},"summary":{"active_port":2}})")
        << true << Ports{port("a"), port("", true), port("")} << 2;
    QTest::newRow("active past the ports")
        << QByteArray(R"({"model":{"ports":[{},{}]},"summary":{"active_port":2}})") << false << Ports{} << 0;
    QTest::newRow("active not whole")
        << QByteArray(R"({"model":{"ports":[{},{}]},"summary":{"active_port":0.5}})") << false << Ports{} << 0;
    QTest::newRow("no active") << QByteArray(R"({"model":{"ports":[{},{}]}})") << false << Ports{} << 0;
    QTest::newRow("one port") << QByteArray(R"({"model":{"ports":[{}]},"summary":{"active_port":0}})") << false
                              << Ports{} << 0;
    QByteArray twenty = R"({"summary":{"active_port":15},"model":{"ports":[)";
    Ports sixteen;
    for (int i = 0; i < 20; ++i) {
        twenty += (i ? ",{\"name\":\"p" : "{\"name\":\"p") + QByteArray::number(i) + "\"}";
        if (i < 16)
            sixteen.append(port(QByteArray("p" + QByteArray::number(i)).constData()));
    }
    QTest::newRow("twenty cut to sixteen") << twenty + "]}}" << true << sixteen << 15;
}

void TestKvmdAnswers::ports()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, shown);
    QFETCH(Ports, list);
    QFETCH(int, active);
    const auto read = kvmdPorts(object(answer));
    QCOMPARE(read.has_value(), shown);
    if (read) {
        QCOMPARE(read->first, list);
        QCOMPARE(read->second, active);
    }
}

void TestKvmdAnswers::wakeTargets()
{
    QJsonObject answer = object(R"({"devices":[
        {"mac":"AA-BB-CC-DD-EE-0F","ip":"10.0.0.7"},
        {"mac":"aa:bb-cc:dd:ee:ff","name":"  ","hostname":"desk\tpc","ip":"x"},
        {"mac":"aa:bb:cc:dd:ee","name":"five groups"},
        {"mac":"aa:bb:cc:dd:ee:ff ","name":"trailing space"},
        {"mac":7,"name":"not text"},
        "not an object",
        {"mac":"01:02:03:04:05:06"}]})");
    QCOMPARE(kvmdWakeTargets(answer), (QList<WakeTarget>{{"10.0.0.7", "AA-BB-CC-DD-EE-0F"},
                                                         {"desk pc", "aa:bb-cc:dd:ee:ff"},
                                                         {"", "01:02:03:04:05:06"}}));
    QVERIFY(kvmdWakeTargets(object(R"({"devices":{}})")).isEmpty());

    QJsonArray many;
    for (int i = 0; i < 201; ++i)
        many.append(QJsonObject{{"mac", "00:00:00:00:00:01"}, {"name", QString::number(i)}});
    const auto read = kvmdWakeTargets(QJsonObject{{"devices", many}});
    QCOMPARE(read.size(), 200);
    QCOMPARE(read.last().name, "199");
}

void TestKvmdAnswers::pictureSizeShowable()
{
    QVERIFY(isShowablePictureSize(QSize(16384, 2441)));
    QVERIFY(isShowablePictureSize(QSize(1, 1)));
    QVERIFY(!isShowablePictureSize(QSize(16384, 2442)));
    QVERIFY(!isShowablePictureSize(QSize(0, 10)));
    QVERIFY(!isShowablePictureSize(QSize(16385, 1)));
    QVERIFY(!isShowablePictureSize(QSize(2147483647, 1)));
}

void TestKvmdAnswers::powerKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("power");
    QTest::newRow("ctrl and power") << "Ctrl,Power" << true;
    QTest::newRow("alone") << "Power" << true;
    QTest::newRow("after an empty part") << ",,Power" << true;
    QTest::newRow("lower case") << "Ctrl,power" << false;
    QTest::newRow("leading space") << "Ctrl, Power" << false;
    QTest::newRow("longer word") << "PowerOff" << false;
    QTest::newRow("empty") << "" << false;
}

void TestKvmdAnswers::powerKeys()
{
    QFETCH(QString, keys);
    QFETCH(bool, power);
    QCOMPARE(keysHoldPower(keys), power);
}

QTEST_GUILESS_MAIN(TestKvmdAnswers)
#include "tst_kvmd_answers.moc"
