#include "core/store/settings.h"
#include "support/file_writes.h"
#include "ui/wall/wall_pace.h"
#include "ui/wall/wall_view.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorv;
using ui::WallPace;
using ui::WallView;

// The windows' walls over one settings file in a temporary folder, with a count of the
// file's writes.
class TestWallPace : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<test::FileWrites> writes;
    std::unique_ptr<WallPace> pace;
    std::vector<std::unique_ptr<WallView>> views;

    QString path() const { return folder.filePath(QStringLiteral("settings.json")); }
    // Starts as the program does, over a settings file whose chosen pace is `saved`.
    void start(int saved)
    {
        QFile::remove(path());
        {
            core::Settings before(path());
            core::Settings::Values values = before.values();
            values.picture_every_ms = saved;
            QVERIFY(before.save(values).ok());
        }
        settings = std::make_unique<core::Settings>(path());
        writes = std::make_unique<test::FileWrites>(path());
        pace = std::make_unique<WallPace>(*settings);
    }
    WallView* open()
    {
        views.push_back(std::make_unique<WallView>(nullptr, 20000));
        pace->follow(views.back().get());
        return views.back().get();
    }
    int onDisk() const { return core::Settings(path()).values().picture_every_ms; }
    void allAt(int chosen, int inForce)
    {
        for (const auto& view : views) {
            QCOMPARE(view->chosenPace(), chosen);
            QCOMPARE(view->pace(), inForce);
        }
    }

private Q_SLOTS:
    void cleanup()
    {
        views.clear();
        pace.reset();
        writes.reset();
        settings.reset();
    }

    void theFirstWindowStartsWithTheSavedPace()
    {
        start(5000);
        WallView* first = open();
        QCOMPARE(first->chosenPace(), 5000);
        QCOMPARE(first->pace(), 5000);
        QVERIFY(!first->paused());
        open();
        allAt(5000, 5000);
        QCOMPARE(writes->count(), 0);
    }

    void aChosenPaceReachesEveryWindowAndIsWrittenOnce()
    {
        start(0);
        open();
        WallView* second = open();
        WallView* third = open();
        allAt(0, 1000);

        second->setPace(2000);
        allAt(2000, 2000);
        QCOMPARE(writes->count(), 1);
        QCOMPARE(onDisk(), 2000);

        // The same pace again, from another window: nothing to write.
        third->setPace(2000);
        QCOMPARE(writes->count(), 1);

        // A closed window no longer follows, and the others still do.
        views.erase(views.begin() + 1);
        third->setPace(10000);
        allAt(10000, 10000);
        QCOMPARE(writes->count(), 2);
        QCOMPARE(onDisk(), 10000);
    }

    void pausingReachesEveryWindowAndIsNotSaved()
    {
        start(5000);
        WallView* first = open();
        WallView* second = open();

        second->setPace(0);
        for (const auto& view : views)
            QVERIFY(view->paused());
        allAt(5000, 0);

        // Going on at the same pace ends every pause and still writes nothing.
        first->setPace(5000);
        allAt(5000, 5000);
        QCOMPARE(writes->count(), 0);
        QCOMPARE(onDisk(), 5000);
    }

    void aWindowOpenedWhilePausedOpensPaused()
    {
        start(0);
        WallView* first = open();
        WallView* second = open();
        first->setPace(2000);
        second->setPace(0);

        WallView* late = open();
        QVERIFY(late->paused());
        QCOMPARE(late->pace(), 0);
        QCOMPARE(late->chosenPace(), 2000);
        QCOMPARE(writes->count(), 1);
    }

    void settingsTakenInAreNotWrittenBack()
    {
        start(2000);
        open();
        WallView* second = open();
        second->setPace(0);

        // Settings taken in from a file change the record in force without writing it.
        core::Settings::Values values = settings->values();
        values.picture_every_ms = 10000;
        settings->change(values);
        pace->takeSaved();

        allAt(10000, 0);
        for (const auto& view : views)
            QVERIFY(view->paused());
        second->setPace(10000);
        allAt(10000, 10000);
        QCOMPARE(writes->count(), 0);
        QCOMPARE(onDisk(), 2000);
    }

    // A write that fails leaves the pace in force for this run and is answered as failed.
    void aFailedWriteIsAnsweredButKeepsThePace()
    {
        QFile blocker(folder.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("blocker/settings.json")));
        pace = std::make_unique<WallPace>(*settings);
        WallView* first = open();
        WallView* second = open();

        {
            const QSignalBlocker quiet(first);
            first->setPace(5000);
        }
        const base::Result<void> saved = pace->spread(first);
        QVERIFY(!saved.ok());
        QVERIFY(saved.error().is("settings"));
        QCOMPARE(second->pace(), 5000);
        QCOMPARE(settings->values().picture_every_ms, 5000);
    }
};

QTEST_GUILESS_MAIN(TestWallPace)
#include "tst_wall_pace.moc"
