// test-needs: display
// test-links: xcb-xtest
#include "support/x_typist.h"
#include "ui/control/pointer_capture.h"
#include "ui/control/x_pointer_system.h"

#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <thread>

using zorv::test::XTypist;
using zorv::ui::PointerCapture;

namespace {

class PlainWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

class XPointerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(typist.opened());
        window.setGeometry(40, 40, 400, 300);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActive());
    }

    // The pointer stays inside the picture, and raw steps come out as they were made.
    void confinedWithRawSteps()
    {
        PointerCapture capture(zorv::ui::x11PointerSystem());
        QSignalSpy moved(&capture, &PointerCapture::moved);
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        const QRect picture(origin + QPoint(50, 50), QSize(100, 80));
        QVERIFY(capture.start(window.winId(), picture, 0xE4));
        typist.move(7, -3);
        QTRY_COMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toInt(), 7);
        QCOMPARE(moved.first().at(1).toInt(), -3);
        typist.move(500, 500);
        QTRY_COMPARE(moved.count(), 2);
        const auto [x, y] = typist.pointer();
        QVERIFY2(picture.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        QVERIFY(!typist.pointerFree());
        capture.stop();
        QVERIFY(typist.pointerFree());
        typist.move(500, 500);
        QTest::qWait(50);
        QCOMPARE(moved.count(), 2);
    }

    // The GUI thread blocks: the watcher's own connection frees the pointer meanwhile, and the
    // capture says it was lost once the GUI thread runs again.
    void aStalledGuiThreadLetsThePointerGo()
    {
        PointerCapture capture(zorv::ui::x11PointerSystem());
        QSignalSpy lost(&capture, &PointerCapture::lost);
        const QRect picture(window.mapToGlobal(QPoint(10, 10)), QSize(100, 80));
        QVERIFY(capture.start(window.winId(), picture, 0xE4));
        QVERIFY(!typist.pointerFree());
        bool freed = false;
        const auto began = std::chrono::steady_clock::now();
        while (!freed && std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // no events are handled
            freed = typist.pointerFree();
        }
        QVERIFY(freed);
        QCOMPARE(lost.count(), 0);
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!capture.capturing());
    }

    void theReleaseKeyHeldRefuses()
    {
        PointerCapture capture(zorv::ui::x11PointerSystem());
        typist.press(97);
        QVERIFY(!capture.start(window.winId(), QRect(window.mapToGlobal(QPoint(0, 0)), QSize(50, 50)), 0xE4));
        typist.release(97);
        QVERIFY(capture.start(window.winId(), QRect(window.mapToGlobal(QPoint(0, 0)), QSize(50, 50)), 0xE4));
        QSignalSpy lost(&capture, &PointerCapture::lost);
        typist.press(97);
        QTRY_COMPARE(lost.count(), 1);
        typist.release(97);
        QVERIFY(typist.pointerFree());
    }

private:
    PlainWindow window;
    XTypist typist;
};

QTEST_MAIN(XPointerTest)
#include "tst_x_pointer.moc"
