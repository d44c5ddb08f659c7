#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"

#include <QSignalSpy>
#include <QTest>

using zorv::ui::ControlView;
using zorv::ui::KeysKept;

class ControlViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshView()
    {
        ControlView view;
        QVERIFY(view.watched());
        QVERIFY(view.mouseSelectable());
        QVERIFY(view.textAllowed());
        QVERIFY(!view.on() && !view.possible() && !view.busy() && !view.pointerCaptured());
        QVERIFY(view.problem().isEmpty() && view.note().isEmpty());
        QCOMPARE(view.leaveKeyName(), QStringLiteral("Right Ctrl"));
        QCOMPARE(int(view.releaseUsage()), 228);
    }

    void releaseKeys()
    {
        ControlView view;
        QStringList order;
        connect(&view, &ControlView::giveBackAsked, this, [&] { order << "give back"; });
        connect(&view, &ControlView::releaseKeyChanged, this, [&] { order << "changed"; });
        view.setReleaseKey(QStringLiteral("scroll-lock"));
        QCOMPARE(order, (QStringList{"give back", "changed"}));
        QCOMPARE(view.leaveKeyName(), QStringLiteral("Scroll Lock"));
        QCOMPARE(int(view.releaseUsage()), 71);
        view.setReleaseKey(QStringLiteral("enter"));
        view.setReleaseKey(QStringLiteral("scroll-lock"));
        QCOMPARE(order.size(), 2);
        view.setReleaseKey(QStringLiteral("f12"));
        QCOMPARE(int(view.releaseUsage()), 69);
    }

    void faceChangesOnce()
    {
        ControlView view;
        QSignalSpy changed(&view, &ControlView::changed);
        ControlView::Face face;
        view.setFace(face);
        QCOMPARE(changed.count(), 0);
        face.on = true;
        face.problem = QStringLiteral("x");
        view.setFace(face);
        QCOMPARE(changed.count(), 1);
    }

    void pointerPlaces_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("the bar left of the picture") << QSize(1920, 1080) << QPointF(0, 0) << QPointF(-0.0625, 0);
        QTest::newRow("middle") << QSize(1920, 1080) << QPointF(100, 50) << QPointF(0.5, 0.5);
        QTest::newRow("no picture yet") << QSize() << QPointF(100, 50) << QPointF(-1, -1);
    }
    void pointerPlaces()
    {
        QFETCH(QSize, picture);
        QFETCH(QPointF, at);
        QFETCH(QPointF, expected);
        ControlView view;
        ControlView::Face face;
        face.pictureSize = picture;
        view.setFace(face);
        QSignalSpy moved(&view, &ControlView::pointerMoved);
        view.pointerAt(at.x(), at.y(), 200, 100);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toDouble(), expected.x());
        QCOMPARE(moved.first().at(1).toDouble(), expected.y());
    }

    void buttons()
    {
        ControlView view;
        QSignalSpy buttons(&view, &ControlView::buttonChanged);
        view.button(32, true);
        QCOMPARE(buttons.count(), 0);
        view.button(4, false);
        QCOMPARE(buttons.count(), 1);
        QCOMPARE(buttons.first().at(0).toInt(), 3);
        QCOMPARE(buttons.first().at(1).toBool(), false);
    }

    void sentences()
    {
        ControlView view;
        QCOMPARE(view.inASentence(QString()), QStringLiteral("this machine"));
        QCOMPARE(view.inASentence(QStringLiteral(" Pi ")), QStringLiteral("\"Pi\""));
    }

    void keptKeys()
    {
        KeysKept kept(60000);
        QSignalSpy changed(&kept, &KeysKept::changed);
        kept.keep(0);
        QCOMPARE(changed.count(), 0);
        kept.keep(4);
        kept.keep(4);
        QCOMPARE(changed.count(), 1);
        QVERIFY(kept.timing());
        kept.release(4);
        QVERIFY(!kept.timing());
        QVERIFY(kept.empty());
    }

    // Kept keys are forgotten one interval after control ended everywhere, not while held.
    void keptKeysForgotten()
    {
        KeysKept kept(40);
        kept.pause();
        kept.keep(4);
        QTest::qWait(80);
        QVERIFY(kept.holds(4));
        kept.resume();
        QTRY_VERIFY(kept.empty());
    }
};

QTEST_MAIN(ControlViewTest)
#include "tst_control_view.moc"
