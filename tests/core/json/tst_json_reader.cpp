#include "support/heap_search.h"

#include "base/wipe.h"
#include "core/json/json_value.h"

#include <QTest>

#include <cmath>

using namespace zorv::core;
namespace base = zorv::base;
using json::maxValues;

namespace {

// An array of `count` elements, each the text `element`.
QByteArray arrayOf(int count, const QByteArray& element)
{
    QByteArray text = "[";
    text.reserve(count * (element.size() + 1) + 2);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += element;
    }
    return text + ']';
}

// An object of `count` members, all with the same key.
QByteArray objectOf(int count) { return '{' + arrayOf(count, "\"k\":0").sliced(1).chopped(1) + '}'; }

// `depth` containers one inside the other, the innermost empty.
QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

QByteArray nestedObjects(int depth)
{
    return QByteArray("{\"a\":").repeated(depth - 1) + "{}" + QByteArray(depth - 1, '}');
}

// The code of the text's failure, empty when it reads.
std::string failureOf(const QByteArray& text)
{
    const auto result = json::read(text);
    return result.ok() ? std::string() : result.error().code;
}

// The string the text holds, or the code of its failure.
QString stringIn(const QByteArray& text)
{
    const auto result = json::read(text);
    return result.ok() ? result->text : QString::fromStdString(result.error().code);
}

// A string value holding the given bytes as they are.
QByteArray quoted(const QByteArray& inside) { return '"' + inside + '"'; }

} // namespace

class JsonReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whether a text is accepted, and when not, the code of its failure.
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("code"); // empty when the text reads

        // White space: exactly tab, line feed, carriage return and space.
        QTest::newRow("empty") << QByteArray() << QByteArray("json:not_json");
        QTest::newRow("white space only") << QByteArray(" \t\r\n") << QByteArray("json:not_json");
        QTest::newRow("white space around everything") << QByteArray("\t[ 1 ,\r\n{ \"a\" : 2 } ]\n") << QByteArray();
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "1") << QByteArray("json:not_json");
        QTest::newRow("form feed between elements") << QByteArray("[1,\f2]") << QByteArray("json:not_json");
        QTest::newRow("vertical tab after the value") << QByteArray("1\v") << QByteArray("json:not_json");
        QTest::newRow("no-break space") << QByteArray("\xC2\xA0" "1") << QByteArray("json:not_json");

        // Containers and their punctuation.
        QTest::newRow("empty array") << QByteArray("[]") << QByteArray();
        QTest::newRow("empty object") << QByteArray("{ }") << QByteArray();
        QTest::newRow("trailing comma in array") << QByteArray("[1,]") << QByteArray("json:not_json");
        QTest::newRow("trailing comma in object") << QByteArray("{\"a\":1,}") << QByteArray("json:not_json");
        QTest::newRow("object begins with comma") << QByteArray("{,\"a\":1}") << QByteArray("json:not_json");
        QTest::newRow("array of a lone comma") << QByteArray("[,]") << QByteArray("json:not_json");
        QTest::newRow("two commas") << QByteArray("[1,,2]") << QByteArray("json:not_json");
        QTest::newRow("missing comma") << QByteArray("[1 2]") << QByteArray("json:not_json");
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}") << QByteArray("json:not_json");
        QTest::newRow("key not a string") << QByteArray("{a:1}") << QByteArray("json:not_json");
        QTest::newRow("member without value") << QByteArray("{\"a\":}") << QByteArray("json:not_json");
        QTest::newRow("unclosed array") << QByteArray("[1") << QByteArray("json:not_json");
        QTest::newRow("unclosed object") << QByteArray("{\"a\":1") << QByteArray("json:not_json");
        QTest::newRow("wrong closer") << QByteArray("[1}") << QByteArray("json:not_json");
        QTest::newRow("second value") << QByteArray("1 2") << QByteArray("json:not_json");
        QTest::newRow("byte after the value") << QByteArray("{}x") << QByteArray("json:not_json");
        QTest::newRow("NUL after the value") << QByteArray("1\0", 2) << QByteArray("json:not_json");

        // Literals.
        QTest::newRow("true false null") << QByteArray("[true,false,null]") << QByteArray();
        QTest::newRow("cut literal") << QByteArray("tru") << QByteArray("json:not_json");
        QTest::newRow("capital literal") << QByteArray("True") << QByteArray("json:not_json");
        QTest::newRow("literal running on") << QByteArray("nullx") << QByteArray("json:not_json");
        QTest::newRow("nan") << QByteArray("NaN") << QByteArray("json:not_json");

        // Number syntax, length and range.
        QTest::newRow("leading zero") << QByteArray("01") << QByteArray("json:not_json");
        QTest::newRow("leading zero in array") << QByteArray("[-01]") << QByteArray("json:not_json");
        QTest::newRow("lone minus") << QByteArray("-") << QByteArray("json:not_json");
        QTest::newRow("plus sign") << QByteArray("+1") << QByteArray("json:not_json");
        QTest::newRow("bare fraction") << QByteArray(".5") << QByteArray("json:not_json");
        QTest::newRow("point without digit") << QByteArray("1.") << QByteArray("json:not_json");
        QTest::newRow("point then exponent") << QByteArray("1.e5") << QByteArray("json:not_json");
        QTest::newRow("exponent without digit") << QByteArray("1e") << QByteArray("json:not_json");
        QTest::newRow("signed exponent without digit") << QByteArray("1e+") << QByteArray("json:not_json");
        QTest::newRow("hex") << QByteArray("0x10") << QByteArray("json:not_json");
        QTest::newRow("above double range") << QByteArray("1e400") << QByteArray("json:not_a_number");
        QTest::newRow("below double range") << QByteArray("-1e400") << QByteArray("json:not_a_number");
        QTest::newRow("just above the largest double") << QByteArray("1.7976931348623159e308") << QByteArray("json:not_a_number");
        QTest::newRow("number text of 64 bytes") << QByteArray("-" + QByteArray(63, '9')) << QByteArray();
        QTest::newRow("number text of 65 bytes") << QByteArray("-" + QByteArray(64, '9')) << QByteArray("json:not_a_number");
        QTest::newRow("fraction of 65 bytes") << QByteArray("0." + QByteArray(63, '1')) << QByteArray("json:not_a_number");

        // Strings: raw bytes and escapes.
        QTest::newRow("unterminated string") << QByteArray("\"abc") << QByteArray("json:not_json");
        QTest::newRow("raw line feed in string") << quoted("a\nb") << QByteArray("json:not_json");
        QTest::newRow("raw 0x1F in string") << quoted("\x1F") << QByteArray("json:not_json");
        QTest::newRow("raw NUL in string") << quoted(QByteArray(1, '\0')) << QByteArray("json:not_json");
        QTest::newRow("raw DEL in string") << quoted("\x7F") << QByteArray();
        QTest::newRow("unknown escape") << quoted("\\x41") << QByteArray("json:not_json");
        QTest::newRow("escaped apostrophe") << quoted("\\'") << QByteArray("json:not_json");
        QTest::newRow("backslash at the end") << QByteArray("\"\\") << QByteArray("json:not_json");
        QTest::newRow("three hex digits") << quoted("\\u004") << QByteArray("json:not_json");
        QTest::newRow("bad hex digit") << quoted("\\u00G1") << QByteArray("json:not_json");
        QTest::newRow("hex cut by the end") << QByteArray("\"\\u00") << QByteArray("json:not_json");

        // Surrogates written as escapes.
        QTest::newRow("pair") << quoted("\\uD83D\\uDE00") << QByteArray();
        QTest::newRow("lone low") << quoted("\\uDC00") << QByteArray("json:half_a_character");
        QTest::newRow("high then letter escape") << quoted("\\uD800\\u0041") << QByteArray("json:half_a_character");
        QTest::newRow("high then high") << quoted("\\uD800\\uDBFF") << QByteArray("json:half_a_character");
        QTest::newRow("high at string end") << quoted("\\uD800") << QByteArray("json:half_a_character");
        QTest::newRow("high then plain text") << quoted("\\uD800x") << QByteArray("json:half_a_character");
        QTest::newRow("high then other escape") << quoted("\\uD800\\n") << QByteArray("json:half_a_character");
        QTest::newRow("high at text end") << QByteArray("\"\\uD800") << QByteArray("json:half_a_character");
        QTest::newRow("high then bad hex") << quoted("\\uD800\\uDCZZ") << QByteArray("json:not_json");
        QTest::newRow("lone low as key") << QByteArray("{\"\\uDFFF\":1}") << QByteArray("json:half_a_character");

        // UTF-8 inside strings is strict; outside strings no byte above 0x7F is taken.
        QTest::newRow("two bytes") << quoted("\xC2\x80") << QByteArray();
        QTest::newRow("three bytes, highest") << quoted("\xEF\xBF\xBF") << QByteArray();
        QTest::newRow("four bytes, lowest") << quoted("\xF0\x90\x80\x80") << QByteArray();
        QTest::newRow("four bytes, highest") << quoted("\xF4\x8F\xBF\xBF") << QByteArray();
        QTest::newRow("overlong NUL") << quoted("\xC0\x80") << QByteArray("json:not_utf8");
        QTest::newRow("overlong C1") << quoted("\xC1\xBF") << QByteArray("json:not_utf8");
        QTest::newRow("overlong three bytes") << quoted("\xE0\x9F\xBF") << QByteArray("json:not_utf8");
        QTest::newRow("overlong four bytes") << quoted("\xF0\x8F\xBF\xBF") << QByteArray("json:not_utf8");
        QTest::newRow("encoded surrogate") << quoted("\xED\xA0\x80") << QByteArray("json:not_utf8");
        QTest::newRow("above U+10FFFF") << quoted("\xF4\x90\x80\x80") << QByteArray("json:not_utf8");
        QTest::newRow("lead F5") << quoted("\xF5\x80\x80\x80") << QByteArray("json:not_utf8");
        QTest::newRow("lone continuation") << quoted("a\x80") << QByteArray("json:not_utf8");
        QTest::newRow("byte FF") << quoted("\xFF") << QByteArray("json:not_utf8");
        QTest::newRow("missing continuation") << quoted("\xE2\x82x") << QByteArray("json:not_utf8");
        QTest::newRow("quote as continuation") << quoted("\xC3") << QByteArray("json:not_utf8");
        QTest::newRow("sequence cut by the end") << QByteArray("\"\xE2\x82") << QByteArray("json:not_utf8");
        QTest::newRow("bad UTF-8 in key") << QByteArray("{\"\xC0\x80\":1}") << QByteArray("json:not_utf8");
        QTest::newRow("overlong NUL outside") << QByteArray("\xC0\x80") << QByteArray("json:not_json");
        QTest::newRow("encoded surrogate outside") << QByteArray("[\xED\xA0\x80]") << QByteArray("json:not_json");
        QTest::newRow("above U+10FFFF outside") << QByteArray("1 \xF4\x90\x80\x80") << QByteArray("json:not_json");

        // Nesting: at most 32 containers.
        QTest::newRow("32 arrays") << nestedArrays(32) << QByteArray();
        QTest::newRow("33 arrays") << nestedArrays(33) << QByteArray("json:too_deep");
        QTest::newRow("32 objects") << nestedObjects(32) << QByteArray();
        QTest::newRow("33 objects") << nestedObjects(33) << QByteArray("json:too_deep");
        QTest::newRow("10000 open brackets") << QByteArray(10000, '[') << QByteArray("json:too_deep");
        QTest::newRow("31 arrays then a scalar") << QByteArray(QByteArray(31, '[') + "1" + QByteArray(31, ']')) << QByteArray();

        // The count of values: 250000 at most; keys do not count.
        QTest::newRow("250000 values") << arrayOf(maxValues - 1, "0") << QByteArray();
        QTest::newRow("250001 values") << arrayOf(maxValues, "0") << QByteArray("json:too_many");
        QTest::newRow("250001 values, last one bad") << QByteArray(arrayOf(maxValues - 1, "0").chopped(1) + ",x]")
                                                   << QByteArray("json:too_many");
        QTest::newRow("keys are not counted") << objectOf(maxValues - 1) << QByteArray();
        QTest::newRow("member values are counted") << objectOf(maxValues) << QByteArray("json:too_many");
    }

    void verdicts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, code);
        const auto result = json::read(text);
        if (code.isEmpty()) {
            QVERIFY2(result.ok(), result.ok() ? "" : result.error().code.c_str());
            return;
        }
        QVERIFY(!result.ok());
        QCOMPARE(QByteArray::fromStdString(result.error().code), code);
        QCOMPARE(result.error().message, std::string("This is not a text of JSON."));
    }

    void scalars_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("integral");
        QTest::addColumn<bool>("boolean");

        const int number = int(json::Kind::Number);
        QTest::newRow("padded integer") << QByteArray("  7\n") << number << 7.0 << true << false;
        QTest::newRow("fraction") << QByteArray("7.0") << number << 7.0 << false << false;
        QTest::newRow("exponent") << QByteArray("7e0") << number << 7.0 << false << false;
        QTest::newRow("capital exponent, signed") << QByteArray("25E-1") << number << 2.5 << false << false;
        QTest::newRow("negative") << QByteArray("-12") << number << -12.0 << true << false;
        QTest::newRow("zero") << QByteArray("0") << number << 0.0 << true << false;
        QTest::newRow("a tenth, nearest double") << QByteArray("0.1") << number << 0.1 << false << false;
        QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << number << 1.7976931348623157e308 << false << false;
        QTest::newRow("smallest subnormal") << QByteArray("5e-324") << number << 5e-324 << false << false;
        QTest::newRow("15 digits") << QByteArray("999999999999999") << number << 999999999999999.0 << true << false;
        QTest::newRow("2^53 + 1 rounds to even") << QByteArray("9007199254740993") << number << 9007199254740992.0 << true << false;
        QTest::newRow("past 64 bits") << QByteArray("123456789012345678901234567890") << number << 1.2345678901234568e29 << true << false;
        QTest::newRow("true") << QByteArray("true") << int(json::Kind::Bool) << 0.0 << false << true;
        QTest::newRow("false") << QByteArray("false") << int(json::Kind::Bool) << 0.0 << false << false;
        QTest::newRow("null") << QByteArray("null") << int(json::Kind::Null) << 0.0 << false << false;
    }

    void scalars()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(double, number);
        QFETCH(bool, integral);
        QFETCH(bool, boolean);
        const auto result = json::read(text);
        QVERIFY(result.ok());
        QCOMPARE(int(result->kind), kind);
        QCOMPARE(result->number, number); // exact: the conversion must not round differently
        QCOMPARE(result->integral, integral);
        QCOMPARE(result->boolean, boolean);
    }

    void negativeZeroKeepsItsSign()
    {
        const auto result = json::read("-0");
        QVERIFY(result.ok());
        QVERIFY(std::signbit(result->number));
    }

    void strings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty") << QByteArray("\"\"") << QString();
        QTest::newRow("plain") << QByteArray("\"rack 4, port 2\"") << QStringLiteral("rack 4, port 2");
        QTest::newRow("simple escapes") << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"") << QStringLiteral("\"\\/\b\f\n\r\t");
        QTest::newRow("u escapes, both cases") << QByteArray(R"("\u00e9\u00C9")") << QStringLiteral("éÉ");
        QTest::newRow("escaped NUL") << QByteArray(R"("a\u0000b")") << QStringView(u"a\0b", 3).toString();
        QTest::newRow("surrogate pair") << QByteArray(R"("\uD83D\uDE00")") << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("UTF-8 of each length") << QByteArray("\"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\"")
                                              << QString::fromUtf8("aé€\xF0\x9F\x98\x80z");
        QTest::newRow("long ASCII runs around an escape")
            << QByteArray("\"" + QByteArray(40, 'x') + "\\n" + QByteArray(40, 'y') + "\"")
            << QString(QString(40, u'x') + u'\n' + QString(40, u'y'));
        QTest::newRow("DEL") << QByteArray("\"\x7F\"") << QStringLiteral("\x7F");
    }

    void strings()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const auto result = json::read(text);
        QVERIFY(result.ok());
        QCOMPARE(result->kind, json::Kind::String);
        QCOMPARE(result->text, expected);

        // The same text as a key reads the same.
        const auto object = json::read(QByteArray("{" + text + ":null}"));
        QVERIFY(object.ok());
        QCOMPARE(object->members.size(), std::size_t(1));
        QCOMPARE(object->members[0].key, expected);
    }

    // Runs of plain text are scanned eight bytes at a time: the byte that ends a run must be
    // found wherever it sits in such a word, with plain text on both sides.
    void aRunEndsAtTheRightByteWhereverItSits()
    {
        for (int before = 0; before <= 17; ++before) {
            const QByteArray head(before, 'a');
            const QByteArray tail(17 - before, '!'); // 0x21, next to the quotation mark
            const QString plainHead(before, u'a');
            const QString plainTail(17 - before, u'!');
            const auto quote = [&](const char* middle) { return QByteArray('"' + head + middle + tail + '"'); };
            QCOMPARE(stringIn(quote("\\n")), QString(plainHead + u'\n' + plainTail));
            QCOMPARE(stringIn(quote("\xC3\xA9")), QString(plainHead + u'é' + plainTail));
            QCOMPARE(stringIn(quote("\x7F")), QString(plainHead + u'\x7F' + plainTail));
            QCOMPARE(failureOf(quote("\x1F")), std::string("json:not_json"));
            QCOMPARE(failureOf(quote("\xFF")), std::string("json:not_utf8"));
            QCOMPARE(stringIn(QByteArray('"' + head + '"')), plainHead);
            QCOMPARE(json::utf8Length(QByteArray(head + "\xC3\xA9" + tail)).value_or(-1), qsizetype(18));
            QVERIFY(!json::utf8Length(QByteArray(head + "\xC3" + tail)));
        }
    }

    void membersKeepTheirOrderAndFindTakesTheLast()
    {
        const auto result = json::read(R"({"a": 1, "b": [true, "x", {}], "a": 2, "\u0061": 3, "A": 4})");
        QVERIFY(result.ok());
        const json::Value& object = *result;
        QCOMPARE(object.kind, json::Kind::Object);
        QStringList keys;
        for (const auto& member : object.members)
            keys << member.key;
        QCOMPARE(keys, QStringList({"a", "b", "a", "a", "A"}));
        QCOMPARE(object.members[0].value.number, 1.0);
        QCOMPARE(object.members[2].value.number, 2.0);

        QVERIFY(object.find(u"a"));
        QCOMPARE(object.find(u"a")->number, 3.0);
        QCOMPARE(object.find(u"A")->number, 4.0);
        QVERIFY(!object.find(u"c"));
        QVERIFY(!object.find(u"a "));

        const json::Value* list = object.find(u"b");
        QVERIFY(list);
        QCOMPARE(list->kind, json::Kind::Array);
        QCOMPARE(list->items.size(), std::size_t(3));
        QVERIFY(list->items[0].boolean);
        QCOMPARE(list->items[1].text, QStringLiteral("x"));
        QCOMPARE(list->items[2].kind, json::Kind::Object);
        QVERIFY(!list->items[2].find(u"a"));
        QVERIFY(!list->find(u"a")); // an array has no members to find
    }

    void keysOfALargeTextReadTrueWhenTheyRepeat()
    {
        // A large text shares the QString of a key that comes again; keys that differ only
        // in their middle, or only in length, or that are long or empty, must stay apart.
        const QList<QByteArray> keys = {"abcdefgh-1-ijklmnop", "abcdefgh-2-ijklmnop", "host", "hos", "",
                                        "key-longer-than-thirty-two-bytes-x", "h\u00e9"};
        QByteArray text = "[";
        const int records = 200;
        for (int i = 0; i < records; ++i) {
            text += i ? ",{" : "{";
            for (int k = 0; k < keys.size(); ++k) {
                const auto& key = keys[(i + k) % keys.size()];
                text += (k ? ",\"" : "\"") + key + "\":" + QByteArray::number(k);
            }
            text += '}';
        }
        text += ']';
        QVERIFY(text.size() > 4096);

        const auto result = json::read(text);
        QVERIFY(result.ok());
        QCOMPARE(result->items.size(), std::size_t(records));
        for (int i = 0; i < records; ++i) {
            const auto& members = result->items[std::size_t(i)].members;
            for (int k = 0; k < keys.size(); ++k) {
                const QString expected = json::read(QByteArray('"' + keys[(i + k) % keys.size()] + '"'))->text;
                QCOMPARE(members[std::size_t(k)].key, expected);
            }
        }
    }

    // A string that needs decoding (a password with a letter beyond ASCII, a quotation mark and
    // a backslash) leaves no copy in the reader's scratch once the value read is zeroed: not
    // where a longer string grows the scratch past it, nor where the reader ends.
    void aDecodedSecretLeavesNoCopy_data()
    {
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("the last string decoded") << QByteArray();
        QTest::newRow("a longer one after it") << QByteArray("\\n" + QByteArray(300, 'x'));
    }

    void aDecodedSecretLeavesNoCopy()
    {
        QFETCH(QByteArray, after);
        HeapSearch search;
        const HeapSearch::Canary canary = search.addCanary("json-password");
        QByteArray text;
        text.reserve(512);
        text.append("{\"password\":\"");
        QString secret = search.textOf(canary);
        for (const QChar unit : secret) {
            if (unit == u'"' || unit == u'\\')
                text.append('\\');
            text.append(QString(unit).toUtf8());
        }
        base::wipe(secret);
        text.append('"');
        if (!after.isEmpty())
            text.append(",\"" + after + "\":\"" + after + "\"");
        text.append('}');
        {
            auto read = json::read(text);
            QVERIFY(read.ok());
            QVERIFY(read->find(u"password"));
            for (json::Member& member : read->members) {
                base::wipe(member.key);
                base::wipe(member.value.text);
            }
        }
        base::wipe(text);
        for (const HeapSearch::Found& found : search.find({canary.utf16, canary.utf8})) {
            QVERIFY2(found.ok(), qPrintable(found.trouble));
            QCOMPARE(found.places.size(), 0);
        }
    }

    void utf8Length_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length"); // -1: not strict UTF-8

        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("a, e acute") << QByteArray("a\xC3\xA9") << 2;
        QTest::newRow("control bytes count") << QByteArray("\0\t\x1F", 3) << 3;
        QTest::newRow("each length") << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << 4;
        QTest::newRow("long ASCII then two bytes") << QByteArray(QByteArray(37, 'q') + "\xC2\x80") << 38;
        QTest::newRow("FF") << QByteArray("\xFF") << -1;
        QTest::newRow("overlong") << QByteArray("abc\xC0\x80") << -1;
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << -1;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << -1;
        QTest::newRow("cut off") << QByteArray(QByteArray(20, 'a') + "\xF0\x9F\x98") << -1;
        QTest::newRow("continuation first") << QByteArray("\x80" "a") << -1;
    }

    void utf8Length()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        const auto counted = json::utf8Length(bytes);
        if (length < 0)
            QVERIFY(!counted);
        else
            QCOMPARE(counted.value_or(-1), qsizetype(length));
    }
};

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "tst_json_reader.moc"
