// test-needs: keyring display
// The video diagnostics journal and the crash records in the running program, where another user
// (4242: the test runs as root, and that user's hand is a child dropped to it) may change a folder
// between the cache's root (~/.cache) and the Diagnostics folder: ~/.cache the user's link to
// that user's folder, or an ACL entry on ~/.cache; that user laid the journal as a link to the user's
// ~/.bashrc before the start. Then the program keeps nothing there, makes nothing there
// and writes through no link, starts and runs as usual, and About > Local reports names the folder
// and why. In an ordinary home the journal is kept, the user's alone, and a link at its older
// copy as it rotates, or at the journal itself, is not written through either. A ~/.cache the start
// makes below a home whose default ACL gives that user an entry is refused as made, and nothing is
// kept there by the program or by GStreamer, whose registry lies in a folder of the run's own where
// the runtime folder's library-cache is a link, as the log and About say; a link of the user's own
// below ~/.cache serves. A start where /proc shows nothing judges the cache alike.
#include "core/support/folder_acl.h"
#include "support/another_user.h"
#include "support/person.h"
#include "support/program_rig.h"
#include "support/screen_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace person;
using another_user::asAnother;
using another_user::own;
using another_user::quoted;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// Every name below the folder, as find lists them: what lies there, made by whom it may be.
QStringList everythingBelow(const QString& folder)
{
    QStringList names;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        names.append(walk.next().mid(folder.size()));
    names.sort();
    return names;
}

const QString usual = u"Crash summaries and video diagnostics stay on this PC. Nothing is uploaded automatically."_qs;

// Starts the program as OnScreen does, keeping what it told on its standard error until its first
// window was drawn.
bool startTelling(ProgramRig& rig, OnScreen& shown, QByteArray& told)
{
    rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
    shown.program = rig.start();
    shown.window = ProgramRig::waitForWindow(shown.program->processId());
    if (!shown.window || !ProgramRig::waitForTrail(*shown.program, told, u"drawn wall window"_qs))
        return false;
    xdotool({u"windowfocus"_qs, u"--sync"_qs, *shown.window});
    shown.pid = shown.program->processId();
    return shown.reader.open();
}

// Opens the settings' About section and waits until Local reports says the words.
bool aboutSays(OnScreen& shown, const QString& words)
{
    ProgramRig::type(*shown.window, u"ctrl+comma"_qs);
    leaveTheSpot();
    return pressOn(shown.reader, shown.pid, exactly(u"About"_qs)) && shown.reader.waitFor(shown.pid, exactly(words));
}

} // namespace

class CacheJournalInTheProgramTest : public QObject {
    Q_OBJECT

    // Below the system's temporary folder, where the other user reaches it.
    QTemporaryDir work{u"/tmp/tst_cache_journal-XXXXXX"_qs};

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("another user's hand can only be had by a test that runs as root");
        QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
    }

    void theJournalWritesThroughNoLink_data()
    {
        QTest::addColumn<QString>("how");  // "link", "acl": the other user's hand; "" an ordinary home
        QTest::addColumn<QString>("laid"); // the journal's name laid as a link to ~/.bashrc, or none
        QTest::addColumn<QString>("said"); // %cache: ~/.cache as given; %other: the other user's folder
        const QString notKept = u"Crash summaries and the video diagnostics journal are not kept, as "
                                "%cache/zorv/Diagnostics is no folder for them: "_qs;
        QTest::newRow("~/.cache a link to the other user's folder, the journal their link to ~/.bashrc")
            << "link" << "video.jsonl" << notKept + u"%other/zorv/Diagnostics belongs to another user."_qs;
        QTest::newRow("an ACL entry on ~/.cache, the journal their link to ~/.bashrc")
            << "acl" << "video.jsonl" << notKept + u"%cache/zorv/Diagnostics belongs to another user."_qs;
        QTest::newRow("an ordinary home, a link at the older copy as the journal rotates")
            << "" << "video.jsonl.1" << usual;
        QTest::newRow("an ordinary home, a link at the journal")
            << "" << "video.jsonl"
            << u"The video diagnostics journal is not kept, as %cache/zorv/Diagnostics/video.jsonl could not be "
               "opened as a file of this user's own. Crash summaries stay on this PC. Nothing is uploaded "
               "automatically."_qs;
        QTest::newRow("an ordinary home keeps its journal") << "" << "" << usual;
    }
    void theJournalWritesThroughNoLink()
    {
        QFETCH(QString, how);
        QFETCH(QString, laid);
        QFETCH(QString, said);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
        // A home others may enter, as many are, whose ~/.cache is the cache.
        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        const auto made = another_user::layHome(place.path(), how == u"link");
        QVERIFY(made);
        const auto& [home, cache, other] = *made;
        if (how != u"link") {
            QVERIFY(QDir().mkpath(cache) && own(cache, 0, 0700));
        }
        if (how == u"acl")
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);

        // The user's files, and the link to one of them laid at the journal's name.
        const QString bashrc = rig.home() + u"/.bashrc"_qs;
        QVERIFY(write(bashrc, "alias ll='ls -l'\n# the user's own\n"));
        rig.change([](zorv::core::SettingsValues&) {});
        const QString settings = rig.settingsPath();
        const QByteArray bashrcBefore = contentOf(bashrc);
        QVERIFY(!contentOf(settings).isEmpty());
        const QString diagnostics = cache + u"/zorv/Diagnostics"_qs;
        QByteArray nearlyFull;
        if (!how.isEmpty()) {
            QVERIFY(asAnother(u"mkdir -p %1; ln -s %2 %1/%3"_qs.arg(quoted(diagnostics), quoted(bashrc), laid)));
        } else if (!laid.isEmpty()) {
            QVERIFY(QDir().mkpath(diagnostics));
            // The journal is as full as it may be, so that its first line moves it aside.
            nearlyFull = QByteArray(1048576 - 40, 'x') + '\n';
            if (laid == u"video.jsonl.1")
                QVERIFY(write(diagnostics + u"/video.jsonl"_qs, nearlyFull));
            QVERIFY(QFile::link(bashrc, diagnostics + u'/' + laid));
        }
        const QString laidBelow = how == u"link" ? other : cache;
        // The whole folder: neither the program nor a library it loads keeps anything there.
        const QStringList before = everythingBelow(laidBelow);

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        auto& [program, window, reader, pid] = shown;
        ProgramRig::type(*window, u"ctrl+comma"_qs);
        // The pointer stands where the row before pressed About: a press there goes unheard.
        leaveTheSpot();
        QVERIFY2(pressOn(reader, pid, exactly(u"About"_qs)), qPrintable(reader.trouble()));
        const QString words = QString(said).replace(u"%cache"_qs, cache).replace(u"%other"_qs, other);
        QVERIFY2(reader.waitFor(pid, exactly(words)), qPrintable(reader.trouble()));
        // The folder is offered to be opened only where the reports are kept.
        QCOMPARE(showing(reader, pid, exactly(u"Open folder"_qs)).has_value(), how.isEmpty());

        const QString journal = diagnostics + u"/video.jsonl"_qs;
        if (how.isEmpty()) {
            // This run's crash record, the user's alone, while it runs.
            const QStringList records = QDir(diagnostics).entryList({u"*.crash.txt"_qs}, QDir::Files);
            QCOMPARE(records.size(), 1);
            QCOMPARE(modeOf(diagnostics + u'/' + records.first()), mode_t(0600));
        }
        // The run's first events were told by now: none of them reached the user's files.
        QCOMPARE(contentOf(bashrc), bashrcBefore);
        QVERIFY2(!contentOf(settings).contains("\"event\""), contentOf(settings).right(300).constData());
        QCOMPARE(ProgramRig::quit(*program, *window), 0);

        // The user's files are as they were (the settings as the program saved them), and the
        // link laid still a link, written through by nothing.
        QCOMPARE(contentOf(bashrc), bashrcBefore);
        const QByteArray saved = contentOf(settings);
        QVERIFY2(QJsonDocument::fromJson(saved).isObject() && !saved.contains("\"event\""), saved.right(300).constData());
        if (!how.isEmpty()) {
            // Nothing was made or kept in a folder the other user may change.
            QCOMPARE(everythingBelow(laidBelow), before);
            QVERIFY(QFileInfo(diagnostics + u'/' + laid).isSymLink());
            return;
        }
        if (laid == u"video.jsonl") {
            QVERIFY(QFileInfo(journal).isSymLink());
            return;
        }
        // The journal is kept where the README says, the user's alone, and begins with this start.
        QCOMPARE(modeOf(journal), mode_t(0600));
        QVERIFY2(contentOf(journal).startsWith(R"({"event":"application_start")"), contentOf(journal).left(200).constData());
        if (laid == u"video.jsonl.1") {
            // The rotation put the full journal in the link's place, never following it.
            QVERIFY(!QFileInfo(journal + u".1"_qs).isSymLink());
            QVERIFY(contentOf(journal + u".1"_qs) == nearlyFull);
        }
    }

    // The cache as the start makes it, and the libraries' caches beside a refused one. A home
    // whose default ACL gives the other user an entry, and no ~/.cache yet: what the start makes
    // takes that entry, so it is judged as made and refused, and nothing is kept there, by the
    // program or by GStreamer. Where the cache is refused and the runtime folder's library-cache
    // is a link (the other user's, or the user's own stale one), GStreamer's registry lies in a
    // folder of that run's own, gone at its end, and the log says so.
    void whatTheStartMakesIsJudgedAsMade_data()
    {
        QTest::addColumn<QString>("how");     // "default acl": the home's; "acl": an entry on ~/.cache
        QTest::addColumn<QString>("library"); // the runtime folder's library-cache: "", "theirs", "own"
        QTest::addColumn<QString>("said");    // the log's words after "Zorv: "; %run: the runtime folder
        QTest::newRow("a home whose default ACL lets the other user write, no ~/.cache yet")
            << "default acl" << ""
            << u"Mesa, GStreamer and fontconfig keep their caches in %run/library-cache and Qt keeps none, as others may write to what is made in %cache."_qs;
        QTest::newRow("an ACL entry on ~/.cache, library-cache the other user's link")
            << "acl" << "theirs"
            << u"Mesa and Qt keep no shader caches and GStreamer and fontconfig keep theirs in %run/zorv-library-cache-"_qs;
        QTest::newRow("an ACL entry on ~/.cache, library-cache the user's own stale link")
            << "acl" << "own"
            << u"Mesa and Qt keep no shader caches and GStreamer and fontconfig keep theirs in %run/zorv-library-cache-"_qs;
    }
    void whatTheStartMakesIsJudgedAsMade()
    {
        QFETCH(QString, how);
        QFETCH(QString, library);
        QFETCH(QString, said);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        const auto made = another_user::layHome(place.path(), false);
        QVERIFY(made);
        const auto& [home, cache, other] = *made;
        QVERIFY(QDir().mkpath(other) && own(other, another_user::uid, 0777));
        if (how == u"default acl") {
            QVERIFY(setAcl(home, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", true));
        } else {
            QVERIFY(QDir().mkpath(cache) && own(cache, 0, 0700));
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"));
        }
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);
        const QString run = rig.runtime();
        const QString link = run + u"/library-cache"_qs;
        if (!library.isEmpty()) {
            QVERIFY(QFile::link(library == u"own" ? cache : other, link));
            if (library == u"theirs")
                QVERIFY(::lchown(QFile::encodeName(link).constData(), another_user::uid, another_user::uid) == 0);
        }
        const QStringList before = how == u"default acl" ? QStringList() : everythingBelow(cache);

        OnScreen shown;
        QByteArray told;
        QVERIFY2(startTelling(rig, shown, told), qPrintable(shown.trouble()));
        const QString words = u"Crash summaries and the video diagnostics journal are not kept, as %1/zorv/Diagnostics is "
                              "no folder for them: %2."_qs
                                  .arg(cache, how == u"default acl" ? u"others may write to what is made in "_qs + cache
                                                                    : u"others may write to "_qs + cache);
        QVERIFY2(aboutSays(shown, words), qPrintable(shown.reader.trouble()));
        QVERIFY(!showing(shown.reader, shown.pid, exactly(u"Open folder"_qs)));
        const QString expected = said.replace(u"%run"_qs, run).replace(u"%cache"_qs, cache);
        QVERIFY2(told.contains(QByteArray(QByteArray("Zorv: ") + expected.toUtf8())), told.constData());
        // About says the same words beside Local reports.
        QVERIFY2(shown.reader.waitFor(shown.pid, QRegularExpression(u"\\A"_qs + QRegularExpression::escape(expected))),
                 qPrintable(shown.reader.trouble()));
        // About read the libraries' versions, which started GStreamer: its registry is where the
        // log says, this run's alone.
        QString registry = run + u"/library-cache/gstreamer-registry.bin"_qs;
        if (!library.isEmpty()) {
            const QStringList fresh = QDir(run).entryList({u"zorv-library-cache-*"_qs}, QDir::Dirs);
            QCOMPARE(fresh.size(), 1);
            QCOMPARE(modeOf(run + u'/' + fresh.first()), mode_t(0700));
            registry = run + u'/' + fresh.first() + u"/gstreamer-registry.bin"_qs;
        }
        QVERIFY2(waitUntil([&] { return QFileInfo(registry).isFile(); }, 20000), qPrintable(registry));
        QCOMPARE(ProgramRig::quit(*shown.program, *shown.window), 0);

        // Nothing below the cache, and nothing in the other user's folder.
        QCOMPARE(everythingBelow(cache), before);
        QCOMPARE(everythingBelow(other), QStringList());
        if (how == u"default acl") {
            // Made for the user alone: the other user's entry gives nothing there.
            QVERIFY(!another_user::asAnother(u"mkdir %1/gstreamer-1.0"_qs.arg(quoted(cache))));
            QCOMPARE(modeOf(cache), mode_t(0700));
        }
        if (!library.isEmpty()) {
            // This run's folder went with its end; the link stays as it lay.
            QCOMPARE(QDir(run).entryList({u"zorv-library-cache-*"_qs}, QDir::Dirs), QStringList());
            QVERIFY(QFileInfo(link).isSymLink());
        }
    }

    // Where GStreamer keeps its registry in a folder of the run's own (the cache refused, the
    // runtime folder's library-cache a stale link), a second start while the first runs leaves the
    // first one's folder alone, and a start after the first was killed removes it; the folders of
    // runs that ended normally went with their ends.
    void aKilledRunsFolderGoesAtTheNextStart()
    {
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        const QString cache = rig.cacheHome();
        QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
        const QString run = rig.runtime();
        QVERIFY(QFile::link(cache, run + u"/library-cache"_qs));
        const auto runFolders = [&run] { return QDir(run).entryList({u"zorv-library-cache-*"_qs}, QDir::Dirs); };

        std::unique_ptr<QProcess> first = rig.start();
        QByteArray told;
        QVERIFY2(ProgramRig::waitForTrail(*first, told, u"drawn wall window"_qs, 30000), told.constData());
        const QStringList firsts = runFolders();
        QCOMPARE(firsts.size(), 1);
        // Two runs at once: the second start ends, as a copy runs, and leaves the first one's
        // folder as it was.
        std::unique_ptr<QProcess> second = rig.start();
        QCOMPARE(ProgramRig::waitForEnd(*second, 30000), std::optional<int>(0));
        QCOMPARE(runFolders(), firsts);
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(runFolders(), firsts);

        std::unique_ptr<QProcess> third = rig.start();
        QByteArray thirdTold;
        QVERIFY2(ProgramRig::waitForTrail(*third, thirdTold, u"drawn wall window"_qs, 30000), thirdTold.constData());
        const QStringList thirds = runFolders();
        QCOMPARE(thirds.size(), 1);
        QVERIFY(thirds != firsts);
        const std::optional<QString> window = ProgramRig::waitForWindow(third->processId());
        QVERIFY(window);
        QCOMPARE(ProgramRig::quit(*third, *window), 0);
        QCOMPARE(runFolders(), QStringList());
    }

    // The user's own link below the cache's root, to a folder of the user's own (the cache moved
    // to another disk): the program starts and keeps its reports where the link leads.
    void aLinkOfTheUsersOwnBelowTheCacheServes_data()
    {
        QTest::addColumn<QString>("linked"); // below ~/.cache
        QTest::newRow("~/.cache/zorv") << "zorv";
        QTest::newRow("~/.cache/zorv/Diagnostics") << "zorv/Diagnostics";
        QTest::newRow("~/.cache/zorv/Downloads") << "zorv/Downloads";
    }
    void aLinkOfTheUsersOwnBelowTheCacheServes()
    {
        QFETCH(QString, linked);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        const auto made = another_user::layHome(place.path(), false);
        QVERIFY(made);
        const QString cache = made->cache;
        const QString disk = place.filePath(u"disk"_qs);
        QVERIFY(QDir().mkpath(disk) && own(disk, 0, 0700));
        QVERIFY(QDir().mkpath(QFileInfo(cache + u'/' + linked).path()) && own(cache, 0, 0700));
        QVERIFY(QFile::link(disk, cache + u'/' + linked));
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);

        OnScreen shown;
        QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
        QVERIFY2(aboutSays(shown, usual), qPrintable(shown.reader.trouble()));
        QVERIFY(showing(shown.reader, shown.pid, exactly(u"Open folder"_qs)));
        const QString diagnostics = linked == u"zorv"          ? disk + u"/Diagnostics"_qs
                                    : linked == u"zorv/Diagnostics" ? disk
                                                                     : cache + u"/zorv/Diagnostics"_qs;
        QCOMPARE(QDir(diagnostics).entryList({u"*.crash.txt"_qs}, QDir::Files).size(), 1);
        QCOMPARE(ProgramRig::quit(*shown.program, *shown.window), 0);
        const QString journal = diagnostics + u"/video.jsonl"_qs;
        QCOMPARE(modeOf(journal), mode_t(0600));
        QVERIFY2(contentOf(journal).startsWith(R"({"event":"application_start")"), contentOf(journal).left(200).constData());
        QVERIFY(QFileInfo(cache + u'/' + linked).isSymLink());
    }

    // Started in a mount namespace of its own whose /proc is an empty folder (a sandbox that hides
    // it), in a home others may enter: the user's plain ~/.cache (0700) and what the start makes in
    // it are judged through their own descriptors as in any start, and kept; a ~/.cache whose
    // default ACL lets the other user write is still refused for it.
    void aStartWithoutProcJudgesTheCacheAlike_data()
    {
        QTest::addColumn<bool>("defaultAcl");
        QTest::addColumn<QString>("said"); // %cache: ~/.cache as given
        QTest::newRow("a ~/.cache of the user's own") << false << usual;
        QTest::newRow("a ~/.cache whose default ACL lets the other user write")
            << true
            << u"Crash summaries and the video diagnostics journal are not kept, as %cache/zorv/Diagnostics is no "
               "folder for them: others may write to what is made in %cache."_qs;
    }
    void aStartWithoutProcJudgesTheCacheAlike()
    {
        QFETCH(bool, defaultAcl);
        QFETCH(QString, said);
        ProgramRig rig;
        QVERIFY(rig.setAppPassword(u"a long app password"_qs));
        QTemporaryDir place(work.filePath(u"place-XXXXXX"_qs));
        const auto made = another_user::layHome(place.path(), false);
        QVERIFY(made);
        const QString cache = made->cache;
        QVERIFY(QDir().mkpath(cache) && own(cache, 0, 0700));
        if (defaultAcl)
            QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---", true));
        rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);
        // The same process all along: unshare and the shell each run the next in their place.
        const QString hidden = place.filePath(u"without-proc"_qs);
        QVERIFY(write(hidden, "#!/bin/sh\nexec unshare --mount --propagation private sh -c 'mount -t tmpfs -o ro none "
                              "/proc && exec \"$@\"' sh '"
                                  + QFile::encodeName(rig.program) + "' \"$@\"\n"));
        QVERIFY(QFile::setPermissions(hidden, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        rig.program = hidden;

        OnScreen shown;
        QByteArray told;
        QVERIFY2(startTelling(rig, shown, told), qPrintable(shown.trouble()));
        // It runs where /proc shows nothing.
        QVERIFY(QFileInfo::exists(u"/proc/%1/root/proc"_qs.arg(shown.pid)));
        QVERIFY(!QFileInfo::exists(u"/proc/%1/root/proc/self"_qs.arg(shown.pid)));
        QVERIFY2(aboutSays(shown, QString(said).replace(u"%cache"_qs, cache)), qPrintable(shown.reader.trouble()));
        const QString journal = cache + u"/zorv/Diagnostics/video.jsonl"_qs;
        if (!defaultAcl)
            QVERIFY2(contentOf(journal).startsWith(R"({"event":"application_start")"), contentOf(journal).left(200).constData());
        QCOMPARE(ProgramRig::quit(*shown.program, *shown.window), 0);
        if (defaultAcl) {
            QCOMPARE(everythingBelow(cache), QStringList());
        } else {
            QCOMPARE(modeOf(cache + u"/zorv"_qs), mode_t(0700));
            QCOMPARE(modeOf(cache + u"/zorv/Diagnostics"_qs), mode_t(0700));
        }
    }

};

QTEST_MAIN(CacheJournalInTheProgramTest)
#include "tst_cache_journal_in_the_program.moc"
