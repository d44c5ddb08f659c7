// test-needs: display
#include "ui/control/control_view.h"
#include "ui/control/relative_pointer.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using zorv::ui::ControlView;
using zorv::ui::PointerCapture;
using zorv::ui::RelativePointer;

namespace {

// A desk that always lets the pointer be held, and remembers where it was held.
struct Desk {
    QList<QRect> clipped;
    int unclips = 0;

    PointerCapture::System system()
    {
        PointerCapture::System s;
        s.rawOn = [](std::uint64_t) { return true; };
        s.rawOff = [] {};
        s.clip = [this](QRect rect) {
            clipped << rect;
            return true;
        };
        s.unclip = [this] { ++unclips; };
        s.inFront = [](std::uint64_t) { return true; };
        s.keyDown = [](std::uint16_t) { return false; };
        s.rawDelta = [](const QByteArray&, void*) { return std::optional<QPoint>(); };
        return s;
    }
};

ControlView::Face relativeOn(QSize picture)
{
    ControlView::Face face;
    face.on = true;
    face.relative = true;
    face.pictureSize = picture;
    return face;
}

} // namespace

class RelativePointerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        window.resize(1000, 1000);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // A picture of 1280 x 1024 fitted into 1000 x 1000 lies at (0, 100, 1000, 800); the screen
    // rectangle is what the way to the screen makes of that scene rectangle.
    void capturesTheFittedPicture()
    {
        Desk desk;
        QList<QRectF> asked;
        RelativePointer pointer(desk.system(), [&](QQuickWindow*, const QRectF& scene) {
            asked << scene;
            return QRect(scene.toRect().translated(7, 9));
        }, window.contentItem());
        pointer.setSize(QSizeF(1000, 1000));
        ControlView view;
        QSignalSpy began(&view, &ControlView::captureBegan);
        QSignalSpy ended(&view, &ControlView::captureEnded);
        pointer.setControl(&view);
        view.setFace(relativeOn(QSize(1280, 1024)));
        QTRY_COMPARE(began.count(), 1);
        QCOMPARE(asked.last(), QRectF(0, 100, 1000, 800));
        QCOMPARE(desk.clipped, (QList<QRect>{QRect(7, 109, 1000, 800)}));
        QVERIFY(pointer.capturing());

        // A changed place ends the capture; the next reason to look holds the new place once
        // things stood still, and only the part of a placed picture inside the item.
        pointer.setPlaced(QRectF(-100, 50, 600, 600));
        QVERIFY(!pointer.capturing());
        ControlView::Face again = relativeOn(QSize(1280, 1024));
        again.note = QStringLiteral("looked at again");
        view.setFace(again);
        QTRY_COMPARE(desk.clipped.size(), 2);
        QCOMPARE(asked.last(), QRectF(0, 50, 500, 600));

        // The control no longer wants it: the capture ends without a word.
        ended.clear();
        view.setFace(ControlView::Face{});
        QVERIFY(!pointer.capturing());
        QTest::qWait(30);
        QCOMPARE(ended.count(), 0);
    }

    void noPictureNoCapture()
    {
        Desk desk;
        RelativePointer pointer(desk.system(), [](QQuickWindow*, const QRectF& scene) { return scene.toRect(); },
                                window.contentItem());
        pointer.setSize(QSizeF(1000, 1000));
        ControlView view;
        QSignalSpy ended(&view, &ControlView::captureEnded);
        pointer.setControl(&view);
        view.setFace(relativeOn(QSize()));
        QTRY_VERIFY(ended.count() >= 1);
        QVERIFY(desk.clipped.isEmpty());
    }

    void screenRectangleInDevicePixels()
    {
        QCOMPARE(RelativePointer::screenRectOf(nullptr, QRectF(0, 0, 10, 10)), QRect());
        const QRect rect = RelativePointer::screenRectOf(&window, QRectF(0.5, 100.2, 999, 800));
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        QCOMPARE(rect, QRect(origin.x() + 1, origin.y() + 101, 998, 799));
    }

    void controlGoneWhileCapturing()
    {
        Desk desk;
        RelativePointer pointer(desk.system(), [](QQuickWindow*, const QRectF& scene) { return scene.toRect(); },
                                window.contentItem());
        pointer.setSize(QSizeF(1000, 1000));
        auto view = std::make_unique<ControlView>();
        pointer.setControl(view.get());
        view->setFace(relativeOn(QSize(100, 100)));
        QTRY_VERIFY(pointer.capturing());
        view.reset();
        QVERIFY(!pointer.capturing());
        QCOMPARE(desk.unclips, 1);
    }

private:
    QQuickWindow window;
};

QTEST_MAIN(RelativePointerTest)
#include "tst_relative_pointer.moc"
