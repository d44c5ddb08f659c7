#include "base/support/wipe_watch.h"
#include "base/wipe.h"
#include "base/wiped_text.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTest>

#include <cstring>

using zorv::base::takeWiped;
using zorv::base::wipe;
using zorv::base::WipedText;

class WipeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wipesAnOwnByteArrayInPlace()
    {
        QByteArray secret("password");
        const char* block = secret.constData();
        wipe(secret);
        QCOMPARE(secret, QByteArray(8, '\0'));
        QCOMPARE(secret.constData(), block);
    }

    void leavesSharedAndStaticBuffersAlone()
    {
        QByteArray first("password");
        QByteArray second = first;
        wipe(first);
        QCOMPARE(first, QByteArray("password"));
        QCOMPARE(second, QByteArray("password"));
        QVERIFY(first.constData() == second.constData());

        QByteArray literal = QByteArrayLiteral("literal");
        wipe(literal); // would crash if it wrote into read-only data
        QCOMPARE(literal, QByteArray("literal"));
        static const char raw[] = "raw";
        QByteArray onRaw = QByteArray::fromRawData(raw, 3);
        wipe(onRaw);
        QCOMPARE(QByteArray(raw), QByteArray("raw"));

        QString text = QStringLiteral("pass");
        QString copy = text;
        wipe(text);
        QCOMPARE(copy, QStringLiteral("pass"));
        QCOMPARE(text, QStringLiteral("pass"));

        QByteArray empty;
        wipe(empty);
        QVERIFY(empty.isNull());
    }

    void wipesAnOwnStringsUnits()
    {
        QString secret = QString::fromUtf16(u"p\x00E4ss");
        secret.detach();
        const QChar* units = secret.constData();
        wipe(secret);
        QCOMPARE(secret.size(), 4);
        QCOMPARE(secret.constData(), units);
        for (QChar unit : secret)
            QCOMPARE(unit.unicode(), char16_t(0));
    }

    // A text a field handed over is zeroed in place for every holder of its buffer (the field's
    // and the script engine's shares); static and raw data are left alone.
    void wipesAHandedOverTextForEveryHolder()
    {
        QString field = QString::fromLatin1("handed over");
        const QString engine = field;
        zorv::base::wipeHandedOver(engine);
        QCOMPARE(field, QString(11, QChar(0)));
        QCOMPARE(engine, QString(11, QChar(0)));

        const QString literal = QStringLiteral("a literal");
        zorv::base::wipeHandedOver(literal);
        QCOMPARE(literal, QStringLiteral("a literal"));
        static const char16_t units[] = u"raw units";
        const QString raw = QString::fromRawData(reinterpret_cast<const QChar*>(units), 9);
        zorv::base::wipeHandedOver(raw);
        QCOMPARE(QStringView(units, 9), QStringView(u"raw units"));
    }

    void wipesARawBlock()
    {
        char block[5] = {1, 2, 3, 4, 5};
        wipe(block, 4);
        QCOMPARE(QByteArrayView(block, 5), QByteArray("\0\0\0\0\x05", 5));
        wipe(nullptr, 4);
        wipe(block + 4, 0);
        QCOMPARE(block[4], char(5));
    }

    void takeWiped_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("copied");
        QTest::newRow("within") << 2560 << 2560 << true;
        QTest::newRow("over") << 3000 << 2560 << false;
        QTest::newRow("limit 0") << 1 << 0 << false;
        QTest::newRow("negative limit") << 1 << -4 << false;
        QTest::newRow("one byte") << 1 << 1 << true;
    }

    void takeWiped()
    {
        QFETCH(int, length);
        QFETCH(int, limit);
        QFETCH(bool, copied);
        QByteArray source(length, 'x');
        for (int i = 0; i < length; ++i)
            source[i] = char('a' + i % 26);
        const QByteArray original = source;
        source.detach();

        const QByteArray taken = ::takeWiped(source.data(), length, limit);
        QCOMPARE(taken, copied ? original : QByteArray());
        QCOMPARE(source, QByteArray(length, '\0'));
        QVERIFY(::takeWiped(nullptr, 5, 10).isEmpty());
        QVERIFY(::takeWiped(source.data(), 0, 10).isEmpty());
    }

    void wipedTextTakesTheUnitsAndZeroesTheString()
    {
        QString secret = QString::fromUtf16(u"s\xD83D\xDE00" u"cret");
        secret.detach();
        const void* units = secret.constData();
        WipeWatch watch;
        WipedText text(secret);
        QCOMPARE(text.view(), QStringView(u"s\xD83D\xDE00" u"cret"));
        QVERIFY(secret.isEmpty());
        const WipeWatch::Seen* seen = watch.of(units);
        QVERIFY(seen);
        QCOMPARE(seen->length, 7 * 2);
        QVERIFY(seen->allZero);
    }

    void wipedTextLeavesASharedStringsHoldersTheirText()
    {
        QString secret = QStringLiteral("secret");
        secret.detach();
        QString other = secret;
        WipedText text(secret);
        QCOMPARE(text.view(), QStringView(u"secret"));
        QVERIFY(secret.isEmpty());
        QCOMPARE(other, QStringLiteral("secret"));
    }

    void wipedTextZeroesItsBlockOnEveryRelease()
    {
        QString first = QStringLiteral("first");
        QString second = QStringLiteral("second!");
        WipedText held(first);
        WipedText next(second);
        const void* firstBlock = held.view().data();
        const void* secondBlock = next.view().data();

        WipeWatch watch;
        held = std::move(next);
        QCOMPARE(held.view(), QStringView(u"second!"));
        QVERIFY(next.isEmpty());
        QVERIFY(watch.of(firstBlock) && watch.of(firstBlock)->allZero);
        QCOMPARE(watch.of(firstBlock)->length, 10);
        {
            WipedText last(std::move(held));
            QVERIFY(held.isEmpty());
        }
        QVERIFY(watch.of(secondBlock) && watch.of(secondBlock)->allZero);
        QCOMPARE(watch.of(secondBlock)->length, 14);
    }
};

QTEST_GUILESS_MAIN(WipeTest)
#include "tst_wipe.moc"
