// test-links: fontconfig gstreamer-1.0
// Where the libraries keep their caches of code when the user's cache folder is another user's
// to change, as the start held it (or made it and held it then).
#include "app/library_caches.h"
#include "core/support/folder_acl.h"
#include "core/support/homes_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fontconfig/fontconfig.h>
#include <gst/gst.h>

#include <cstdio>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* const variables[] = {"QT_DISABLE_SHADER_DISK_CACHE", "QML_DISABLE_DISK_CACHE", "MESA_SHADER_CACHE_DISABLE",
                                 "MESA_SHADER_CACHE_DIR", "GST_REGISTRY", "GST_REGISTRY_1_0", "GST_PLUGIN_SCANNER_1_0",
                                 "GST_REGISTRY_FORK"};

mode_t modeOf(const QString& path)
{
    struct stat seen {};
    return ::lstat(QFile::encodeName(path).constData(), &seen) == 0 ? seen.st_mode & 07777 : mode_t(-1);
}

const char* const fontconfigArgument = "--fontconfig";
const char* const runArgument = "--hold-a-run";

// A start as the program makes it, with the cache's root and the runtime folder given (none when
// empty): the libraries' caches are kept, then fontconfig is read as Qt reads it, and GStreamer
// starts and writes its registry, loading its plugins in its helper. Says what XDG_CACHE_HOME
// holds afterwards, the words for the log, and the folder of the run's own that held the helper's
// script, if one did.
int startReadingFonts(char** argv)
{
    const zorv::ui::HeldFolder held = zorv::ui::holdCacheRoot(QString::fromLocal8Bit(argv[2]));
    const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(held, QString::fromLocal8Bit(argv[3]));
    FcInit();
    gst_init(nullptr, nullptr);
    std::printf("%s\n%s\n%s\n", qgetenv("XDG_CACHE_HOME").constData(), qPrintable(caches.said),
                qPrintable(caches.helperFolder()));
    return 0;
}

// A run that holds its libraries' caches until its standard input ends (or it is killed), having
// said the folder of its own it keeps them in.
int holdARun(char** argv)
{
    const zorv::ui::HeldFolder held = zorv::ui::holdCacheRoot(QString::fromLocal8Bit(argv[2]));
    const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(held, QString::fromLocal8Bit(argv[3]));
    std::printf("%s\n", qPrintable(caches.fresh()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Starts a run of holdARun and answers the folder it said, empty when it said none.
QString startARun(QProcess& run, const QString& root, const QString& runtime)
{
    run.start(QCoreApplication::applicationFilePath(), {QLatin1String(runArgument), root, runtime});
    if (!run.waitForStarted(10000))
        return {};
    while (!run.canReadLine())
        if (!run.waitForReadyRead(20000))
            return {};
    return QString::fromLocal8Bit(run.readLine()).trimmed();
}

} // namespace

class LibraryCachesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        for (const char* name : variables)
            qunsetenv(name);
    }

    void theLibrariesKeepTheirCachesFromOthers_data()
    {
        QTest::addColumn<QString>("cache");  // how the user's cache folder is laid
        QTest::addColumn<bool>("runtime");    // a runtime folder to keep them in
        QTest::addColumn<bool>("kept");       // whether they are kept away from it
        QTest::newRow("the user's own") << "own" << true << false;
        QTest::newRow("not made yet, in the user's own folder") << "missing" << true << false;
        QTest::newRow("others may write to it") << "open" << true << true;
        QTest::newRow("another user's") << "another's" << true << true;
        QTest::newRow("the user's link to another user's folder") << "link" << true << true;
        QTest::newRow("another user's, and no runtime folder") << "another's" << false << true;
        QTest::newRow("another user's, no runtime folder, a temporary folder open to all") << "another's, open temp"
                                                                                             << false << true;
        // Made by the start below a home whose default ACL gives another user an entry: the cache
        // takes it, and so would what GStreamer makes there.
        QTest::newRow("made below a default ACL that lets another user write") << "made by an ACL" << true << true;
    }
    void theLibrariesKeepTheirCachesFromOthers()
    {
        QFETCH(QString, cache);
        QFETCH(bool, runtime);
        QFETCH(bool, kept);
        const bool openTemporary = cache.endsWith(u", open temp");
        cache.remove(u", open temp"_qs);
        if (kept && ::geteuid() != 0 && cache != u"open" && cache != u"made by an ACL")
            QSKIP("another user's folder can only be laid by a test that runs as root");
        QTemporaryDir place;
        QVERIFY(QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ExeGroup | QFile::ExeOther));
        const QString root = place.path() + QStringLiteral("/cache");
        if (cache == u"own" || cache == u"open" || cache == u"another's")
            QVERIFY(QDir().mkdir(root));
        if (cache == u"open")
            QVERIFY(::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        if (cache == u"another's")
            QVERIFY(::chown(QFile::encodeName(root).constData(), 4242, 4242) == 0);
        if (cache == u"link") {
            const QString other = place.path() + QStringLiteral("/other");
            QVERIFY(QDir().mkdir(other) && ::chown(QFile::encodeName(other).constData(), 4242, 4242) == 0);
            QVERIFY(QFile::link(other, root));
        }
        if (cache == u"made by an ACL")
            QVERIFY(setAcl(place.path(), "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", true));
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        if (cache == u"made by an ACL")
            QVERIFY(::acl_delete_def_file(QFile::encodeName(folder).constData()) == 0); // a runtime folder of its own

        // The temporary folder, where a run without a runtime folder makes its own: one whose
        // sticky bit keeps others from what is not theirs, or, open to all without one, none.
        const QString temporary = place.path() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkdir(temporary)
                && ::chmod(QFile::encodeName(temporary).constData(), openTemporary ? 0777 : 01777) == 0);
        const QByteArray givenTemporary = qgetenv("TMPDIR");
        const auto putBack = qScopeGuard([&givenTemporary] { qputenv("TMPDIR", givenTemporary); });
        qputenv("TMPDIR", QFile::encodeName(temporary));

        const zorv::ui::HeldFolder held = zorv::ui::holdCacheRoot(root);
        const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(held, runtime ? folder : QString());
        QCOMPARE(!caches.why.isEmpty(), kept);
        QCOMPARE(caches.why, held.why());
        if (!kept) {
            for (const char* name : variables)
                QVERIFY2(!qEnvironmentVariableIsSet(name), name);
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/library-cache")));
            QVERIFY(caches.said.isEmpty());
            // Made, where it was missing, for the user alone.
            if (cache == u"missing")
                QCOMPARE(modeOf(root), mode_t(0700));
            return;
        }
        if (cache == u"made by an ACL")
            QCOMPARE(caches.why, QStringLiteral("others may write to what is made in %1").arg(root));
        QCOMPARE(qgetenv("QT_DISABLE_SHADER_DISK_CACHE"), QByteArray("1"));
        QCOMPARE(qgetenv("QML_DISABLE_DISK_CACHE"), QByteArray("1"));
        if (!runtime && !openTemporary) {
            // A folder of the run's own in the temporary folder.
            QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
            QVERIFY(caches.fresh().startsWith(temporary + QStringLiteral("/zorv-library-cache-")));
            QCOMPARE(modeOf(caches.fresh()), mode_t(0700));
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY_1_0"), caches.fresh() + QStringLiteral("/gstreamer-registry.bin"));
            QVERIFY(caches.said.contains(caches.fresh() + QStringLiteral(" for this run alone, as ") + caches.why));
            return;
        }
        if (!runtime) {
            // GStreamer is pointed where no registry lies and none can be made.
            QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
            QVERIFY(caches.fresh().isEmpty());
            const QString registry = qEnvironmentVariable("GST_REGISTRY_1_0");
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), registry);
            QVERIFY(registry.startsWith(QStringLiteral("/proc/")));
            QVERIFY(!QDir().mkpath(QFileInfo(registry).path()));
            QVERIFY(caches.said.contains(QStringLiteral("GStreamer and fontconfig keep none on disk, as ") + caches.why));
            // Nowhere to run its helper from with that cache: GStreamer lists its plugins in the process.
            QCOMPARE(qgetenv("GST_REGISTRY_FORK"), QByteArray("no"));
            QVERIFY(!qEnvironmentVariableIsSet("GST_PLUGIN_SCANNER_1_0"));
            return;
        }
        // Neither Mesa's cache nor GStreamer's registry lies anywhere below the refused folder.
        const QString own = folder + QStringLiteral("/library-cache");
        QCOMPARE(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), own);
        QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), own + QStringLiteral("/gstreamer-registry.bin"));
        QCOMPARE(qEnvironmentVariable("GST_REGISTRY_1_0"), own + QStringLiteral("/gstreamer-registry.bin"));
        QVERIFY(!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE"));
        QCOMPARE(modeOf(own), mode_t(0700));
        QCOMPARE(caches.said, QStringLiteral("Mesa, GStreamer and fontconfig keep their caches in %1 and Qt keeps none, as %2").arg(own, caches.why));
    }

    // A "library-cache" left in the runtime folder that others may read: it is closed to them
    // through the folder itself and used, with /proc or without it (a sandbox or a system that
    // hides it). Run as an ordinary user in a home of the user's own.
    void aPrivateFolderOthersMayReadIsClosedToThem_data()
    {
        QTest::addColumn<bool>("withoutProc");
        QTest::newRow("with /proc") << false;
        QTest::newRow("without /proc") << true;
    }
    void aPrivateFolderOthersMayReadIsClosedToThem()
    {
        QFETCH(bool, withoutProc);
        if (!zorv::test::HomesFolder::inTheUsersRun())
            return zorv::test::HomesFolder::runTheRowThere(withoutProc);
        QCOMPARE(QFileInfo::exists(QStringLiteral("/proc/self/fd")), !withoutProc);
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        QVERIFY(QDir().mkdir(root) && ::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        const QString own = folder + QStringLiteral("/library-cache");
        QVERIFY(QDir().mkdir(own) && ::chmod(QFile::encodeName(own).constData(), 0755) == 0);

        const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), folder);
        QCOMPARE(caches.why, QStringLiteral("others may write to %1").arg(root));
        QCOMPARE(modeOf(own), mode_t(0700));
        QCOMPARE(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), own);
        QCOMPARE(qEnvironmentVariable("GST_REGISTRY_1_0"), own + QStringLiteral("/gstreamer-registry.bin"));
        QVERIFY(caches.fresh().isEmpty());
        QCOMPARE(caches.said, QStringLiteral("Mesa, GStreamer and fontconfig keep their caches in %1 and Qt keeps none, as %2").arg(own, caches.why));
    }

    // The runtime folder's "library-cache" a link: the user's own, left from before, to the
    // refused cache, or another user's, laid while the runtime folder was open to all. GStreamer
    // still keeps its registry nowhere below the refused folder: in a folder of this run's own,
    // gone with what it wrote there once the run ends.
    void aLinkAtThePrivateFolderIsNotTaken_data()
    {
        QTest::addColumn<bool>("another"); // the link is another user's
        QTest::newRow("the user's own link to the refused cache") << false;
        QTest::newRow("another user's link to the refused cache") << true;
    }
    void aLinkAtThePrivateFolderIsNotTaken()
    {
        QFETCH(bool, another);
        if (another && ::geteuid() != 0)
            QSKIP("another user's link can only be laid by a test that runs as root");
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        QVERIFY(QDir().mkdir(root) && ::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        const QString folder = place.path() + QStringLiteral("/run");
        const QString link = folder + QStringLiteral("/library-cache");
        QVERIFY(QDir().mkdir(folder) && QFile::link(root, link));
        if (another)
            QVERIFY(::lchown(QFile::encodeName(link).constData(), 4242, 4242) == 0);
        QString fresh;
        {
            const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), folder);
            QCOMPARE(caches.why, QStringLiteral("others may write to %1").arg(root));
            // No folder of its own for Mesa: it keeps no cache, and nothing points below the link.
            QCOMPARE(qgetenv("MESA_SHADER_CACHE_DISABLE"), QByteArray("true"));
            QVERIFY(!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"));
            fresh = caches.fresh();
            QVERIFY(fresh.startsWith(folder + QStringLiteral("/zorv-library-cache-")));
            const QString registry = fresh + QStringLiteral("/gstreamer-registry.bin");
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY_1_0"), registry);
            QCOMPARE(qEnvironmentVariable("GST_REGISTRY"), registry);
            QCOMPARE(modeOf(fresh), mode_t(0700));
            QFileInfo made(fresh);
            QVERIFY(made.isDir() && !made.isSymLink());
            QCOMPARE(caches.said, QStringLiteral("Mesa and Qt keep no shader caches and GStreamer and fontconfig keep "
                                                 "theirs in %1 for this run alone, as %2")
                                      .arg(fresh, caches.why));
            // GStreamer writes its registry through a temporary file it renames.
            QFile written(registry);
            QVERIFY(written.open(QIODevice::WriteOnly) && written.write("registry") == 8);
            written.close();
            QFile half(registry + QStringLiteral(".tmpAB12CD"));
            QVERIFY(half.open(QIODevice::WriteOnly));
            // fontconfig its caches in a folder of its own there.
            QVERIFY(QDir().mkdir(fresh + QStringLiteral("/fontconfig")));
            QFile font(fresh + QStringLiteral("/fontconfig/0123-le64.cache-8"));
            QVERIFY(font.open(QIODevice::WriteOnly));
        }
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // Another user laid font caches in the refused cache's fontconfig folder (copies of the
    // system's, as a crafted one would be named): fontconfig, which takes its user cache from
    // XDG_CACHE_HOME, opens none of them, wherever its own caches go, in the program or in the
    // helper in which GStreamer loads its plugins (Pango's among them reads fontconfig), and
    // XDG_CACHE_HOME is the user's again for what the program starts. In the user's own cache
    // they are read as ever. On a runtime folder mounted noexec, where no script of the folder's
    // may run, the helper is given the folder all the same (run as an ordinary user, whose
    // runtime folder it is), and the log's words name where the caches are.
    void fontconfigReadsNoCacheOfARefusedFolder_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("library"); // the runtime folder's library-cache: "", "link", "noexec", or no runtime "none"
        QTest::newRow("refused, library-cache serves") << true << "";
        QTest::newRow("refused, library-cache serves on a runtime folder mounted noexec") << true << "noexec";
        QTest::newRow("refused, library-cache a link: a folder of the run's own") << true << "link";
        QTest::newRow("refused, no runtime folder") << true << "none";
        QTest::newRow("the user's own cache") << false << "";
    }
    void fontconfigReadsNoCacheOfARefusedFolder()
    {
        QFETCH(bool, refused);
        QFETCH(QString, library);
        if (library == u"noexec" && !zorv::test::HomesFolder::inTheUsersRun())
            return zorv::test::HomesFolder::runTheRowThere(false, true);
        const QStringList system = QDir(QStringLiteral("/var/cache/fontconfig")).entryList({QStringLiteral("*.cache-*")});
        if (system.isEmpty())
            QSKIP("the system keeps no font caches to lay copies of");
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        const QString laid = root + QStringLiteral("/fontconfig");
        QVERIFY(QDir().mkpath(laid));
        QVERIFY(::chmod(QFile::encodeName(root).constData(), refused ? 0777 : 0700) == 0);
        for (const QString& name : system)
            QVERIFY(QFile::copy(QStringLiteral("/var/cache/fontconfig/") + name, laid + u'/' + name));
        QString folder = place.path() + QStringLiteral("/run");
        if (library == u"noexec") {
            folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
            struct statvfs mounted {};
            QVERIFY(::statvfs(QFile::encodeName(folder).constData(), &mounted) == 0 && (mounted.f_flag & ST_NOEXEC) != 0);
        } else {
            QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        }
        if (library == u"link")
            QVERIFY(QFile::link(root, folder + QStringLiteral("/library-cache")));

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closing = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(laid).constData(), IN_OPEN) >= 0);
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root);
        for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
            environment.remove(QLatin1String(name));
        start.setProcessEnvironment(environment);
        start.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(fontconfigArgument), root, library == u"none" ? QString() : folder});
        QVERIFY(start.waitForFinished(50000));
        QCOMPARE(start.exitCode(), 0);
        const QStringList said = QString::fromLocal8Bit(start.readAllStandardOutput()).split(u'\n');
        QCOMPARE(said.value(0), root);

        int opened = 0;
        char events[4096];
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                opened += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
        if (refused)
            QCOMPARE(opened, 0);
        else
            QVERIFY(opened > 0);
        QCOMPARE(QDir(laid).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), system);
        if (library.isEmpty() || library == u"noexec") {
            // Where the words say, and nowhere else: the registry the helper listed the plugins for.
            const QString own = folder + QStringLiteral("/library-cache");
            if (refused)
                QCOMPARE(said.value(1), QStringLiteral("Mesa, GStreamer and fontconfig keep their caches in %1 and Qt "
                                                       "keeps none, as others may write to %2")
                                            .arg(own, root));
            QCOMPARE(QFileInfo::exists(own + QStringLiteral("/gstreamer-registry.bin")), refused);
        }
        // The helper's script lay in a folder of the run's own in the temporary folder, gone with
        // the run.
        QCOMPARE(said.value(2).startsWith(QDir::tempPath() + QStringLiteral("/zorv-library-cache-")), library == u"noexec");
        if (library == u"noexec")
            QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("zorv-library-cache-*")}, QDir::AllEntries),
                     QStringList());
    }

    // GStreamer's helper is started through the folder's script with XDG_CACHE_HOME naming the
    // folder and the arguments as given: the helper the environment names (a path a shell would
    // split), but never the script of an earlier run, whose environment a start anew hands on.
    void gstreamersHelperIsStartedWithTheFolder_data()
    {
        QTest::addColumn<QString>("first");  // GST_PLUGIN_SCANNER_1_0: "helper" the fake, "earlier" an earlier run's
        QTest::addColumn<QString>("second"); // GST_PLUGIN_SCANNER
        QTest::newRow("the helper the environment names") << "helper" << "";
        QTest::newRow("an earlier run's script in the environment") << "earlier" << "helper";
    }
    void gstreamersHelperIsStartedWithTheFolder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        QVERIFY(QDir().mkdir(root) && ::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        const QString helper = place.path() + QStringLiteral("/it's a helper");
        QFile fake(helper);
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nprintf '%s|' \"$XDG_CACHE_HOME\" \"$@\"\n");
        fake.close();
        QVERIFY(::chmod(QFile::encodeName(helper).constData(), 0700) == 0);
        const QString earlier = place.path() + QStringLiteral("/gone/zorv-plugin-scanner");
        const auto named = [&](const QString& which) { return which == u"helper" ? helper : which == u"earlier" ? earlier : QString(); };
        const auto given = qScopeGuard([] {
            qunsetenv("GST_PLUGIN_SCANNER_1_0");
            qunsetenv("GST_PLUGIN_SCANNER");
        });
        qputenv("GST_PLUGIN_SCANNER_1_0", QFile::encodeName(named(first)));
        qputenv("GST_PLUGIN_SCANNER", QFile::encodeName(named(second)));

        const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), folder);
        const QString own = folder + QStringLiteral("/library-cache");
        const QString script = qEnvironmentVariable("GST_PLUGIN_SCANNER_1_0");
        QCOMPARE(script, own + QStringLiteral("/zorv-plugin-scanner"));
        QCOMPARE(modeOf(script), mode_t(0700));
        QProcess started;
        started.start(script, {QStringLiteral("-l"), QStringLiteral("a b")});
        QVERIFY(started.waitForFinished(10000));
        QCOMPARE(QString::fromLocal8Bit(started.readAllStandardOutput()), own + QStringLiteral("|-l|a b|"));
        // Written again, whole, at the next start.
        const zorv::ui::LibraryCaches again = zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), folder);
        QCOMPARE(QDir(own).entryList({QStringLiteral("zorv-plugin-scanner*")}), QStringList{"zorv-plugin-scanner"});
        QCOMPARE(modeOf(script), mode_t(0700));
    }

    // Each run that keeps GStreamer's registry in a folder of its own holds a lock on it while it
    // lives. A start removes the folders of runs that have ended, killed ones too, and of the
    // runs of earlier versions, with what they held, through their descriptors; a run still
    // going keeps its own, and so do a link of that form and another user's folder.
    void theFoldersOfEndedRunsGoAtTheNextStart()
    {
        QTemporaryDir place;
        const QString root = place.path() + QStringLiteral("/cache");
        QVERIFY(QDir().mkdir(root) && ::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        const QString folder = place.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(QFile::link(root, folder + QStringLiteral("/library-cache")));

        QProcess killed;
        QProcess going;
        const QString killedOwn = startARun(killed, root, folder);
        QVERIFY(killedOwn.startsWith(folder + QStringLiteral("/zorv-library-cache-")));
        const QString goingOwn = startARun(going, root, folder);
        QVERIFY(goingOwn.startsWith(folder + QStringLiteral("/zorv-library-cache-")));
        // Two runs at once: the second start left the first one's folder alone.
        QVERIFY(QFileInfo(killedOwn).isDir());
        QVERIFY(QFile(killedOwn + QStringLiteral("/gstreamer-registry.bin")).open(QIODevice::WriteOnly));
        killed.kill();
        QVERIFY(killed.waitForFinished(10000));
        QVERIFY(QFileInfo(killedOwn).isDir());

        // An earlier version's, with GStreamer's registry and fontconfig's caches.
        const QString earlier = folder + QStringLiteral("/zorv-library-cache-earlier");
        QVERIFY(QDir().mkpath(earlier + QStringLiteral("/fontconfig")));
        QVERIFY(QFile(earlier + QStringLiteral("/gstreamer-registry.bin")).open(QIODevice::WriteOnly));
        QVERIFY(QFile(earlier + QStringLiteral("/fontconfig/0123-le64.cache-8")).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(place.path(), earlier + QStringLiteral("/fontconfig/linked")));
        const QString target = place.path() + QStringLiteral("/target");
        QVERIFY(QDir().mkdir(target) && QFile(target + QStringLiteral("/kept")).open(QIODevice::WriteOnly));
        const QString linked = folder + QStringLiteral("/zorv-library-cache-linked");
        QVERIFY(QFile::link(target, linked));
        const QString theirs = folder + QStringLiteral("/zorv-library-cache-theirs");
        QVERIFY(QDir().mkdir(theirs));
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
            QVERIFY(::chown(QFile::encodeName(theirs).constData(), 4242, 4242) == 0);

        {
            const zorv::ui::LibraryCaches caches = zorv::ui::keepLibraryCachesFromOthers(zorv::ui::holdCacheRoot(root), folder);
            QVERIFY(!caches.fresh().isEmpty());
            QVERIFY(!QFileInfo::exists(killedOwn));
            QVERIFY(!QFileInfo::exists(earlier));
            QVERIFY(QFileInfo(goingOwn).isDir());
            QVERIFY(QFileInfo(linked).isSymLink());
            QVERIFY(QFileInfo::exists(target + QStringLiteral("/kept")));
            QCOMPARE(QFileInfo::exists(theirs), asRoot);
            QVERIFY(QFileInfo::exists(place.path() + QStringLiteral("/cache")));
        }
        going.closeWriteChannel();
        QVERIFY(going.waitForFinished(10000));
        QCOMPARE(going.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(goingOwn));
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], fontconfigArgument) == 0)
        return startReadingFonts(argv);
    if (argc == 4 && qstrcmp(argv[1], runArgument) == 0)
        return holdARun(argv);
    QCoreApplication app(argc, argv);
    LibraryCachesTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_library_caches.moc"
