// test-needs: display
#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "ui/wall/window_keeper.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace zorv;
using core::WallWindow;
using ui::WindowKeeper;
using Place = core::WallWindow::Place;

Q_DECLARE_METATYPE(core::WallWindow::Place)

namespace {

const QList<QRect> oneScreen = {QRect(0, 0, 1920, 1080)};
const QList<QRect> twoScreens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};

Place placeAt(int x, int y, int width, int height, bool maximized = false, bool fullScreen = false)
{
    return Place{x, y, width, height, maximized, fullScreen};
}

} // namespace

class TestWindowKeeper : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<core::WindowSlot> slot;
    std::unique_ptr<QWindow> window;
    QList<QRect> screens = oneScreen;

    QString path() const { return folder.filePath(QStringLiteral("settings.json")); }
    // What the settings file holds for slot 1 now.
    std::optional<Place> onDisk() const
    {
        const core::Settings file(path());
        return file.values().windows.size() > 1 ? file.values().windows[1].place : std::nullopt;
    }
    void save(const std::optional<Place>& place)
    {
        WallWindow record;
        record.group = QStringLiteral("lab"); // not the keeper's: kept as it was
        record.place = place;
        QVERIFY(slot->keep(record).ok());
    }
    std::unique_ptr<WindowKeeper> keeper(int delay = 60000)
    {
        return std::make_unique<WindowKeeper>(window.get(), *slot, [this] { return screens; }, delay);
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(path());
        settings = std::make_unique<core::Settings>(path());
        slot = std::make_unique<core::WindowSlot>(*settings, 1);
        window = std::make_unique<QWindow>();
        window->setGeometry(300, 200, 640, 480);
        screens = oneScreen;
    }
    void cleanup()
    {
        window.reset();
        slot.reset();
        settings.reset();
    }

    void fits_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<bool>("second"); // a second screen to the right of the first
        QTest::addColumn<bool>("fits");

        QTest::newRow("inside") << placeAt(100, 100, 800, 600) << false << true;
        QTest::newRow("120 wide on the right edge") << placeAt(1800, 100, 800, 600) << false << true;
        QTest::newRow("119 wide on the right edge") << placeAt(1801, 100, 800, 600) << false << false;
        QTest::newRow("120 wide on the left edge") << placeAt(-680, 100, 800, 600) << false << true;
        QTest::newRow("119 wide on the left edge") << placeAt(-681, 100, 800, 600) << false << false;
        QTest::newRow("strip above the screen") << placeAt(100, -30, 800, 600) << false << false;
        QTest::newRow("strip 24 high at the bottom") << placeAt(100, 1056, 800, 600) << false << true;
        QTest::newRow("strip 23 high at the bottom") << placeAt(100, 1057, 800, 600) << false << false;
        QTest::newRow("on the second screen") << placeAt(2000, 100, 800, 600) << true << true;
        QTest::newRow("second screen gone") << placeAt(2000, 100, 800, 600) << false << false;
        QTest::newRow("under the second screen") << placeAt(2000, 1050, 800, 600) << true << false;
    }
    void fits()
    {
        QFETCH(Place, place);
        QFETCH(bool, second);
        QFETCH(bool, fits);
        QCOMPARE(WindowKeeper::fits(place, second ? twoScreens : oneScreen), fits);
    }

    void aSavedPlaceIsTakenOnlyWhereItFits()
    {
        save(placeAt(2000, 100, 800, 600));
        screens = twoScreens;
        auto kept = keeper();
        QCOMPARE(window->geometry(), QRect(2000, 100, 800, 600));

        // The second monitor is gone: the window keeps the geometry it was made with.
        window = std::make_unique<QWindow>();
        window->setGeometry(300, 200, 640, 480);
        screens = oneScreen;
        kept = keeper();
        QCOMPARE(window->geometry(), QRect(300, 200, 640, 480));
    }

    void aWorkspacePlace_data()
    {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<bool>("given"); // the workspace's place 2000, 100, 800 x 600
        QTest::addColumn<QRect>("geometry");

        QTest::newRow("fits") << twoScreens << true << QRect(2000, 100, 800, 600);
        QTest::newRow("its screen is gone") << oneScreen << true << QRect(24, 24, 1280, 800);
        QTest::newRow("none given") << twoScreens << false << QRect(24, 24, 1280, 800);
        QTest::newRow("small first screen") << QList<QRect>{QRect(100, 50, 1000, 700)} << false
                                            << QRect(124, 74, 952, 652);
        QTest::newRow("no screen") << QList<QRect>{} << false << QRect(24, 24, 1232, 752);
    }
    void aWorkspacePlace()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(bool, given);
        QFETCH(QRect, geometry);

        screens = areas;
        auto kept = keeper();
        kept->place(given ? std::optional<Place>(placeAt(2000, 100, 800, 600)) : std::nullopt);
        QCOMPARE(window->geometry(), geometry);
        // Written at once, beside what the record held.
        QCOMPARE(onDisk(), std::optional<Place>(
            placeAt(geometry.x(), geometry.y(), geometry.width(), geometry.height())));
        QCOMPARE(slot->saved().group, QString());
    }

    void aMoveIsWrittenOnceTheWindowIsStill()
    {
        save(std::nullopt);
        auto kept = keeper(0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->setPosition(400, 300);
        window->setPosition(420, 310);
        QTRY_COMPARE(onDisk(), std::optional<Place>(placeAt(420, 310, 640, 480)));
        QCOMPARE(slot->saved().group, QStringLiteral("lab"));
    }

    void closingWritesAtOnce()
    {
        auto kept = keeper();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->setPosition(500, 400);
        QTRY_COMPARE(window->position(), QPoint(500, 400));
        QCOMPARE(onDisk(), std::nullopt); // still within the delay
        window->close();
        QCOMPARE(onDisk(), std::optional<Place>(placeAt(500, 400, 640, 480)));
    }

    void aMaximizedWindowKeepsItsWindowedPlace()
    {
        auto kept = keeper();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        kept->remember(); // windowed: its geometry is taken
        window->showMaximized();
        QTRY_COMPARE(window->visibility(), QWindow::Maximized);
        window->close();
        QCOMPARE(onDisk(), std::optional<Place>(placeAt(300, 200, 640, 480, true)));

        // The next start opens it maximized.
        window = std::make_unique<QWindow>();
        kept = keeper();
        QCOMPARE(window->geometry(), QRect(300, 200, 640, 480));
        kept->show();
        QTRY_COMPARE(window->visibility(), QWindow::Maximized);
    }

    void fullScreenRemembersMaximized()
    {
        save(placeAt(300, 200, 640, 480, true, true));
        auto kept = keeper();
        kept->show();
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        QCOMPARE(window->property("wasMaximized"), QVariant(true));

        // Minimizing changes neither flag.
        window->showMinimized();
        window->close();
        QCOMPARE(onDisk(), std::optional<Place>(placeAt(300, 200, 640, 480, true, true)));
    }

    void bringingToFront()
    {
        window->showMinimized();
        WindowKeeper::bringToFront(window.get());
        QVERIFY(window->isVisible());
        QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
    }
};

QTEST_MAIN(TestWindowKeeper)
#include "tst_window_keeper.moc"
