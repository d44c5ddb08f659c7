#include "core/net/schedule.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using zorv::core::Schedule;
using zorv::core::ScheduledStep;

// The thread's timed steps behind one timer, run against a clock the test moves.
class ScheduleTest : public QObject {
    Q_OBJECT

    qint64 clock = 1000;
    Schedule::Clock ours()
    {
        return [this] { return clock; };
    }

private Q_SLOTS:
    void init() { clock = 1000; }

    // Steps run no earlier than their time, in the order of their times, and steps due at the
    // same time in the order they were asked.
    void order()
    {
        Schedule schedule(ours());
        QStringList ran;
        QObject context;
        schedule.after(300, &context, [&] { ran << "c"; });
        schedule.after(100, &context, [&] { ran << "a"; });
        schedule.after(300, &context, [&] { ran << "d"; });
        schedule.at(1100, &context, [&] { ran << "b"; });
        QCOMPARE(schedule.nextDue(), 1100);
        clock = 1099;
        schedule.runDue();
        QVERIFY(ran.isEmpty());
        clock = 1100;
        schedule.runDue();
        QCOMPARE(ran, (QStringList{"a", "b"}));
        clock = 5000;
        schedule.runDue();
        QCOMPARE(ran, (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(schedule.waiting(), 0u);
        QCOMPARE(schedule.nextDue(), -1);
    }

    // A step called off does not run, also when a step due at the same time calls it off;
    // calling off twice or an empty step does nothing.
    void callingOff()
    {
        Schedule schedule(ours());
        QObject context;
        QStringList ran;
        Schedule::Step later;
        schedule.after(50, &context, [&] {
            ran << "first";
            schedule.cancel(later);
        });
        later = schedule.after(50, &context, [&] { ran << "later"; });
        Schedule::Step gone = schedule.after(10, &context, [&] { ran << "gone"; });
        QVERIFY(schedule.waits(gone));
        QVERIFY(schedule.cancel(gone));
        QVERIFY(!schedule.waits(gone));
        QVERIFY(!schedule.cancel(gone));
        Schedule::Step none;
        QVERIFY(!schedule.cancel(none));
        clock += 50;
        schedule.runDue();
        QCOMPARE(ran, QStringList{"first"});
    }

    // A step whose context went is dropped; steps asked while the due ones run wait for the
    // next run, even when they are due at once.
    void contextsAndStepsAskedMeanwhile()
    {
        Schedule schedule(ours());
        QStringList ran;
        auto context = std::make_unique<QObject>();
        QObject stays;
        schedule.after(10, context.get(), [&] { ran << "gone"; });
        schedule.after(10, &stays, [&] {
            ran << "outer";
            schedule.after(0, &stays, [&] { ran << "inner"; });
        });
        context.reset();
        clock += 10;
        schedule.runDue();
        QCOMPARE(ran, QStringList{"outer"});
        schedule.runDue();
        QCOMPARE(ran, (QStringList{"outer", "inner"}));
    }

    // On the event loop: the one timer runs the steps at their times, a ScheduledStep calls its
    // step off when it goes or starts again, and many waiting steps hold one timer.
    void onTheEventLoop()
    {
        Schedule& schedule = Schedule::ofThisThread();
        QCOMPARE(&Schedule::ofThisThread(), &schedule);
        QObject context;
        QStringList ran;
        ScheduledStep kept;
        kept.start(5, &context, [&] { ran << "first"; });
        kept.start(10, &context, [&] { ran << "again"; }); // the first is called off
        QVERIFY(kept.isActive());
        {
            ScheduledStep dropped;
            dropped.start(1, &context, [&] { ran << "dropped"; });
        }
        for (int i = 0; i < 1000; ++i)
            schedule.after(60000 + i, &context, [] {});
        const QList<QTimer*> timers = schedule.findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.first()->isActive());
        QTRY_COMPARE(ran, QStringList{"again"});
        QVERIFY(!kept.isActive());
    }
};

QTEST_GUILESS_MAIN(ScheduleTest)
#include "tst_schedule.moc"
