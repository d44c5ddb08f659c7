#include "ui/control/pointer_capture.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using zorv::ui::PointerCapture;

namespace {

// The platform's side as flags the test sets and reads from any thread.
struct Desk {
    std::atomic<bool> front{true};
    std::atomic<bool> releaseDown{false};
    std::atomic<bool> rawTaken{false};
    std::atomic<int> clips{0};
    std::atomic<int> unclips{0};
    std::atomic<bool> unclippedOffGui{false};
    std::thread::id gui = std::this_thread::get_id();

    PointerCapture::System system()
    {
        PointerCapture::System s;
        s.rawOn = [this](std::uint64_t) { return !rawTaken.exchange(true); };
        s.rawOff = [this] { rawTaken = false; };
        s.clip = [this](QRect) {
            ++clips;
            return true;
        };
        s.unclip = [this] {
            ++unclips;
            if (std::this_thread::get_id() != gui)
                unclippedOffGui = true;
        };
        s.inFront = [this](std::uint64_t) { return front.load(); };
        s.keyDown = [this](std::uint16_t) { return releaseDown.load(); };
        s.rawDelta = [](const QByteArray& type, void* message) -> std::optional<QPoint> {
            if (type != "test")
                return std::nullopt;
            return *static_cast<QPoint*>(message);
        };
        return s;
    }
};

} // namespace

class PointerCaptureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void movesPassOn()
    {
        Desk desk;
        PointerCapture capture(desk.system());
        QSignalSpy moved(&capture, &PointerCapture::moved);
        QVERIFY(capture.start(7, QRect(0, 0, 100, 100), 0xE4));
        QPoint delta(3, -2);
        capture.nativeEventFilter("test", &delta, nullptr);
        QPoint none(0, 0);
        capture.nativeEventFilter("test", &none, nullptr);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toInt(), 3);
        QCOMPARE(moved.first().at(1).toInt(), -2);
        capture.stop();
        capture.stop();
        QCOMPARE(desk.unclips.load(), 1);
        QVERIFY(!desk.rawTaken);
    }

    void refusals()
    {
        Desk desk;
        PointerCapture capture(desk.system());
        desk.releaseDown = true;
        QVERIFY(!capture.start(7, QRect(0, 0, 100, 100), 0xE4));
        desk.releaseDown = false;
        QVERIFY(!capture.start(7, QRect(), 0xE4));
        QVERIFY(!capture.start(0, QRect(0, 0, 10, 10), 0xE4));
        desk.rawTaken = true;
        QVERIFY(!capture.start(7, QRect(0, 0, 10, 10), 0xE4));
        QCOMPARE(desk.clips.load(), 0);
    }

    void restartLosesNothing()
    {
        Desk desk;
        PointerCapture capture(desk.system());
        QSignalSpy lost(&capture, &PointerCapture::lost);
        QVERIFY(capture.start(7, QRect(0, 0, 10, 10), 0xE4));
        QVERIFY(capture.start(7, QRect(0, 0, 20, 20), 0xE4));
        QTest::qWait(50);
        QCOMPARE(lost.count(), 0);
        QCOMPARE(desk.unclips.load(), 1);
    }

    void leavingTheFrontLoses()
    {
        Desk desk;
        PointerCapture capture(desk.system());
        QSignalSpy lost(&capture, &PointerCapture::lost);
        QVERIFY(capture.start(7, QRect(0, 0, 10, 10), 0xE4));
        desk.front = false;
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!capture.capturing());
        QCOMPARE(desk.unclips.load(), 1);
    }

    // The GUI thread blocks for 2 s: the watcher frees the pointer on its own thread within
    // about 1.5 s, and lost follows once the GUI thread runs again.
    void guiStallFreesThePointer()
    {
        Desk desk;
        PointerCapture capture(desk.system());
        QSignalSpy lost(&capture, &PointerCapture::lost);
        QVERIFY(capture.start(7, QRect(0, 0, 10, 10), 0xE4));
        const auto began = std::chrono::steady_clock::now();
        while (!desk.unclippedOffGui.load() && std::chrono::steady_clock::now() - began < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the GUI thread does not answer
        const auto freedAfter = std::chrono::steady_clock::now() - began;
        QVERIFY(desk.unclippedOffGui.load());
        QVERIFY(freedAfter >= std::chrono::milliseconds(1400));
        QCOMPARE(lost.count(), 0);
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(desk.unclips.load(), 1);
    }
};

QTEST_MAIN(PointerCaptureTest)
#include "tst_pointer_capture.moc"
