#include "ui/notices.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

using namespace zorv;
using ui::Notices;

namespace {

// Display times started by a list, on a test clock: `pass` runs every time that is up.
struct Clock {
    struct Due {
        qint64 at;
        std::function<void()> done;
    };
    qint64 now = 0;
    std::vector<Due> due;

    void attach(Notices& notices)
    {
        notices.useTimer([this](int ms, std::function<void()> done) { due.push_back({now + ms, std::move(done)}); });
    }
    void pass(qint64 ms)
    {
        now += ms;
        for (std::size_t i = 0; i < due.size();) {
            if (due[i].at > now) {
                ++i;
                continue;
            }
            auto done = std::move(due[i].done);
            due.erase(due.begin() + static_cast<std::ptrdiff_t>(i));
            done();
        }
    }
};

QStringList texts(const Notices& notices)
{
    QStringList all;
    for (const Notices::Notice& notice : notices.all())
        all.append(notice.text);
    return all;
}

} // namespace

class TestNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayTimes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("ms");
        QTest::newRow("ok of 40") << int(Notices::Ok) << 40 << 100 << 4000;
        QTest::newRow("info of 100") << int(Notices::Info) << 100 << 100 << 7000;
        QTest::newRow("error of 100") << int(Notices::Error) << 100 << 100 << 8000;
        QTest::newRow("error of 150") << int(Notices::Error) << 150 << 100 << 10500;
        QTest::newRow("ok of 172") << int(Notices::Ok) << 172 << 100 << 12000;
        QTest::newRow("text of 5000") << int(Notices::Info) << 5000 << 100 << 12000;
        QTest::newRow("short error at half") << int(Notices::Error) << 5 << 50 << 4000;
    }
    void displayTimes()
    {
        QFETCH(int, kind);
        QFETCH(int, length);
        QFETCH(int, percent);
        QFETCH(int, ms);
        Notices notices(nullptr, percent);
        Clock clock;
        clock.attach(notices);
        notices.tell(Notices::Kind(kind), QString(length, QLatin1Char('x')));
        clock.pass(ms - 1);
        QCOMPARE(notices.count(), 1);
        clock.pass(1);
        QCOMPARE(notices.count(), 0);
    }

    // The oldest notice that is neither working nor waiting makes room for a new one.
    void eviction_data()
    {
        QTest::addColumn<QList<int>>("before"); // kinds; -1: waiting to be seen
        QTest::addColumn<QStringList>("after");
        QTest::newRow("five ok") << QList<int>{1, 1, 1, 1, 1} << QStringList{"1", "2", "3", "4", "new"};
        QTest::newRow("five working") << QList<int>{3, 3, 3, 3, 3} << QStringList{"0", "1", "2", "3", "4", "new"};
        QTest::newRow("four working, one error")
            << QList<int>{3, 3, 2, 3, 3} << QStringList{"0", "1", "3", "4", "new"};
        QTest::newRow("waiting ones stay") << QList<int>{-1, -1, -1, -1, -1}
                                           << QStringList{"0", "1", "2", "3", "4", "new"};
    }
    void eviction()
    {
        QFETCH(QList<int>, before);
        QFETCH(QStringList, after);
        Notices notices;
        Clock clock;
        clock.attach(notices);
        notices.setSeen(!before.contains(-1));
        for (int i = 0; i < before.size(); ++i) {
            if (before[i] == -1)
                notices.tellWhenSeen(Notices::Ok, QString::number(i));
            else if (before[i] == Notices::Working)
                notices.startWorking(QString::number(i));
            else
                notices.tell(Notices::Kind(before[i]), QString::number(i));
        }
        notices.tell(Notices::Ok, QStringLiteral("new"));
        QCOMPARE(texts(notices), after);
    }

    void workingStaysUntilRemoved()
    {
        Notices notices;
        Clock clock;
        clock.attach(notices);
        QSignalSpy counts(&notices, &Notices::countChanged);
        const int number = notices.startWorking(QStringLiteral("pc/a: Open console…"));
        clock.pass(60000);
        QCOMPARE(notices.data(notices.index(0), Notices::KindRole).toString(), QStringLiteral("working"));
        notices.remove(number);
        notices.remove(number);
        QCOMPARE(counts.size(), 2);
        // Told as working it is information with a display time.
        notices.tell(Notices::Working, QStringLiteral("told"));
        QCOMPARE(notices.data(notices.index(0), Notices::KindRole).toString(), QStringLiteral("info"));
        clock.pass(4000);
        QCOMPARE(notices.count(), 0);
    }

    // A notice told while the window is unseen starts its time when the window is seen.
    void waitsToBeSeen()
    {
        Notices notices;
        Clock clock;
        clock.attach(notices);
        notices.setSeen(false);
        notices.tellWhenSeen(Notices::Ok, QStringLiteral("saved"));
        notices.tellWhenSeen(Notices::Working, QStringLiteral("no wait"));
        QCOMPARE(clock.due.size(), 1u); // the working one, told as information
        clock.pass(20000);
        QCOMPARE(texts(notices), QStringList{QStringLiteral("saved")});
        notices.setSeen(true);
        notices.setSeen(true);
        QCOMPARE(clock.due.size(), 1u);
        clock.pass(3999);
        QCOMPARE(notices.count(), 1);
        clock.pass(1);
        QCOMPARE(notices.count(), 0);
    }

    void takeWaitingAndClear()
    {
        Notices notices;
        Clock clock;
        clock.attach(notices);
        QSignalSpy counts(&notices, &Notices::countChanged);
        QVERIFY(notices.takeWaiting().isEmpty());
        notices.clear();
        QCOMPARE(counts.size(), 0);
        notices.setSeen(false);
        notices.tellWhenSeen(Notices::Error, QStringLiteral("a"));
        notices.tell(Notices::Ok, QStringLiteral("b"));
        notices.tellWhenSeen(Notices::Ok, QStringLiteral("c"));
        const auto taken = notices.takeWaiting();
        QCOMPARE(taken.size(), 2);
        QCOMPARE(taken[0].first, Notices::Error);
        QCOMPARE(taken[1].second, QStringLiteral("c"));
        QCOMPARE(texts(notices), QStringList{QStringLiteral("b")});
        QSignalSpy resets(&notices, &QAbstractItemModel::modelReset);
        notices.clear();
        QCOMPARE(resets.size(), 1);
        // Numbers go on after a clear; a timer of a cleared notice changes nothing.
        QCOMPARE(notices.startWorking(QStringLiteral("d")), 4);
        clock.pass(20000);
        QCOMPARE(notices.count(), 1);
    }

    void modelReads()
    {
        Notices notices;
        notices.tell(Notices::Error, QStringLiteral("bad"));
        QCOMPARE(notices.rowCount(notices.index(0)), 0);
        QVERIFY(!notices.data(notices.index(1), Notices::TextRole).isValid());
        QVERIFY(!notices.data(notices.index(0), Qt::DisplayRole).isValid());
        QCOMPARE(notices.data(notices.index(0), Notices::KindRole).toString(), QStringLiteral("error"));
        QCOMPARE(notices.data(notices.index(0), Notices::NumberRole).toInt(), 1);
        QCOMPARE(notices.roleNames().value(Notices::TextRole), QByteArray("text"));
    }
};

QTEST_GUILESS_MAIN(TestNotices)
#include "tst_notices.moc"
