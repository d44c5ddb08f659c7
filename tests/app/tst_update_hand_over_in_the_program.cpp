// test-needs: keyring display
// The hand-over of an update to the setup program in the running program, where another user
// (4242: the test runs as root, and that user's hand is a child dropped to it) may change Zorv's
// folder or a cache folder. Zorv's folder is judged at the press as the setup judges it: one that
// user may change by an ACL entry, or that is open to all, runs no setup program, the copy keeps
// running and Settings > Updates names the folder and why. Where the cache becomes that user's to
// change as the setup program starts (an ACL entry on ~/.cache, ~/.cache/zorv given to them),
// and that user lays a package and a setup program of its own at the names the hand-over used,
// the update installs the release that was verified, never the other user's, and the copy that
// comes back says so.
#include "support/another_user.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "support/update_cache_rows.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace person;
using another_user::asAnother;
using another_user::quoted;
using setup_packages::read;

class UpdateHandOverInTheProgramTest : public QObject {
    Q_OBJECT

    update_cache::World world;

private Q_SLOTS:
    void initTestCase() { world.make(QStringLiteral(ZORV_UPDATE_TEST), ZORV_UPDATE_TEST_PORT); }

    // A copy the setup program started is no child of the test: it is ended here when a step failed.
    void cleanup() { ProgramRig::killRunningFile(world.installed); }

    void anotherUsersHandOnZorvsFolderRunsNoSetup_data()
    {
        QTest::addColumn<QString>("how"); // "acl app", "open app"
        const QString said = u"%app is no folder for Zorv, as others may write to %app: nothing was installed."_qs;
        QTest::addColumn<QString>("said");
        QTest::newRow("an ACL entry on Zorv's folder given after the download") << "acl app" << said;
        QTest::newRow("Zorv's folder open to all") << "open app" << said;
    }
    void anotherUsersHandOnZorvsFolderRunsNoSetup()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        update_cache::Row row(how, u"install"_qs);
        row.start(world);
        if (!QTest::currentTestFailed())
            row.waitForTheDownload();
        if (!QTest::currentTestFailed())
            row.installIsRefused(world, said);
    }

    void anotherUsersHandOnTheCacheAsTheSetupStartsInstallsNothingOfIts_data()
    {
        QTest::addColumn<QString>("how"); // "acl", "owned"
        QTest::newRow("an ACL entry on ~/.cache given as the setup starts") << "acl";
        QTest::newRow("~/.cache/zorv given to the other user as the setup starts") << "owned";
    }
    void anotherUsersHandOnTheCacheAsTheSetupStartsInstallsNothingOfIts()
    {
        QFETCH(QString, how);
        update_cache::Row row(how, u"setup starts"_qs);
        row.start(world);
        if (!QTest::currentTestFailed())
            row.waitForTheDownload();
        if (QTest::currentTestFailed())
            return;
        auto& [first, window, reader, pid] = row.shown;
        // As the setup starts (the record of it is written before it runs), the other user is
        // given its hand and lays its own package and setup program at the names the hand-over
        // used: the download's folder and the setup's temporary folder.
        QVERIFY2(pressOn(reader, pid, exactly(u"Install and restart"_qs)), qPrintable(reader.trouble()));
        QVERIFY(waitUntil([&] { return QFileInfo::exists(row.record()); }, 20000));
        QVERIFY(row.handOn());
        const QStringList temporaries = QDir(row.downloads).entryList({u"setup-temp-*"_qs}, QDir::Dirs);
        QCOMPARE(temporaries.size(), 1);
        const QString moved = how == u"acl" ? row.cache + u"/zorv"_qs : row.downloads;
        const QString laid = row.downloads + u'/' + row.update;
        const QString temporary = row.downloads + u'/' + temporaries.first();
        QVERIFY(asAnother(u"mv %1 %1-gone; mkdir -m 777 -p %2 %3; cp %4 %2/zorv-setup.tar.gz; cp %5 %3/zorv-setup; "
                          "chmod 755 %3/zorv-setup"_qs
                              .arg(quoted(moved), quoted(laid), quoted(temporary), quoted(world.others),
                                   quoted(world.work.filePath(u"files-others/zorv-setup"_qs)))));
        QVERIFY(read(laid + u"/zorv-setup.tar.gz"_qs) == read(world.others));

        // The old copy closes; the one that comes back is the release verified, and says so.
        const auto ended = ProgramRig::waitForEnd(*first, 30000);
        QVERIFY(ended);
        qint64 again = 0;
        std::optional<QString> second;
        QVERIFY(waitUntil([&] {
            for (const qint64 one : ProgramRig::runningFile(world.installed))
                if (one != pid && (second = ProgramRig::waitForWindow(one, 200))) {
                    again = one;
                    return true;
                }
            return false;
        }));
        QVERIFY2(reader.waitFor(again, exactly(u"Updated to Zorv 0.2.1."_qs)), qPrintable(reader.trouble()));
        QVERIFY(read(row.folder + u"/zorv"_qs) == read(world.work.filePath(u"files-0.2.1/zorv"_qs)));
        QVERIFY(!QFileInfo::exists(row.folder + u"/another-ran"_qs));
        QVERIFY(!QFileInfo::exists(row.rig.home() + u"/another-setup-ran"_qs));
        QVERIFY(waitUntil([&] {
            ProgramRig::close(*second);
            return waitUntil([&] { return ProgramRig::runningFile(world.installed).isEmpty(); }, 500);
        }, 20000));
    }
};

QTEST_MAIN(UpdateHandOverInTheProgramTest)
#include "tst_update_hand_over_in_the_program.moc"
