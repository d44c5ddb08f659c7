#include "support/update_cache_rows.h"

#include "core/support/folder_acl.h"
#include "support/another_user.h"
#include "support/screen_reader.h"
#include "support/setup_packages.h"
#include "support/update_releases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace update_cache {

using namespace person;
using another_user::own;
using setup_packages::read;
using setup_packages::write;

void World::make(const QString& releases, int port)
{
    if (::geteuid() != 0)
        QSKIP("another user's hand can only be had by a test that runs as root");
    QVERIFY(::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0);
    older = update_releases::tarball(work.path(), releases, u"0.2.0"_qs);
    newer = update_releases::tarball(work.path(), releases, u"0.2.1"_qs);
    QVERIFY(!older.isEmpty() && !newer.isEmpty());
    // The other user's: the release's files but for its program, which writes down that it ran.
    const QString files = work.filePath(u"files-others"_qs);
    QVERIFY(QProcess::execute(u"cp"_qs, {u"-r"_qs, work.filePath(u"files-0.2.1"_qs), files}) == 0);
    write(files + u"/zorv"_qs, "#!/bin/sh\necho another > \"$(dirname \"$0\")/another-ran\"\n", true);
    write(files + u"/zorv-setup"_qs, "#!/bin/sh\necho another > \"$HOME/another-setup-ran\"\n", true);
    others = work.filePath(u"others-setup.tar.gz"_qs);
    QVERIFY(QProcess::execute(u"tar"_qs, {u"-czf"_qs, others, u"-C"_qs, files, u"."_qs}) == 0);
    QVERIFY(own(others, another_user::uid, 0644));
    // One update host for every row: each row's copy asks it as a new copy would.
    QVERIFY2(fake.start(port, releases + u"/host.pem"_qs, releases + u"/host.key"_qs), qPrintable(fake.trouble()));
    QVERIFY(fake.serve(update_releases::servedPath(newer), read(newer)));
    const QByteArray document = update_releases::feed(port, releases, u"0.2.1"_qs, newer);
    QVERIFY(!document.isEmpty() && fake.publish(u"stable-linux-x64-setup.json"_qs, document));
}

void Row::start(World& world)
{
    QVERIFY(rig.setAppPassword(u"a long app password"_qs));
    // A home others may enter, as many are, whose ~/.cache is the cache.
    place.emplace(world.work.filePath(u"place-XXXXXX"_qs));
    const auto made = another_user::layHome(place->path(), how == u"link");
    QVERIFY(made);
    home = made->home;
    cache = made->cache;
    other = made->other;
    if (how != u"link") {
        // One others may enter, where ~/.cache/zorv may be another user's to change.
        QVERIFY(QDir().mkpath(cache) && own(cache, 0, how == u"owned" ? 0755 : 0700));
    }
    rig.environment.insert(u"XDG_CACHE_HOME"_qs, cache);
    downloads = cache + u"/zorv/Downloads"_qs;
    // Laid before the start: a cache the start refuses as a whole, or Downloads moved to another
    // folder of the user's own, with the user's link at its name.
    if (how == u"default acl")
        QVERIFY(setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---", true));
    if (how == u"own link") {
        moved = place->filePath(u"moved-downloads"_qs);
        QVERIFY(QDir().mkpath(moved) && own(moved, 0, 0700));
        QVERIFY(QDir().mkpath(cache + u"/zorv"_qs) && own(cache + u"/zorv"_qs, 0, 0700));
        QVERIFY(QFile::link(moved, downloads));
    }
    folder = rig.home() + u"/.local/share/zorv"_qs;
    QCOMPARE(setup_packages::runSetup({u"--dir"_qs, folder, world.older}).code, 0);
    world.installed = QFileInfo(folder + u"/zorv"_qs).canonicalFilePath();
    rig.environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
    rig.program = folder + u"/zorv"_qs;

    QVERIFY2(shown.start(rig), qPrintable(shown.trouble()));
    if (when == u"download" && how != u"link")
        QVERIFY(handOn());
    ProgramRig::type(*shown.window, u"ctrl+comma"_qs);
    QVERIFY2(pressOn(shown.reader, shown.pid, exactly(u"Updates"_qs)), qPrintable(shown.reader.trouble()));
    QVERIFY2(pressOn(shown.reader, shown.pid, exactly(u"Check for updates"_qs)), qPrintable(shown.reader.trouble()));
    QVERIFY2(pressOn(shown.reader, shown.pid, exactly(u"Download update"_qs)), qPrintable(shown.reader.trouble()));
}

void Row::waitForTheDownload()
{
    QVERIFY2(shown.reader.waitFor(shown.pid, exactly(u"Install and restart"_qs), 30000), qPrintable(shown.reader.trouble()));
    const QStringList updates = QDir(downloads).entryList({u"update-*"_qs}, QDir::Dirs);
    QCOMPARE(updates.size(), 1);
    update = updates.first();
}

void Row::installIsRefused(const World& world, const QString& said)
{
    QVERIFY(handOn());
    QVERIFY2(pressOn(shown.reader, shown.pid, exactly(u"Install and restart"_qs)), qPrintable(shown.reader.trouble()));
    QVERIFY2(showsBelow(words(said, update)), qPrintable(shown.reader.trouble()));
    QVERIFY(!QFileInfo::exists(record()));
    QVERIFY(ProgramRig::runningFile(world.installed).contains(shown.pid));
    QVERIFY(read(folder + u"/zorv"_qs) == read(world.work.filePath(u"files-0.2.0/zorv"_qs)));
    QVERIFY(ProgramRig::quit(*shown.program, *shown.window));
}

bool Row::handOn()
{
    if (how == u"acl")
        return setAcl(cache, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---");
    if (how == u"acl app")
        return setAcl(folder, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---");
    if (how == u"open app")
        return QFile::setPermissions(folder, QFile::Permissions(0x7777));
    if (how == u"default acl" || how == u"own link")
        return true;
    if (how == u"owned" && when == u"download") {
        // Laid where the program's own was, which is moved aside.
        return QDir().rename(cache + u"/zorv"_qs, cache + u"/zorv-aside"_qs) && QDir().mkpath(cache + u"/zorv"_qs)
            && own(cache + u"/zorv"_qs, another_user::uid, 0777);
    }
    return own(cache + u"/zorv"_qs, another_user::uid, 0777);
}

QRegularExpression Row::words(QString text, const QString& update) const
{
    return exactly(text.replace(u"%cache"_qs, cache).replace(u"%other"_qs, other).replace(u"%update"_qs, update)
                       .replace(u"%app"_qs, QFileInfo(folder).canonicalFilePath()));
}

bool Row::showsBelow(const QRegularExpression& words)
{
    return waitUntil([&] {
        if (shown.reader.waitFor(shown.pid, words, 300))
            return true;
        const auto top = shown.reader.waitFor(shown.pid, exactly(u"Check for updates"_qs), 300);
        if (top)
            xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(top->place.center().x()),
                     QString::number(top->place.center().y() + 60), u"click"_qs, u"--repeat"_qs, u"10"_qs, u"5"_qs});
        return false;
    }, 20000);
}

QString Row::record() const
{
    return QFileInfo(rig.settingsPath()).absolutePath() + u"/updates/setup-handover.json"_qs;
}

} // namespace update_cache
