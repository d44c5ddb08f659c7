// test-needs: keyring display
// The boxes of a start that cannot go on, in the real program: a logout, a service manager's
// stop or `kill` ends it at the first signal while the box shows, as it would end the running
// program. A copy of the program in a folder of its own whose update did not finish, with no
// setup program beside it, says the command that ends the update.
#include "app/install_markers.h"
#include "core/store/profile.h"
#include "platform/file_lock.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

class StartBoxesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstEndSignalEndsTheProgram_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("signal");
        QTest::newRow("an unfinished update, SIGTERM") << "unfinished update" << SIGTERM;
        QTest::newRow("an unfinished update, SIGHUP") << "unfinished update" << SIGHUP;
        QTest::newRow("the profile held elsewhere, SIGTERM") << "profile lock" << SIGTERM;
        QTest::newRow("a cache that cannot be made, SIGHUP") << "cache" << SIGHUP;
    }
    void theFirstEndSignalEndsTheProgram()
    {
        QFETCH(QString, box);
        QFETCH(int, signal);
        ProgramRig rig;
        QTemporaryDir folder;
        std::unique_ptr<zorv::platform::FileLock> elsewhere;
        if (box == u"unfinished update") {
            // A copy installed by the setup program, its update half done, its setup not beside it.
            rig.program = folder.filePath(u"zorv"_qs);
            QVERIFY(QFile::copy(zorv::test::programPath(), rig.program));
            QVERIFY(QFile::setPermissions(rig.program, QFile::permissions(rig.program) | QFile::ExeOwner));
            setup_packages::write(folder.filePath(u"zorv-devozid.installed"_qs), "setup\n");
            setup_packages::write(folder.filePath(u"zorv-devozid.update-unfinished"_qs),
                                  "Zorv Setup\nZorv Devozid set-aside record 1\nending .old-update\naside zorv\ncopy "
                                  "zorv\nend of the record\n");
            setup_packages::write(folder.filePath(u"zorv.old-update"_qs), "the earlier program");
            rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        }
        if (box == u"profile lock") {
            QVERIFY(QDir().mkpath(QFileInfo(rig.settingsPath()).absolutePath()));
            elsewhere = std::make_unique<zorv::platform::FileLock>(zorv::core::runningPathOf(rig.settingsPath()));
            QCOMPARE(elsewhere->outcome(), zorv::platform::FileLock::Outcome::Held);
        }
        if (box == u"cache") {
            setup_packages::write(folder.filePath(u"not-a-folder"_qs), "a file where the cache must be");
            rig.environment.insert(u"XDG_CACHE_HOME"_qs, folder.filePath(u"not-a-folder"_qs));
        }
        ScreenReader reader;
        if (box == u"unfinished update")
            QVERIFY2(reader.open(), qPrintable(reader.trouble()));
        auto program = rig.start();
        QVERIFY(ProgramRig::waitForWindow(program->processId()));
        if (box == u"unfinished update")
            QVERIFY2(reader.waitFor(program->processId(),
                                    QRegularExpression(u'^' + QRegularExpression::escape(zorv::ui::unfinishedUpdateText(
                                                                  QFileInfo(folder.path()).canonicalFilePath()))
                                                       + u'$')),
                     qPrintable(reader.trouble()));
        ::kill(pid_t(program->processId()), signal);
        const auto ended = ProgramRig::waitForEnd(*program, 10000);
        if (!ended)
            program->kill();
        QVERIFY2(ended, "the box stayed after the first signal");
    }
};

QTEST_MAIN(StartBoxesTest)
#include "tst_start_boxes.moc"
