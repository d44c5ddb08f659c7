// test-needs: keyring display
// The update's way through the cache folders in the running program, where another user (4242:
// the test runs as root, and that user's hand is a child dropped to it) may change a folder
// between the cache's root (~/.cache) and the download: an ACL entry on ~/.cache, ~/.cache the
// user's link to that user's folder, or ~/.cache/zorv that user's. Where that is so when the
// update is downloaded or installed, nothing is downloaded or handed on, the copy keeps running
// and Settings > Updates names the folder and why. (Zorv's own folder at the install, and the
// other user's hand given as the setup program starts: tst_update_hand_over_in_the_program.)
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "support/update_cache_rows.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace person;
using setup_packages::read;

class UpdateCacheInTheProgramTest : public QObject {
    Q_OBJECT

    update_cache::World world;

private Q_SLOTS:
    void initTestCase() { world.make(QStringLiteral(ZORV_UPDATE_TEST), ZORV_UPDATE_TEST_PORT); }

    // A copy the setup program started is no child of the test: it is ended here when a step failed.
    void cleanup() { ProgramRig::killRunningFile(world.installed); }

    void anotherUsersHandOnTheCacheDownloadsAndHandsOnNothing_data()
    {
        QTest::addColumn<QString>("how");  // "acl", "link", "owned", "default acl"
        QTest::addColumn<QString>("when"); // "download", "install"
        QTest::addColumn<QString>("said"); // %cache: ~/.cache as given; %other: the other user's folder
        const QString downloads = u"%cache/zorv/Downloads is no folder for Zorv's updates, as "_qs;
        QTest::newRow("an ACL entry on ~/.cache, at the download")
            << "acl" << "download" << downloads + u"others may write to %cache: nothing was downloaded."_qs;
        QTest::newRow("~/.cache a link to the other user's folder, at the download")
            << "link" << "download" << downloads + u"%other belongs to another user: nothing was downloaded."_qs;
        QTest::newRow("~/.cache/zorv the other user's, laid after the start, at the download")
            << "owned" << "download" << downloads + u"%cache/zorv belongs to another user: nothing was downloaded."_qs;
        // A cache the start refused: the press makes nothing in it either.
        QTest::newRow("another user in ~/.cache's default ACL, at the download")
            << "default acl" << "download"
            << downloads + u"others may write to what is made in %cache: nothing was downloaded."_qs;
        QTest::newRow("an ACL entry on ~/.cache given after the download, at the install")
            << "acl" << "install"
            << u"%cache/zorv/Downloads/%update is no folder for Zorv's updates, as others may write to %cache: nothing "
               "was installed."_qs;
    }
    void anotherUsersHandOnTheCacheDownloadsAndHandsOnNothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, when);
        QFETCH(QString, said);
        update_cache::Row row(how, when);
        row.start(world);
        if (QTest::currentTestFailed())
            return;
        auto& [first, window, reader, pid] = row.shown;
        if (when == u"download") {
            QVERIFY2(row.showsBelow(row.words(said)), qPrintable(reader.trouble()));
            QVERIFY(QDir(row.downloads).entryList({u"update-*"_qs}, QDir::Dirs).isEmpty());
            if (how == u"default acl")
                QVERIFY(!QFileInfo::exists(row.cache + u"/zorv"_qs));
            QVERIFY2(reader.waitForNone(pid, exactly(u"Install and restart"_qs), 1000), qPrintable(reader.trouble()));
            QVERIFY(read(row.folder + u"/zorv"_qs) == read(world.work.filePath(u"files-0.2.0/zorv"_qs)));
            QVERIFY(ProgramRig::quit(*first, *window));
            return;
        }
        row.waitForTheDownload();
        if (!QTest::currentTestFailed())
            row.installIsRefused(world, said);
    }

    // Downloads moved to another folder of the user's own, with the user's link at its name (a
    // cache moved to another disk): the update is downloaded through it, into a folder of the
    // user's alone where the link leads.
    void theUsersOwnLinkAtDownloadsDownloads()
    {
        update_cache::Row row(u"own link"_qs, u"download"_qs);
        row.start(world);
        if (QTest::currentTestFailed())
            return;
        row.waitForTheDownload();
        if (QTest::currentTestFailed())
            return;
        const QString made = row.moved + u'/' + row.update;
        QVERIFY(QFileInfo(made).isDir());
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(made).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, 0700u);
        QVERIFY(QFileInfo(row.downloads).isSymLink());
        QVERIFY(ProgramRig::quit(*row.shown.program, *row.shown.window));
    }

};

QTEST_MAIN(UpdateCacheInTheProgramTest)
#include "tst_update_cache_in_the_program.moc"
