// The run of a JetKVM's pictures since its last key picture, kept for a viewer that comes late:
// what it keeps, and that past its bounds it keeps nothing until the next key picture, never a
// run with a hole in it.
#include "core/drivers/jetkvm/jetkvm_since_key.h"

#include <QTest>

using zorv::core::PicturesSinceKey;

class TestJetKvmSinceKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheRunFromTheLastKey_data()
    {
        QTest::addColumn<QString>("stream");  // K key, P another, of 10 bytes each
        QTest::addColumn<QString>("kept");
        // Bounds of 4 pictures and 35 bytes.
        QTest::newRow("nothing before the first key") << "PPKPP" << "KPP";
        QTest::newRow("a new key starts over") << "KPPKP" << "KP";
        QTest::newRow("past the count: nothing") << "KPPPP" << "";
        QTest::newRow("past the count, then none until a key") << "KPPPPPP" << "";
        QTest::newRow("past the count, then a key") << "KPPPPPKP" << "KP";
    }

    void keepsTheRunFromTheLastKey()
    {
        QFETCH(QString, stream);
        QFETCH(QString, kept);
        PicturesSinceKey since(1000, 4);
        for (qsizetype n = 0; n < stream.size(); ++n)
            since.add(QByteArray(10, char('a' + n)), stream[n] == u'K', n + 1);
        QString got;
        for (const PicturesSinceKey::Kept& picture : since.run())
            got.append(picture.key ? u'K' : u'P');
        QCOMPARE(got, kept);
        QCOMPARE(since.bytes(), 10 * kept.size());
        // The pictures are those last sent, in their order.
        for (qsizetype i = 0; i < since.run().size(); ++i)
            QCOMPARE(since.run()[i].arrivedUs, qint64(stream.size() - since.run().size() + i + 1));
    }

    void boundInBytes()
    {
        PicturesSinceKey since(35, 600);
        since.add(QByteArray(20, 'k'), true, 1);
        since.add(QByteArray(10, 'p'), false, 2);
        QCOMPARE(since.run().size(), 2);
        since.add(QByteArray(10, 'p'), false, 3);
        QVERIFY(since.run().isEmpty());
        QCOMPARE(since.bytes(), 0);
        // A key picture over the bound alone is not kept either.
        since.add(QByteArray(36, 'k'), true, 4);
        QVERIFY(since.run().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJetKvmSinceKey)
#include "tst_jetkvm_since_key.moc"
