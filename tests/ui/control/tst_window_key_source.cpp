// test-needs: display
#include "core/input/key_codes.h"
#include "ui/control/window_key_source.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using zorv::input::hidUsage;
using zorv::input::Pressed;
using zorv::ui::KeySource;
using zorv::ui::WindowKeySource;

namespace {

// Sends the window a key event as the desktop would, with its X key code; answers whether the
// window's own handlers were left without it.
bool send(QWindow& window, std::uint32_t evdev, bool press, bool repeat = false)
{
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, evdev + 8, 0, 0,
                    QString(), repeat);
    event.setAccepted(false);
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

} // namespace

class WindowKeySourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowKeysWhileTaking()
    {
        qRegisterMetaType<Pressed>();
        QWindow window;
        WindowKeySource keys(&window);
        QSignalSpy told(&keys, &KeySource::keyChanged);
        QVERIFY(keys.start(0xE4));
        QVERIFY(!keys.rawInUse() && !keys.rawWatched());
        send(window, 30, true); // not taking: the window's
        send(window, 30, false);
        QTest::qWait(20);
        QCOMPARE(told.count(), 0);
        keys.checkHearing();
        keys.setTaking(true);
        QVERIFY(keys.active());
        send(window, 30, true);
        send(window, 30, false, true); // between repeats
        send(window, 30, true, true);
        send(window, 30, false);
        QTRY_COMPARE(told.count(), 3);
        QCOMPARE(int(hidUsage(told.at(0).at(0).value<Pressed>())), 4);
        QCOMPARE(told.at(0).at(1).toBool(), true);
        QCOMPARE(told.at(2).at(1).toBool(), false);
        QCOMPARE(keys.counts().pending, 0);
        // The release key tapped alone ends the take.
        send(window, 97, true);
        send(window, 97, false);
        QTRY_COMPARE(told.count(), 5);
        QVERIFY(!keys.active());
        keys.stop();
        QVERIFY(!keys.active());
    }
};

QTEST_MAIN(WindowKeySourceTest)
#include "tst_window_key_source.moc"
