// A running setup program, as the start sees it: its lock and the mark of one of its processes
// held by another; after an update the start waits for it to let go, then starts anew. Told which
// setup program started it, it waits for that one alone: another at work does not hold it back.
#include "app/setup_checks.h"
#include "core/updates/setup_marks.h"
#include "platform/file_lock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zorv;
using ui::SetupWait;

class SetupChecksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSetupProgramRunsWhileItsLockAndAMarkAreHeld_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("runs");
        QTest::newRow("nothing held") << false << "" << false;
        QTest::newRow("the lock left by another program, no mark") << true << "" << false;
        QTest::newRow("the lock and a process's mark") << true << "zorv-devozid-setup-4242.lock" << true;
        QTest::newRow("a mark of no process's name") << true << "zorv-devozid-setup-0042.lock" << false;
        QTest::newRow("a mark without the lock") << false << "zorv-devozid-setup-4242.lock" << false;
    }
    void aSetupProgramRunsWhileItsLockAndAMarkAreHeld()
    {
        QFETCH(bool, lock);
        QFETCH(QString, mark);
        QFETCH(bool, runs);
        QTemporaryDir runtime;
        // A lock file nobody holds any more says nothing.
        QFile(runtime.filePath(u"zorv-devozid-setup-7.lock"_qs)).open(QIODevice::WriteOnly);
        std::unique_ptr<platform::FileLock> held, marked;
        if (lock)
            held = std::make_unique<platform::FileLock>(core::setupLockPath(runtime.path()));
        if (!mark.isEmpty())
            marked = std::make_unique<platform::FileLock>(runtime.filePath(mark));
        QCOMPARE(core::setupRunning(runtime.path()), runs);
        QCOMPARE(ui::waitForSetup(runtime.path(), false, 0, {}, {}), runs ? SetupWait::running : SetupWait::none);
    }

    void afterAnUpdateTheStartWaitsThenStartsAnew()
    {
        QTemporaryDir runtime;
        int starts = 0;
        const auto startAnew = [&starts] { return ++starts > 0; };
        const auto notRaised = [] { return false; };
        QCOMPARE(ui::waitForSetup(runtime.path(), true, 1000, startAnew, [] { return true; }), SetupWait::refused);
        QCOMPARE(starts, 0);
        {
            platform::FileLock lock(core::setupLockPath(runtime.path()));
            platform::FileLock mark(core::setupMarkPath(runtime.path(), 4242));
            QElapsedTimer waited;
            waited.start();
            QCOMPARE(ui::waitForSetup(runtime.path(), true, 600, startAnew, notRaised), SetupWait::tooLong);
            QVERIFY(waited.elapsed() >= 600);
            QCOMPARE(starts, 0);
        }
        QCOMPARE(ui::waitForSetup(runtime.path(), true, 600, startAnew, notRaised), SetupWait::startedAnew);
        QCOMPARE(starts, 1);
        QCOMPARE(ui::waitForSetup(runtime.path(), true, 600, [] { return false; }, notRaised), SetupWait::refused);
    }

    void afterAnUpdateTheSetupThatStartedTheCopyIsWaitedForAlone()
    {
        QTemporaryDir runtime;
        int starts = 0;
        const auto startAnew = [&starts] { return ++starts > 0; };
        const auto notRaised = [] { return false; };
        // Another setup program at work: its lock and its mark.
        platform::FileLock lock(core::setupLockPath(runtime.path()));
        platform::FileLock other(core::setupMarkPath(runtime.path(), 4242));
        {
            platform::FileLock mark(core::setupMarkPath(runtime.path(), 4343));
            QCOMPARE(ui::waitForSetup(runtime.path(), true, 400, startAnew, notRaised, 4343), SetupWait::tooLong);
            QCOMPARE(starts, 0);
        }
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(ui::waitForSetup(runtime.path(), true, 5000, startAnew, notRaised, 4343), SetupWait::startedAnew);
        QVERIFY(waited.elapsed() < 2000);
        QCOMPARE(starts, 1);
        // Not told which, it waits for any.
        QCOMPARE(ui::waitForSetup(runtime.path(), true, 400, startAnew, notRaised), SetupWait::tooLong);
    }
};

QTEST_GUILESS_MAIN(SetupChecksTest)
#include "tst_setup_checks.moc"
