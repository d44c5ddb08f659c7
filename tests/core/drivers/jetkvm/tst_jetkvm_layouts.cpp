#include "core/drivers/jetkvm/jetkvm_layouts.h"
#include "core/json/json_value.h"

#include <QtTest/QTest>

#include <algorithm>
#include <set>

using namespace zorv::core;

namespace {

json::Value parsed(const char* text)
{
    auto value = json::read(QByteArray(text));
    if (!value)
        qFatal("bad fixture %s", text);
    return std::move(value).value();
}

// Reports written as "mm:uu" (modifier and usage in hexadecimal), separated by spaces.
QString written(const std::vector<KeyStroke>& reports)
{
    QStringList parts;
    for (const KeyStroke& report : reports) {
        QString part = QStringLiteral("%1:").arg(report.modifiers, 2, 16, QLatin1Char('0'));
        for (std::uint8_t key : report.keys)
            part += QStringLiteral("%1").arg(key, 2, 16, QLatin1Char('0'));
        parts << part.toUpper();
    }
    return parts.join(u' ');
}

} // namespace

class TestJetKvmLayouts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tables_data();
    void tables();
    void tellingRows_data();
    void tellingRows();
    void usRoadMatchesUsStrokes();
    void lengths_data();
    void lengths();
    void failures_data();
    void failures();
    void storedNamesHaveTables_data();
    void storedNamesHaveTables();
    void layoutNames_data();
    void layoutNames();
};

void TestJetKvmLayouts::tables_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("deadKeys");
    QTest::newRow("cs-CZ") << "cs-CZ" << "Czech" << 232
                           << QList<int>{0x002E, 0x022E, 0x0031, 0x0235, 0x4020, 0x4024, 0x4021, 0x4023, 0x4025, 0x4027, 0x402E};
    QTest::newRow("da-DK") << "da-DK" << "Danish" << 160 << QList<int>{0x0230, 0x022E, 0x4030, 0x0030, 0x002E};
    QTest::newRow("de-CH") << "de-CH" << "Swiss German" << 156 << QList<int>{0x002E, 0x022E, 0x402E, 0x0030, 0x402D};
    QTest::newRow("de-DE") << "de-DE" << "German" << 144 << QList<int>{0x0035, 0x022E, 0x002E};
    QTest::newRow("en-UK") << "en-UK" << "United Kingdom" << 111 << QList<int>{};
    QTest::newRow("es-ES") << "es-ES" << "Spanish" << 157 << QList<int>{0x022F, 0x002F, 0x4021, 0x0234, 0x0034};
    QTest::newRow("fr-CH") << "fr-CH" << "Swiss French" << 155 << QList<int>{0x002E, 0x022E, 0x402E, 0x402D, 0x0030};
    QTest::newRow("fr-FR") << "fr-FR" << "French" << 144 << QList<int>{0x002F, 0x4024, 0x401F, 0x022F};
    QTest::newRow("hu-HU") << "hu-HU" << "Hungarian" << 190
                           << QList<int>{0x4020, 0x402D, 0x4022, 0x4026, 0x402E, 0x4021, 0x4023, 0x401F, 0x4025, 0x4027};
    QTest::newRow("it-IT") << "it-IT" << "Italian" << 106 << QList<int>{};
    QTest::newRow("ja-JP") << "ja-JP" << "Japanese" << 97 << QList<int>{};
    QTest::newRow("nb-NO") << "nb-NO" << "Norwegian" << 159 << QList<int>{0x0230, 0x022E, 0x4030, 0x0030, 0x402E};
    QTest::newRow("nl-BE") << "nl-BE" << "Belgian French" << 156 << QList<int>{0x002F, 0x4031, 0x4038, 0x022F, 0x4034};
    QTest::newRow("pl-PL") << "pl-PL" << "Polish (Programmers)" << 116 << QList<int>{0x0235};
    QTest::newRow("pt-PT") << "pt-PT" << "Portuguese" << 157 << QList<int>{0x0231, 0x0230, 0x0031, 0x402F, 0x0030};
    QTest::newRow("ru-RU") << "ru-RU" << "Russian" << 98 << QList<int>{};
    QTest::newRow("sl-SI") << "sl-SI" << "Slovenian" << 190
                           << QList<int>{0x4020, 0x0235, 0x4022, 0x4026, 0x0035, 0x4021, 0x4023, 0x401F, 0x4027, 0x4025};
    QTest::newRow("sv-SE") << "sv-SE" << "Swedish" << 156 << QList<int>{0x0230, 0x022E, 0x4030, 0x0030, 0x002E};
}

// Each table: its size, sorted with each code point once, the fixed rows, strokes only of
// the modifiers and keys a keyboard report takes, and exactly its dead keys, each followed
// by a key the table types alone.
void TestJetKvmLayouts::tables()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QList<int>, deadKeys);
    QCOMPARE(keyboardLayouts().size(), std::size_t(18));
    const KeyboardLayout* layout = findLayout(code);
    QVERIFY(layout);
    QCOMPARE(QLatin1String(layout->displayName), name);
    QCOMPARE(int(layout->count), count);

    const std::span<const LayoutCharacter> rows(layout->characters, layout->count);
    std::set<int> single;
    for (const LayoutCharacter& row : rows)
        if (row.strokeCount == 1)
            single.insert(row.strokes[0]);
    std::set<int> deadSeen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LayoutCharacter& row = rows[i];
        if (i > 0)
            QVERIFY2(rows[i - 1].codePoint < row.codePoint, qPrintable(QString::number(row.codePoint, 16)));
        QVERIFY(row.strokeCount == 1 || row.strokeCount == 2);
        for (int s = 0; s < row.strokeCount; ++s) {
            const int modifier = row.strokes[std::size_t(s)] >> 8;
            const int usage = row.strokes[std::size_t(s)] & 0xFF;
            QVERIFY(modifier == 0x00 || modifier == 0x02 || modifier == 0x40 || modifier == 0x42);
            QVERIFY((usage >= 0x04 && usage <= 0x38) || usage == 0x64 || usage == 0x87 || usage == 0x89);
        }
        if (row.strokeCount == 2) {
            QVERIFY(!single.count(row.strokes[0]));
            deadSeen.insert(row.strokes[0]);
            QVERIFY(row.strokes[1] == 0x002C || single.count(row.strokes[1]));
        }
    }
    QCOMPARE(deadSeen, std::set<int>(deadKeys.begin(), deadKeys.end()));
    const auto reports = keyReportsFor(QStringLiteral("\t\n "), code);
    QVERIFY(reports);
    QCOMPARE(written(*reports), QStringLiteral("00:2B 00:28 00:2C"));
}

void TestJetKvmLayouts::tellingRows_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reports");
    const auto row = [](const char* layout, const char* text, const char* reports) {
        QTest::addRow("%s %s", layout, text) << QString::fromLatin1(layout) << QString::fromUtf8(text)
                                             << QString::fromLatin1(reports);
    };
    row("cs-CZ", "ě", "00:1F");
    row("cs-CZ", "Ě", "02:2E 02:08");
    row("cs-CZ", "^", "40:20 00:2C");
    row("cs-CZ", "ó", "00:2E 00:12");
    row("cs-CZ", "·", "40:25 00:2C");
    row("cs-CZ", "zy@", "00:1C 00:1D 40:19");
    row("da-DK", "å@", "00:2F 40:1F");
    row("da-DK", "ê", "02:30 00:08");
    row("da-DK", "Ñ", "40:30 02:11");
    row("da-DK", "´", "00:2E 00:2C");
    row("de-CH", "z@", "00:1C 40:1F");
    row("de-CH", "é", "02:33");
    row("de-CH", "ë", "00:30 00:08");
    row("de-CH", "~", "40:2E 00:2C");
    row("de-DE", "zyß", "00:1C 00:1D 00:2D"); // QWERTZ: z and y change places
    row("de-DE", "@ẞ", "40:14 42:2D");
    row("de-DE", "û", "00:35 00:18");
    row("de-DE", "È", "02:2E 02:08");
    row("en-UK", "£@#", "02:20 02:34 00:31");
    row("en-UK", "áÁ", "40:04 42:04");
    row("es-ES", "ñ@", "00:33 40:1F");
    row("es-ES", "á", "00:34 00:04");
    row("es-ES", "Ü", "02:34 02:18");
    row("es-ES", "~", "40:21 00:2C");
    row("fr-CH", "éä", "00:33 02:34");
    row("fr-CH", "ë", "00:30 00:08");
    row("fr-FR", "aq1", "00:14 00:04 02:1E");
    row("fr-FR", "ê", "00:2F 00:08");
    row("fr-FR", "ï", "02:2F 00:0C");
    row("fr-FR", "õ@", "40:1F 00:12 40:27");
    row("hu-HU", "ő0z", "00:2F 00:35 00:1C");
    row("hu-HU", "ş", "40:2E 00:16");
    row("hu-HU", "ž", "40:1F 00:1C");
    row("hu-HU", "˝", "40:27 00:2C");
    row("it-IT", "òé", "00:33 02:2F");
    row("it-IT", "@{", "40:33 42:2F");
    row("ja-JP", "\\_", "00:89 02:87");
    row("ja-JP", "@|", "00:2F 02:89");
    row("nb-NO", "ø\\", "00:33 00:2E");
    row("nb-NO", "é", "40:2E 00:08");
    row("nl-BE", "aµ", "00:14 00:31");
    row("nl-BE", "ê", "00:2F 00:08");
    row("nl-BE", "ñ", "40:38 00:11");
    row("nl-BE", "Ú", "40:34 02:18");
    row("pl-PL", "ąĄ€", "40:04 42:04 40:18");
    row("pl-PL", "~", "02:35 00:2C");
    row("pt-PT", "ç", "00:33");
    row("pt-PT", "ã", "00:31 00:04");
    row("pt-PT", "Â", "02:31 02:04");
    row("pt-PT", "ë", "40:2F 00:08");
    row("ru-RU", "фФ₽", "00:04 02:04 40:25");
    row("ru-RU", "ё№", "00:35 02:20");
    row("sl-SI", "šz", "00:2F 00:1C");
    row("sl-SI", "ç", "00:35 00:06");
    row("sl-SI", "ä", "02:35 00:04");
    row("sl-SI", "ő", "40:27 00:12");
    row("sv-SE", "öä", "00:33 00:34");
    row("sv-SE", "ü", "00:30 00:18");
    row("sv-SE", "~", "40:30 00:2C");
}

void TestJetKvmLayouts::tellingRows()
{
    QFETCH(QString, layout);
    QFETCH(QString, text);
    QFETCH(QString, reports);
    const auto made = keyReportsFor(text, layout);
    QVERIFY2(made, made ? "" : made.error().message.c_str());
    QCOMPARE(written(*made), reports);
}

// "en-US" has no table: it types what the US strokes type, one report per character.
void TestJetKvmLayouts::usRoadMatchesUsStrokes()
{
    QString text = QStringLiteral("\t\n");
    for (char16_t c = 0x20; c < 0x7F; ++c)
        text += QChar(c);
    const auto reports = keyReportsFor(text, QStringLiteral("en-US"));
    const auto strokes = usKeyStrokes(text);
    QVERIFY(reports && strokes);
    QCOMPARE(reports->size(), std::size_t(text.size()));
    QVERIFY(*reports == *strokes);

    const auto refused = keyReportsFor(QStringLiteral("ab\u00E9"), QStringLiteral("en-US"));
    QVERIFY(!refused);
    QCOMPARE(refused.error().code, std::string("invalid"));
    QCOMPARE(refused.error().messageText(),
             QStringLiteral("Nothing was typed: character 3 of the text cannot be typed on the US keyboard layout this "
                            "JetKVM's computer is set to"));
}

void TestJetKvmLayouts::lengths_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reports"); // -1: refused for its length
    for (const char* layout : {"en-US", "cs-CZ"}) {
        const QString code = QString::fromLatin1(layout);
        QTest::addRow("%s empty", layout) << code << QString() << -1;
        QTest::addRow("%s 2000", layout) << code << QString(2000, u'a') << 2000;
        QTest::addRow("%s 2001", layout) << code << QString(2001, u'a') << -1;
        // Counted before CR LF is folded: 2001 code points, though 2000 would be typed.
        QTest::addRow("%s CR LF past 2000", layout) << code << QString(1999, u'a') + u"\r\n" << -1;
        QTest::addRow("%s CR LF one Enter", layout) << code << QStringLiteral("a\r\nb") << 3;
        QTest::addRow("%s pair counts one", layout) << code << QString(1999, u'a') + QString::fromUtf8("😀") << -2;
    }
}

void TestJetKvmLayouts::lengths()
{
    QFETCH(QString, layout);
    QFETCH(QString, text);
    QFETCH(int, reports);
    const auto made = keyReportsFor(text, layout);
    if (reports == -1) {
        QVERIFY(!made);
        QCOMPARE(made.error().code, std::string("invalid"));
        QCOMPARE(made.error().messageText(), QStringLiteral("Text must be 1 to 2000 characters"));
    } else if (reports == -2) {
        // Within the length: refused only for the character, the 2000th.
        QVERIFY(!made);
        QVERIFY(made.error().messageText().contains(u"character 2000 of the text"));
    } else {
        QVERIFY(made);
        QCOMPARE(int(made->size()), reports);
    }
}

void TestJetKvmLayouts::failures_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("Latin on Russian") << "ru-RU" << QString::fromUtf8("фa")
                                      << "Nothing was typed: character 2 of the text cannot be typed on the Russian "
                                         "keyboard layout this JetKVM's computer is set to";
    QTest::newRow("lone CR") << "cs-CZ" << "ab\rc"
                             << "Nothing was typed: character 3 of the text cannot be typed on the Czech keyboard "
                                "layout this JetKVM's computer is set to";
    QTest::newRow("lone CR on US") << "en-US" << "a\r"
                                   << "Nothing was typed: character 2 of the text cannot be typed on the US keyboard "
                                      "layout this JetKVM's computer is set to";
    QTest::newRow("diaeresis alone on Swiss French") << "fr-CH" << QString::fromUtf8("¨")
                                                     << "Nothing was typed: character 1 of the text cannot be typed on "
                                                        "the Swiss French keyboard layout this JetKVM's computer is set to";
    QTest::newRow("lone surrogate") << "de-DE" << QString(QChar(0xD800))
                                    << "Nothing was typed: character 1 of the text cannot be typed on the German "
                                       "keyboard layout this JetKVM's computer is set to";
    QTest::newRow("no table") << "xx-YY" << "a"
                              << "Nothing was typed: this JetKVM's computer is set to the keyboard layout xx-YY, which "
                                 "Zorv has no table for";
    QTest::newRow("letter case") << "CS-cz" << "a"
                                 << "Nothing was typed: this JetKVM's computer is set to the keyboard layout CS-cz, which "
                                    "Zorv has no table for";
    QTest::newRow("US in other case") << "en-us" << "a"
                                      << "Nothing was typed: this JetKVM's computer is set to the keyboard layout en-us, "
                                         "which Zorv has no table for";
    QTest::newRow("name of a number") << "(5)" << "a"
                                      << "Nothing was typed: this JetKVM's computer is set to the keyboard layout (5), "
                                         "which Zorv has no table for";
}

void TestJetKvmLayouts::failures()
{
    QFETCH(QString, layout);
    QFETCH(QString, text);
    QFETCH(QString, message);
    const auto made = keyReportsFor(text, layout);
    QVERIFY(!made);
    QCOMPARE(made.error().code, std::string("invalid"));
    QCOMPARE(made.error().messageText(), message);
}

void TestJetKvmLayouts::layoutNames_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QByteArray("\"\"") << "en-US";
    QTest::newRow("underscore") << QByteArray("\"cs_CZ\"") << "cs-CZ";
    QTest::newRow("as it is") << QByteArray("\"de-CH\"") << "de-CH";
    QTest::newRow("three parts") << QByteArray("\"zh_Hant_TW_x1\"") << "zh-Hant-TW-x1";
    QTest::newRow("four parts") << QByteArray("\"ab-c-d-e-f\"") << "(ab-c-d-e-f)";
    QTest::newRow("number") << QByteArray("5") << "(5)";
    QTest::newRow("not a name") << QByteArray("\"de DE\"") << "(de DE)";
    QTest::newRow("cut to 20") << QByteArray("\"a_layout_whose_name_is_long\"") << "(a_layout_whose_name_)";
    QTest::newRow("one line") << QByteArray("\"de\\nDE\"") << "(de DE)";
    QTest::newRow("blank") << QByteArray("\" \"") << "(none)";
    QTest::newRow("bool") << QByteArray("true") << "(none)";
    QTest::newRow("null") << QByteArray("null") << "(none)";
    QTest::newRow("object") << QByteArray("{\"layout\":\"de-DE\"}") << "(none)";
}

void TestJetKvmLayouts::layoutNames()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, name);
    QCOMPARE(layoutNameOf(parsed(answer.constData())), name);
}

void TestJetKvmLayouts::storedNamesHaveTables_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    // The names JetKVM firmware 0.4.x stores for the layouts its own page offers.
    for (const char* stored : {"cs_CZ", "en_UK", "fr_FR", "de_DE", "it_IT", "nb_NO", "es_ES", "sv_SE", "fr_CH", "de_CH"})
        QTest::newRow(stored) << QString::fromLatin1(stored) << QString::fromLatin1(stored).replace(u'_', u'-');
    QTest::newRow("be_FR") << "be_FR" << "nl-BE";
    QTest::newRow("fr_BE") << "fr_BE" << "nl-BE";
    QTest::newRow("en_US") << "en_US" << "en-US";
}

void TestJetKvmLayouts::storedNamesHaveTables()
{
    QFETCH(QString, stored);
    QFETCH(QString, name);
    const QString given = layoutNameOf(parsed(('"' + stored + '"').toUtf8().constData()));
    QCOMPARE(given, name);
    const auto typed = keyReportsFor(QStringLiteral("a1"), given);
    QVERIFY2(typed, qPrintable(typed ? QString() : typed.error().messageText()));
}

QTEST_GUILESS_MAIN(TestJetKvmLayouts)
#include "tst_jetkvm_layouts.moc"
