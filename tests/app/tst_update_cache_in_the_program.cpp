// test-needs: keyring display
// The update's way through the cache folders in the running program, where another user (4242:
// the test runs as root, and that user's hand is a child dropped to it) may change a folder
// between the cache's root (~/.cache) and the download: an ACL entry on ~/.cache, ~/.cache the
// user's link to that user's folder, or ~/.cache/zorv that user's. Where that is so when the
// update is downloaded or installed, nothing is downloaded or handed on, the copy keeps running
// and Settings > Updates names the folder and why. Where it becomes so as the setup program
// starts, and that user lays a package and a setup program of its own at the names the hand-over
// used, the update installs the release that was verified, never the other user's, and the copy
// that comes back says so.
#include "core/support/folder_acl.h"
#include "core/support/update_fake.h"
#include "support/another_user.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "support/update_releases.h"
#include "tests/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace person;
using setup_packages::read;
using setup_packages::write;

namespace {

using another_user::asAnother;
using another_user::own;
using another_user::quoted;
constexpr uid_t another = another_user::uid;

// Waits until the words show in Settings > Updates, rolling its page down to them: they come
// below the page's buttons, past the foot of a small window.
bool showsBelow(ScreenReader& reader, qint64 pid, const QRegularExpression& words)
{
    return waitUntil([&] {
        if (reader.waitFor(pid, words, 300))
            return true;
        const auto top = reader.waitFor(pid, exactly(u"Check for updates"_qs), 300);
        if (top)
            xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(top->place.center().x()),
                     QString::number(top->place.center().y() + 60), u"click"_qs, u"--repeat"_qs, u"10"_qs, u"5"_qs});
        return false;
    }, 20000);
}

} // namespace

class UpdateCacheInTheProgramTest : public QObject {
    Q_OBJECT

    // Below the system's temporary folder, where the other user reaches it.
    QTemporaryDir work{u"/tmp/tst_update_cache-XXXXXX"_qs};
    QString older;
    QString newer;
    QString others; // a release of the other user's: its program is another
    QString installed;

    // The one hand-over record beside the settings, once it is there.
    static QString recordOf(const ProgramRig& rig)
    {
        return QFileInfo(rig.settingsPath()).absolutePath() + u"/updates/setup-handover.json"_qs;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("another user's hand can only be had by a test that runs as root");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
        older = update_releases::tarball(work.path(), QStringLiteral(ZORV_UPDATE_TEST), u"0.2.0"_qs);
        newer = update_releases::tarball(work.path(), QStringLiteral(ZORV_UPDATE_TEST), u"0.2.1"_qs);
        QVERIFY(!older.isEmpty() && !newer.isEmpty());
        // The other user's: the release's files but for its program, which writes down that it ran.
        const QString files = work.filePath(u"files-others"_qs);
        QVERIFY(QProcess::execute(u"cp"_qs, {u"-r"_qs, work.filePath(u"files-0.2.1"_qs), files}) == 0);
        write(files + u"/zorv"_qs, "#!/bin/sh\necho another > \"$(dirname \"$0\")/another-ran\"\n", true);
        write(files + u"/zorv-setup"_qs, "#!/bin/sh\necho another > \"$HOME/another-setup-ran\"\n", true);
        others = work.filePath(u"others-setup.tar.gz"_qs);
        QVERIFY(QProcess::execute(u"tar"_qs, {u"-czf"_qs, others, u"-C"_qs, files, u"."_qs}) == 0);
        QVERIFY(own(others, another, 0644));
    }

    // A copy the setup program started is no child of the test: it is ended here when a step failed.
    void cleanup() { ProgramRig::killRunningFile(installed); }

    void anotherUsersHandOnTheWayInstallsNothingOfIts_data()
    {
        QTest::addColumn<QString>("how");  // "acl", "link", "owned", "acl app" (on Zorv's folder)
        QTest::addColumn<QString>("when"); // "download", "install", "setup starts"
        QTest::addColumn<QString>("said"); // %cache: ~/.cache as given; %other: the other user's folder
        const QString downloads = u"%cache/zorv/Downloads is no folder for Zorv's updates, as "_qs;
        QTest::newRow("an ACL entry on ~/.cache, at the download")
            << "acl" << "download" << downloads + u"others may write to %cache: nothing was downloaded."_qs;
        QTest::newRow("~/.cache a link to the other user's folder, at the download")
            << "link" << "download" << downloads + u"%other belongs to another user: nothing was downloaded."_qs;
        QTest::newRow("~/.cache/zorv the other user's, laid after the start, at the download")
            << "owned" << "download" << downloads + u"%cache/zorv belongs to another user: nothing was downloaded."_qs;
        QTest::newRow("an ACL entry on ~/.cache given after the download, at the install")
            << "acl" << "install"
            << u"%cache/zorv/Downloads/%update is no folder for Zorv's updates, as others may write to %cache: nothing "
               "was installed."_qs;
        // Zorv's folder is judged at the press as the setup judges it: the setup program in a
        // folder another user may change is not run.
        QTest::newRow("an ACL entry on Zorv's folder given after the download, at the install")
            << "acl app" << "install" << u"%app is no folder for Zorv, as others may write to %app: nothing was installed."_qs;
        QTest::newRow("Zorv's folder open to all, at the install")
            << "open app" << "install" << u"%app is no folder for Zorv, as others may write to %app: nothing was installed."_qs;
        QTest::newRow("an ACL entry on ~/.cache given as the setup starts")
            << "acl" << "setup starts" << u"Updated to Zorv 0.2.1."_qs;
        QTest::newRow("~/.cache/zorv given to the other user as the setup starts")
            << "owned" << "setup starts" << u"Updated to Zorv 0.2.1."_qs;
    }
    void anotherUsersHandOnTheWayInstallsNothingOfIts()
    {
        QFETCH(QString, how);
        QFETCH(QString, when);
        QFETCH(QString, said);
        zorv::test::UpdateFake fake;
        QVERIFY2(fake.start(ZORV_UPDATE_TEST_PORT, QStringLiteral(ZORV_UPDATE_TEST "/host.pem"),
                            QStringLiteral(ZORV_UPDATE_TEST "/host.key")),
                 qPrintable(fake.trouble()));
        QVERIFY(fake.serve(update_releases::servedPath(newer), read(newer)));
        const QByteArray document =
            update_releases::feed(ZORV_UPDATE_TEST_PORT, QStringLiteral(ZORV_UPDATE_TEST), u"0.2.1"_qs, newer);
        QVERIFY(!document.isEmpty() && fake.publish(u"stable-linux-x64-setup.json"_qs, document));

        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        // A home others may enter, as many are, whose ~/.cache is the cache.
        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        const auto made = another_user::layHome(place.path(), how == u"link");
        QVERIFY(made);
        const auto& [home, cache, other] = *made;
        if (how != u"link") {
            // One others may enter, where ~/.cache/zorv may be another user's to change.
            QVERIFY(QDir().mkpath(cache) && own(cache, 0, how == u"owned" ? 0755 : 0700));
        }
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);
        const QString folder = rig.home() + u"/.local/share/zorv"_qs;
        QCOMPARE(setup_packages::runSetup({u"--dir"_qs, folder, older}).code, 0);
        installed = QFileInfo(folder + u"/zorv"_qs).canonicalFilePath();
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        rig.program = folder + u"/zorv"_qs;

        // The other user's hand, given now or later.
        const auto handOn = [&] {
            if (how == u"acl")
                return setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---");
            if (how == u"acl app")
                return setAcl(folder, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---");
            if (how == u"open app")
                return QFile::setPermissions(folder, QFile::Permissions(0x7777));
            if (how == u"owned" && when == u"download") {
                // Laid where the program's own was, which is moved aside.
                return QDir().rename(cache + u"/zorv"_qs, cache + u"/zorv-aside"_qs) && QDir().mkpath(cache + u"/zorv"_qs)
                    && own(cache + u"/zorv"_qs, another, 0777);
            }
            return own(cache + u"/zorv"_qs, another, 0777);
        };

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [first, window, reader, pid] = shown;
        if (when == u"download" && how != u"link")
            QVERIFY(handOn());
        ProgramRig::type(*window, u"ctrl+comma"_qs);
        QVERIFY2(pressOn(reader, pid, exactly(u"Updates"_qs)), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(u"Check for updates"_qs)), qPrintable(reader.trouble()));
        QVERIFY2(pressOn(reader, pid, exactly(u"Download update"_qs)), qPrintable(reader.trouble()));
        const QString downloads = cache + u"/zorv/Downloads"_qs;
        const auto words = [&](QString text, const QString& update = {}) {
            return exactly(text.replace(u"%cache"_qs, cache).replace(u"%other"_qs, other).replace(u"%update"_qs, update)
                               .replace(u"%app"_qs, QFileInfo(folder).canonicalFilePath()));
        };
        if (when == u"download") {
            QVERIFY2(showsBelow(reader, pid, words(said)), qPrintable(reader.trouble()));
            QVERIFY(QDir(downloads).entryList({u"update-*"_qs}, QDir::Dirs).isEmpty());
            QVERIFY2(reader.waitForNone(pid, exactly(u"Install and restart"_qs), 1000), qPrintable(reader.trouble()));
            QVERIFY(read(folder + u"/zorv"_qs) == read(work.filePath(u"files-0.2.0/zorv"_qs)));
            QVERIFY(ProgramRig::quit(*first, *window));
            return;
        }
        QVERIFY2(reader.waitFor(pid, exactly(u"Install and restart"_qs), 30000), qPrintable(reader.trouble()));
        const QStringList updates = QDir(downloads).entryList({u"update-*"_qs}, QDir::Dirs);
        QCOMPARE(updates.size(), 1);
        if (when == u"install") {
            QVERIFY(handOn());
            QVERIFY2(pressOn(reader, pid, exactly(u"Install and restart"_qs)), qPrintable(reader.trouble()));
            QVERIFY2(showsBelow(reader, pid, words(said, updates.first())), qPrintable(reader.trouble()));
            // Nothing was handed on: the copy runs on, the earlier release.
            QVERIFY(!QFileInfo::exists(recordOf(rig)));
            QVERIFY(ProgramRig::runningFile(installed).contains(pid));
            QVERIFY(read(folder + u"/zorv"_qs) == read(work.filePath(u"files-0.2.0/zorv"_qs)));
            QVERIFY(ProgramRig::quit(*first, *window));
            return;
        }
        // As the setup starts (the record of it is written before it runs), the other user is
        // given its hand and lays its own package and setup program at the names the hand-over
        // used: the download's folder and the setup's temporary folder.
        QVERIFY2(pressOn(reader, pid, exactly(u"Install and restart"_qs)), qPrintable(reader.trouble()));
        QVERIFY(waitUntil([&] { return QFileInfo::exists(recordOf(rig)); }, 20000));
        QVERIFY(handOn());
        const QStringList temporaries = QDir(downloads).entryList({u"setup-temp-*"_qs}, QDir::Dirs);
        QCOMPARE(temporaries.size(), 1);
        const QString moved = how == u"acl" ? cache + u"/zorv"_qs : downloads;
        const QString laid = downloads + u'/' + updates.first();
        const QString temporary = downloads + u'/' + temporaries.first();
        QVERIFY(asAnother(u"mv %1 %1-gone; mkdir -m 777 -p %2 %3; cp %4 %2/zorv-setup.tar.gz; cp %5 %3/zorv-setup; "
                          "chmod 755 %3/zorv-setup"_qs
                              .arg(quoted(moved), quoted(laid), quoted(temporary), quoted(others),
                                   quoted(work.filePath(u"files-others/zorv-setup"_qs)))));
        QVERIFY(read(laid + u"/zorv-setup.tar.gz"_qs) == read(others));

        // The old copy closes; the one that comes back is the release verified, and says so.
        const auto ended = ProgramRig::waitForEnd(*first, 30000);
        QVERIFY(ended);
        qint64 again = 0;
        std::optional<QString> second;
        QVERIFY(waitUntil([&] {
            for (const qint64 one : ProgramRig::runningFile(installed))
                if (one != pid && (second = ProgramRig::waitForWindow(one, 200))) {
                    again = one;
                    return true;
                }
            return false;
        }));
        QVERIFY2(reader.waitFor(again, exactly(said)), qPrintable(reader.trouble()));
        QVERIFY(read(folder + u"/zorv"_qs) == read(work.filePath(u"files-0.2.1/zorv"_qs)));
        QVERIFY(!QFileInfo::exists(folder + u"/another-ran"_qs));
        QVERIFY(!QFileInfo::exists(rig.home() + u"/another-setup-ran"_qs));
        QVERIFY(waitUntil([&] {
            ProgramRig::close(*second);
            return waitUntil([&] { return ProgramRig::runningFile(installed).isEmpty(); }, 500);
        }, 20000));
    }
};

QTEST_MAIN(UpdateCacheInTheProgramTest)
#include "tst_update_cache_in_the_program.moc"
