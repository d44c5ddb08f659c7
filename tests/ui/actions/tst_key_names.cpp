#include "ui/actions/key_names.h"

#include <QTest>

using namespace zorv;

class TestKeyNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void label_data()
    {
        QTest::addColumn<QString>("chord");
        QTest::addColumn<QString>("read");
        QTest::newRow("ctrl alt del") << "ControlLeft,AltLeft,Delete" << "Ctrl+Alt+Del";
        QTest::newRow("win l") << "MetaLeft,KeyL" << "Win+L";
        QTest::newRow("task manager") << "ControlLeft,ShiftLeft,Escape" << "Ctrl+Shift+Esc";
        QTest::newRow("altgr") << "AltRight,KeyQ" << "AltGr+Q";
        QTest::newRow("alt f4") << "AltLeft,F4" << "Alt+F4";
        QTest::newRow("letters") << "KeyA,KeyAB" << "A+AB";
        QTest::newRow("digit") << "Digit5" << "5";
        QTest::newRow("bare prefixes") << "Key,Digit" << "Key+Digit";
        QTest::newRow("lower case") << "keya" << "keya";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only commas") << ",,," << "";
        QTest::newRow("empty parts") << ",ShiftLeft," << "Shift";
        QTest::newRow("leading space") << " ShiftLeft" << " ShiftLeft";
        QTest::newRow("arrows") << "ArrowUp,ArrowDown,ArrowLeft,ArrowRight" << "\u2191+\u2193+\u2190+\u2192";
        QTest::newRow("print screen") << "PrintScreen,PageUp,PageDown,Insert" << "PrtSc+PgUp+PgDn+Ins";
    }
    void label()
    {
        QFETCH(QString, chord);
        QFETCH(QString, read);
        QCOMPARE(ui::keysLabel(chord), read);
    }

    void choices()
    {
        const QVariantList held = ui::heldKeyChoices();
        QStringList values;
        for (const QVariant& one : held)
            values.append(one.toMap().value(QStringLiteral("value")).toString());
        QCOMPARE(values, (QStringList{"ControlLeft", "AltLeft", "ShiftLeft", "MetaLeft"}));
        QCOMPARE(held.at(3).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Win"));

        const QVariantList other = ui::otherKeyChoices();
        QCOMPARE(other.size(), 65);
        QCOMPARE(other.first().toMap().value(QStringLiteral("value")).toString(), QString());
        QCOMPARE(other.first().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("No other key"));
        QCOMPARE(other.at(1).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("KeyA"));
        QCOMPARE(other.at(26).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Z"));
        QCOMPARE(other.at(27).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("Digit0"));
        QCOMPARE(other.at(48).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("F12"));
        QCOMPARE(other.at(50).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Esc"));
        QCOMPARE(other.last().toMap().value(QStringLiteral("value")).toString(), QStringLiteral("PrintScreen"));
        QCOMPARE(other.last().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("PrtSc"));
    }
};

QTEST_GUILESS_MAIN(TestKeyNames)
#include "tst_key_names.moc"
