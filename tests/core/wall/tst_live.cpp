#include "base/error.h"
#include "core/wall/live.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace zorv::core;

class LiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRefusedLiveClosesOnTheNextTurn()
    {
        for (const auto make : {&refusedLive, &refusingLive}) {
            std::unique_ptr<Live> live = make(zorv::base::Error("not_found", "The VNC server is not on the wall"));
            QSignalSpy closed(live.get(), &Live::closed);
            QVERIFY(closed.isEmpty()); // never inside the call that made it
            QTRY_COMPARE(closed.size(), 1);
            QCOMPARE(closed.at(0).at(0).toString(), QStringLiteral("not_found"));
            QCOMPARE(closed.at(0).at(1).toString(), QStringLiteral("The VNC server is not on the wall"));
            QCoreApplication::processEvents();
            QCOMPARE(closed.size(), 1);
        }
    }

    void aLiveClosedFirstNeverTellsItsRefusal()
    {
        std::unique_ptr<Live> live = refusedLive(zorv::base::Error("in_use", "Someone else watches"));
        QSignalSpy closed(live.get(), &Live::closed);
        live->close();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(closed.isEmpty());
    }

    void aRefusedLiveAnswersTheDefaults()
    {
        std::unique_ptr<Live> live = refusedLive(zorv::base::Error("x", "y"));
        QSignalSpy control(live.get(), &Live::controlChanged);
        live->askControl(true);
        live->key(0x04, true);
        live->button(1, true);
        QCOMPARE(live->pointerMode(), 3);
        QVERIFY(!live->isOpen());
        QVERIFY(!live->hasControl());
        QVERIFY(live->transport().isEmpty());
        QCOMPARE(live->droppedPictures(), std::uint64_t(0));
        QVERIFY(!live->mayOpenAgain(QStringLiteral("in_use")));
        QCOMPARE(live->controlOwner(), Live::Owner{});
        QVERIFY(control.isEmpty());
    }

    // A refused live may be dropped before its turn comes; nothing runs on a deleted object.
    void aDroppedRefusalIsForgotten()
    {
        int toldDropped = 0;
        std::unique_ptr<Live> dropped = refusedLive(zorv::base::Error("x", "y"));
        QObject witness;
        QObject::connect(dropped.get(), &Live::closed, &witness, [&] { ++toldDropped; });
        std::unique_ptr<Live> kept = refusedLive(zorv::base::Error("z", "w"));
        QSignalSpy keptClosed(kept.get(), &Live::closed);
        dropped.reset();
        // The turn comes for the one kept, made after the one dropped; the dropped one says nothing.
        QTRY_COMPARE(keptClosed.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(toldDropped, 0);
        QCOMPARE(keptClosed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(LiveTest)
#include "tst_live.moc"
