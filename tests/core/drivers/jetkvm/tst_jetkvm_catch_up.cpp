// The pace at which a late viewer of a JetKVM is handed the pictures since the last key
// picture: counted by the time that passed, whichever way the event loop turns, never more
// than a few at once, and what a new start leaves out of what was still behind.
#include "core/drivers/jetkvm/jetkvm_catch_up.h"

#include <QTest>

using zorv::core::CatchUp;
using zorv::core::PicturesSinceKey;

namespace {

// A key picture and then others, arriving 33 ms apart from `firstUs`.
QList<PicturesSinceKey::Kept> runOf(int count, qint64 firstUs = 1000)
{
    QList<PicturesSinceKey::Kept> run;
    for (int i = 0; i < count; ++i)
        run.append({QByteArray(100, char('a' + i % 26)), i == 0, firstUs + i * 33000});
    return run;
}

} // namespace

class TestJetKvmCatchUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paceIsCountedByTime_data()
    {
        QTest::addColumn<QList<int>>("turnsUs");  // the gaps between two askings, repeated
        QTest::newRow("the loop turns every 4 ms") << QList<int>{4000};
        QTest::newRow("every 10 ms") << QList<int>{10000};
        QTest::newRow("every 16 ms") << QList<int>{16667};
        QTest::newRow("unevenly, 1 and 19 ms") << QList<int>{1000, 19000};
    }

    void paceIsCountedByTime()
    {
        QFETCH(QList<int>, turnsUs);
        CatchUp catchUp;
        catchUp.start(runOf(500), 0);
        qint64 now = 0;
        int out = 0;
        qsizetype mostAtOnce = 0;
        for (int turn = 0; now < 1000000; ++turn) {
            now += turnsUs[turn % turnsUs.size()];
            const qsizetype due = catchUp.due(now, 90).size();
            out += int(due);
            mostAtOnce = std::max(mostAtOnce, due);
        }
        // 90 pictures a second, within one for where the last turn ended.
        QVERIFY2(out >= 89 && out <= 92, qPrintable(QString::number(out)));
        QVERIFY(mostAtOnce <= CatchUp::mostAtOnce);
    }

    void aLongWaitIsNotMadeUpFor()
    {
        CatchUp catchUp;
        catchUp.start(runOf(100), 0);
        // Half a second without asking, then an asking every millisecond for 50 ms: a few
        // at each, and no more in all than a few owed and the pace's share of the 50 ms.
        qsizetype out = 0;
        qint64 firstUs = 0;
        for (qint64 now = 500000; now <= 550000; now += 1000) {
            const QList<PicturesSinceKey::Kept> due = catchUp.due(now, 90);
            QVERIFY(due.size() <= CatchUp::mostAtOnce);
            if (out == 0 && !due.isEmpty())
                firstUs = due.first().arrivedUs;
            out += due.size();
        }
        QVERIFY2(out <= CatchUp::mostOwed + 5, qPrintable(QString::number(out)));
        QVERIFY(out >= CatchUp::mostOwed);
        // They come out in their order, from the key picture.
        QCOMPARE(firstUs, qint64(1000));
        QCOMPARE(catchUp.first().arrivedUs, qint64(1000 + out * 33000));
    }

    void aNewStartLeavesOutWhatCameBeforeItsKey_data()
    {
        QTest::addColumn<int>("behind");   // pictures still behind, from the key at 1000 µs
        QTest::addColumn<int>("runFrom");  // the new run's key: the nth of those
        QTest::addColumn<int>("leftOut");
        QTest::newRow("the same key: nothing left out") << 10 << 0 << 0;
        QTest::newRow("a newer key: those before it") << 10 << 4 << 4;
        QTest::newRow("no run: everything") << 10 << -1 << 10;
        QTest::newRow("nothing behind") << 0 << -1 << 0;
    }

    void aNewStartLeavesOutWhatCameBeforeItsKey()
    {
        QFETCH(int, behind);
        QFETCH(int, runFrom);
        QFETCH(int, leftOut);
        CatchUp catchUp;
        catchUp.start(runOf(behind), 0);
        const QList<PicturesSinceKey::Kept> run = runFrom < 0 ? QList<PicturesSinceKey::Kept>()
                                                              : runOf(behind + 5 - runFrom, 1000 + runFrom * 33000);
        QCOMPARE(catchUp.start(run, 0), qsizetype(leftOut));
        QCOMPARE(catchUp.size(), run.size());
    }

    void pastTheBoundEverythingIsGivenUp()
    {
        CatchUp catchUp;
        catchUp.start(runOf(PicturesSinceKey::mostPictures - 1), 0);
        QVERIFY(catchUp.queue(runOf(1, 99000000).first()));
        QVERIFY(!catchUp.queue(runOf(1, 99100000).first()));
        QVERIFY(catchUp.isEmpty());
        QVERIFY(catchUp.due(99999999, 90).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJetKvmCatchUp)
#include "tst_jetkvm_catch_up.moc"
