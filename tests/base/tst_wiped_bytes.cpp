#include "base/support/wipe_watch.h"
#include "base/wiped_bytes.h"

#include <QObject>
#include <QTest>

#include <optional>

using zorv::base::WipedBytes;

Q_DECLARE_METATYPE(QList<QString>)

namespace {

QByteArray bytesOf(const WipedBytes& buffer)
{
    return buffer.view().toByteArray();
}

} // namespace

class WipedBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newBufferIsZeroFilledAndEmpty()
    {
        WipedBytes buffer(8);
        QCOMPARE(buffer.capacity(), 8);
        QCOMPARE(buffer.used(), 0);
        QCOMPARE(QByteArrayView(buffer.data(), 8), QByteArray(8, '\0'));

        WipedBytes none(0);
        QCOMPARE(none.capacity(), 0);
        QVERIFY(!none.data());
        QVERIFY(WipedBytes(-3).capacity() == 0);
    }

    void appendKeepsToTheCapacity()
    {
        WipedBytes buffer(5);
        QVERIFY(buffer.append("abc"));
        QVERIFY(!buffer.append("xyz"));
        QCOMPARE(buffer.used(), 3);
        QCOMPARE(bytesOf(buffer), QByteArray("abc"));
        QVERIFY(buffer.append("de"));
        QCOMPARE(bytesOf(buffer), QByteArray("abcde"));
        QVERIFY(buffer.append(QByteArrayView()));
        QVERIFY(!buffer.append("f"));

        WipedBytes empty;
        QVERIFY(empty.append(QByteArrayView()));
        QVERIFY(!empty.append("a"));
    }

    void setUsedIsClamped()
    {
        WipedBytes buffer(4);
        buffer.setUsed(-5);
        QCOMPARE(buffer.used(), 0);
        buffer.setUsed(5);
        QCOMPARE(buffer.used(), 4);
        buffer.setUsed(2);
        QCOMPARE(buffer.view().size(), 2);
    }

    void copyOfEndsInAZeroByte()
    {
        WipedBytes copy = WipedBytes::copyOf("key");
        QCOMPARE(copy.capacity(), 4);
        QCOMPARE(bytesOf(copy), QByteArray("key"));
        QCOMPARE(copy.data()[3], '\0');

        WipedBytes empty = WipedBytes::copyOf(QByteArrayView());
        QCOMPARE(empty.capacity(), 1);
        QCOMPARE(empty.used(), 0);
    }

    void utf8Of_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("empty") << QString() << true << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("pw") << true << QByteArray("pw");
        QTest::newRow("two and three bytes")
            << QString(QList<QChar>{QChar(0x00E9), QChar(0x20AC)}.constData(), 2) << true
            << QByteArray("\xC3\xA9\xE2\x82\xAC");
        QTest::newRow("pair is four bytes")
            << QString::fromUtf16(u"a\xD83D\xDE00") << true << QByteArray("a\xF0\x9F\x98\x80");
        QTest::newRow("last of three bytes") << QString::fromUtf16(u"\xFFFF") << true
                                             << QByteArray("\xEF\xBF\xBF");
        QTest::newRow("lone low") << QString::fromUtf16(u"\xDC00") << false << QByteArray();
        QTest::newRow("high at the end") << QString::fromUtf16(u"ab\xD800") << false
                                         << QByteArray();
        QTest::newRow("high before a letter") << QString::fromUtf16(u"\xD800x") << false
                                              << QByteArray();
        QTest::newRow("two highs") << QString::fromUtf16(u"\xD800\xD800\xDC00") << false
                                   << QByteArray();
    }

    void utf8Of()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(QByteArray, utf8);
        std::optional<WipedBytes> made = WipedBytes::utf8Of(text);
        QCOMPARE(made.has_value(), whole);
        if (whole) {
            QCOMPARE(bytesOf(*made), utf8);
            QCOMPARE(made->capacity(), 3 * text.size() + 1);
        }
    }

    void refusedUtf8IsZeroedBeforeItIsFreed()
    {
        WipeWatch watch;
        QVERIFY(!WipedBytes::utf8Of(QString::fromUtf16(u"secret\xD800")));
        QCOMPARE(watch.seen().size(), size_t(1));
        QCOMPARE(watch.seen()[0].length, 3 * 7 + 1);
        QVERIFY(watch.seen()[0].allZero);
    }

    void joined_data()
    {
        QTest::addColumn<QList<QString>>("texts");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("none") << QList<QString>{} << QByteArray();
        QTest::newRow("one") << QList<QString>{QStringLiteral("a")} << QByteArray("a");
        QTest::newRow("empty middle")
            << QList<QString>{QStringLiteral("a"), QString(), QStringLiteral("b")}
            << QByteArray("a\0\0b", 4);
        QTest::newRow("empty ends") << QList<QString>{QString(), QString()} << QByteArray(1, '\0');
        QTest::newRow("lone dropped, pair kept")
            << QList<QString>{QString::fromUtf16(u"\xD800x"),
                              QString::fromUtf16(u"\xD83D\xDE00\xDC00")}
            << QByteArray("x\0\xF0\x9F\x98\x80", 6);
    }

    void joined()
    {
        QFETCH(QList<QString>, texts);
        QFETCH(QByteArray, bytes);
        std::vector<QStringView> views(texts.begin(), texts.end());
        WipedBytes made = WipedBytes::joined(views);
        QCOMPARE(bytesOf(made), bytes);
        QCOMPARE(made.capacity(), bytes.size() + 1);
    }

    void destructionZeroesTheWholeBlock()
    {
        WipeWatch watch;
        const void* block = nullptr;
        {
            WipedBytes buffer(16);
            buffer.append("hunter2");
            buffer.setUsed(3); // the bytes past used are zeroed too
            block = buffer.data();
        }
        const WipeWatch::Seen* seen = watch.of(block);
        QVERIFY(seen);
        QCOMPARE(seen->length, 16);
        QVERIFY(seen->allZero);
    }

    void moveAssignmentZeroesTheOldBlockAndEmptiesTheSource()
    {
        WipedBytes target = WipedBytes::copyOf("old secret");
        WipedBytes source = WipedBytes::copyOf("new");
        const void* oldBlock = target.data();
        const char* newBlock = source.data();
        WipeWatch watch;
        target = std::move(source);

        const WipeWatch::Seen* seen = watch.of(oldBlock);
        QVERIFY(seen);
        QCOMPARE(seen->length, 11);
        QVERIFY(seen->allZero);
        QCOMPARE(watch.seen().size(), size_t(1));
        QCOMPARE(target.data(), newBlock);
        QCOMPARE(bytesOf(target), QByteArray("new"));
        QCOMPARE(source.capacity(), 0);
        QCOMPARE(source.used(), 0);
        QVERIFY(!source.data());

        WipedBytes moved(std::move(target));
        QCOMPARE(bytesOf(moved), QByteArray("new"));
        QCOMPARE(target.capacity(), 0);
    }
};

QTEST_GUILESS_MAIN(WipedBytesTest)
#include "tst_wiped_bytes.moc"
