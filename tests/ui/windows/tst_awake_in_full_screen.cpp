// test-needs: display
#include "ui/windows/awake_in_full_screen.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using zorv::ui::AwakeInFullScreen;

class TestAwakeInFullScreen : public QObject {
    Q_OBJECT

    QList<bool> asked; // every wish handed to the system, in order

    std::unique_ptr<AwakeInFullScreen> awake()
    {
        return std::make_unique<AwakeInFullScreen>([this](bool on) { asked.append(on); });
    }
    static std::unique_ptr<QWindow> shown(bool fullScreen)
    {
        auto window = std::make_unique<QWindow>();
        window->setGeometry(100, 100, 320, 240);
        if (fullScreen)
            window->showFullScreen();
        else
            window->show();
        return window;
    }

private Q_SLOTS:
    void init() { asked.clear(); }

    void oneRequestForAnyNumberOfFullScreens()
    {
        auto keeper = awake();
        auto first = shown(false);
        auto second = shown(false);
        keeper->watch(first.get());
        keeper->watch(second.get());
        QVERIFY(asked.isEmpty());

        first->showFullScreen();
        QTRY_COMPARE(asked, QList<bool>({true}));
        second->showFullScreen();
        QCOMPARE(asked, QList<bool>({true}));

        first->showNormal();
        QCOMPARE(asked, QList<bool>({true}));
        second->showNormal();
        QCOMPARE(asked, QList<bool>({true, false}));
    }

    void forgettingOrClosingLetsItSleep()
    {
        auto keeper = awake();
        auto first = shown(true);
        auto second = shown(true);
        keeper->watch(first.get());
        keeper->watch(first.get()); // twice: forgotten at once all the same
        keeper->watch(second.get());
        QCOMPARE(asked, QList<bool>({true}));
        keeper->forget(first.get());
        QCOMPARE(asked, QList<bool>({true}));
        second->close();
        QTRY_COMPARE(asked, QList<bool>({true, false}));
        first->showNormal();
        QCOMPARE(asked, QList<bool>({true, false}));
    }

    void aDestroyedWindowNoLongerCounts()
    {
        auto keeper = awake();
        auto window = shown(true);
        keeper->watch(window.get());
        window.reset();
        QTRY_COMPARE(asked, QList<bool>({true, false}));
    }

    void endingWhileFullScreenLetsItSleep()
    {
        auto keeper = awake();
        auto window = shown(true);
        keeper->watch(window.get());
        keeper.reset();
        QCOMPARE(asked, QList<bool>({true, false}));

        // Nothing to let go when it was never awake.
        asked.clear();
        keeper = awake();
        keeper.reset();
        QVERIFY(asked.isEmpty());
    }
};

QTEST_MAIN(TestAwakeInFullScreen)
#include "tst_awake_in_full_screen.moc"
