#include "setup/setup_run.h"

#include "core/updates/install_marker.h"
#include "core/updates/setup_marks.h"
#include "platform/detached_process.h"
#include "platform/file_lock.h"
#include "setup/desktop_entry.h"
#include "setup/folder_checks.h"
#include "setup/folder_update.h"
#include "setup/made_folders.h"
#include "setup/package_files.h"
#include "setup/private_folder.h"
#include "setup/quit_asker.h"
#include "setup/setup_log.h"
#include "setup/test_steps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

#include <cstdio>
#include <unistd.h>

namespace zorv::setup {

namespace {

constexpr int answerWaitMs = 15000;
constexpr int endWaitMs = 60000;

// How long a copy that runs but does not hear requests to close yet (or any more) is waited
// for: a minute, or the environment's ZORV_SETUP_START_WAIT_MS when it names 0 to 60000
// milliseconds (tests of a copy that never listens wait for a second, or not at all, not a minute).
int startWaitMs()
{
    bool read = false;
    const int wait = qEnvironmentVariableIntValue("ZORV_SETUP_START_WAIT_MS", &read);
    return read && wait >= 0 && wait <= 60000 ? wait : 60000;
}

// Whether the launcher's name may be made to lead to the new copy: nothing is there, or a link
// to the program of a copy Zorv Setup installed earlier (or of one removed since: such a link
// starts nothing). A user's own script or link to anything else stays.
bool launcherIsOurs(const QString& launcher)
{
    const QFileInfo there(launcher);
    if (!there.exists() && !there.isSymLink())
        return true;
    if (!there.isSymLink())
        return false;
    const QFileInfo target(there.symLinkTarget());
    return target.fileName() == u"zorv"
        && (!target.exists() || core::packagingOf(target.absolutePath()) == core::Packaging::setup);
}

// Whether the desktop entry may be written: nothing is there, or an entry that starts the
// program of a copy Zorv Setup installed earlier (or of one removed since). A user's own entry
// stays.
bool desktopEntryIsOurs(const QString& path)
{
    QFile entry(path);
    if (!entry.exists() && !QFileInfo(path).isSymLink())
        return true;
    if (QFileInfo(path).isSymLink() || !entry.open(QIODevice::ReadOnly))
        return false;
    const QString started = programOfEntry(entry.read(65536));
    if (started.isEmpty())
        return false;
    const QFileInfo program(started);
    return !program.exists() || core::packagingOf(program.absolutePath()) == core::Packaging::setup;
}

// What a shell is typed to run the program at that path: the path itself, quoted where it holds
// anything but letters, digits and "_./+-".
QString typed(const QString& path)
{
    const bool plain = std::all_of(path.begin(), path.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || QStringView(u"_./+-").contains(c);
    });
    return plain ? path : u'\'' + QString(path).replace(u'\'', u"'\\''"_qs) + u'\'';
}

// Whether the folder is on this session's command path.
bool onCommandPath(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const QString& entry : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
        if (entry.startsWith(u'/') && (QDir::cleanPath(entry) == folder || QFileInfo(entry).canonicalFilePath() == canonical))
            return true;
    return false;
}

// Makes the folder the launcher or the desktop entry goes in, and judges it as the install
// folder is judged, before and after: one that another user may write to (or replace on the
// way) takes nothing of Zorv's. Empty when it may, else why not.
QString folderForIt(const QString& folder)
{
    if (const FolderJudgement judged = judgeFolder(folder); !judged.why.isEmpty())
        return judged.why;
    if (const QString why = MadeFolders().make(folder); !why.isEmpty())
        return why;
    // Made now, it is judged again: another user may have made it first.
    const FolderJudgement again = judgeFolder(folder);
    return again.why;
}

// The launcher in the user's own programs folder and the desktop entry of a new install, both
// leading to the folder as its checks found it; gives the words that say how Zorv is started.
QString addLauncher(const QString& folder, SetupLog& log)
{
    const QString home = QDir::homePath();
    const QString bin = home + QStringLiteral("/.local/bin");
    const QString launcher = bin + QStringLiteral("/zorv");
    // Debian's login shell puts ~/.local/bin on the command path only where it is there at the
    // sign-in.
    const bool binWasThere = QFileInfo(bin).isDir();
    bool launched = false;
    if (const QString why = folderForIt(bin); !why.isEmpty()) {
        log.say(QStringLiteral("no launcher was made in %1, as %2: Zorv is %3/zorv").arg(bin, why, folder));
    } else if (!launcherIsOurs(launcher)) {
        log.say(QStringLiteral("%1 is not a launcher of an earlier Zorv and was left as it is: Zorv is %2/zorv")
                    .arg(launcher, folder));
    } else {
        // Made beside and renamed over: the launcher is the old one or the new one at every moment.
        const QString beside = bin + QStringLiteral("/.zorv.zorv-new");
        QFile::remove(beside);
        if (!QFile::link(folder + QStringLiteral("/zorv"), beside)
            || ::rename(QFile::encodeName(beside).constData(), QFile::encodeName(launcher).constData()) != 0) {
            QFile::remove(beside);
            log.say(QStringLiteral("the launcher could not be made in %1: Zorv is %2/zorv").arg(bin, folder));
        } else {
            launched = true;
        }
    }
    QString command = typed(folder + QStringLiteral("/zorv"));
    if (launched && onCommandPath(bin))
        command = QStringLiteral("zorv");
    else if (launched && !binWasThere)
        command = QStringLiteral("%1 (or zorv from the next sign-in on, when the system puts %2 on the command path)")
                      .arg(typed(launcher), bin);
    else if (launched)
        command = typed(launcher);

    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    const QString path = applications + QStringLiteral("/zorv.desktop");
    if (const QString why = folderForIt(applications); !why.isEmpty()) {
        log.say(QStringLiteral("no desktop entry was written in %1, as %2").arg(applications, why));
        return QStringLiteral("to start Zorv, type ") + command;
    }
    if (!desktopEntryIsOurs(path)) {
        log.say(QStringLiteral("%1 is not a desktop entry of an earlier Zorv and was left as it is: Zorv is %2/zorv")
                    .arg(path, folder));
        return QStringLiteral("to start Zorv, type ") + command;
    }
    QSaveFile entry(path);
    // Only the user may change what the entry starts, whatever the umask.
    const bool written = entry.open(QIODevice::WriteOnly)
        && entry.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther)
        && entry.write("[Desktop Entry]\nType=Application\nName=Zorv\nComment=Consoles of KVM-over-IP devices and VNC "
                       "servers\nExec=\""
                       + QFile::encodeName(folder) + "/zorv\"\nIcon=" + QFile::encodeName(folder)
                       + "/zorv.svg\nTerminal=false\nCategories=Network;RemoteAccess;\n")
            > 0
        && entry.commit();
    if (!written) {
        entry.cancelWriting();
        log.say(QStringLiteral("the desktop entry could not be written in ") + applications);
        return QStringLiteral("to start Zorv, type ") + command;
    }
    return QStringLiteral("to start Zorv, choose Zorv among the applications of the desktop's menu, or type ") + command;
}

// The environment of the copy started again: this one's, but for the temporary folder the
// program gave this setup, and with this setup's process, which the copy waits for.
QStringList environment()
{
    QStringList entries;
    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    for (const QString& name : here.keys())
        if (name != QLatin1String("TMPDIR") && name != QLatin1String("TEMP") && name != QLatin1String("TMP")
            && name != QLatin1String(core::setupProcessVariable))
            entries.append(name + u'=' + here.value(name));
    entries.append(QLatin1String(core::setupProcessVariable) + u'=' + QString::number(QCoreApplication::applicationPid()));
    return entries;
}

// Waits, up to the limit, until no copy of the program holds its mark: the copy that closed for
// an update may still be ending when a refusal starts it again.
void waitForProgramEnd(const QString& runtime, int waitMs)
{
    const QDeadlineTimer limit(waitMs);
    while (!runtime.isEmpty() && core::heldByAnother(core::programMarkPath(runtime)) && !limit.hasExpired())
        QThread::msleep(100);
}

// Ends an update a killed setup left unfinished in the folder (held by the caller); false, with
// the result logged in `code`, when it could not.
bool recover(const QString& folder, SetupLog& log, int& code)
{
    QString why;
    switch (recoverFolder(folder, log, why)) {
    case Recovery::none:
        break;
    case Recovery::putBack:
        log.say(QStringLiteral("the earlier version is back in ") + folder);
        break;
    case Recovery::finished:
        log.say(QStringLiteral("the update is finished in ") + folder);
        break;
    case Recovery::failed:
        code = log.result(7, QStringLiteral("the update that did not finish could not be ended: ") + why);
        return false;
    }
    return true;
}

bool unfinishedIn(const QString& folder)
{
    return QFileInfo::exists(QDir(folder).filePath(QLatin1String(core::setAsideRecordName)));
}

} // namespace

int runSetup(const SetupOrder& order)
{
    SetupLog log(order.log);
    const bool recoveryOnly = order.package.isEmpty();
    log.say(recoveryOnly ? QStringLiteral("Zorv Setup %1: ending an unfinished update in %2")
                               .arg(QCoreApplication::applicationVersion(), order.folder)
                         : QStringLiteral("Zorv Setup %1: %2 %3 into %4")
                               .arg(QCoreApplication::applicationVersion(),
                                    order.update ? u"update to"_qs : u"install of"_qs,
                                    order.version.isEmpty() ? order.package : order.version, order.folder));
    const QString runtime = core::runtimeFolder();
    // The folder as its checks found it, every link on the way resolved: what is worked in, and
    // where the copy started again lies. Empty until the folder is judged: nothing is started
    // from a path nobody looked at.
    QString folder;
    // An update closed the copy that asked for it as this setup began: whatever comes of it, a
    // copy is started again at the end, once the closing one has ended, and tells the result.
    const auto startAgain = [&] {
        if (!order.update || folder.isEmpty())
            return;
        waitForProgramEnd(runtime, endWaitMs);
        if (platform::startDetached(QDir(folder).filePath(QStringLiteral("zorv")), {QStringLiteral("--after-update")},
                                    environment(), folder)
            <= 0)
            log.say(QStringLiteral("Zorv could not be started again"));
    };
    // The folders this setup made on the way to the install folder, and its hold of that folder
    // while it has one: a refused install leaves none of them behind.
    MadeFolders made;
    std::optional<platform::FileLock> hold;
    const auto refuse = [&](const QString& text) {
        if (made.madeHere(folder) && hold && hold->outcome() == platform::FileLock::Outcome::Held)
            ::unlink(QFile::encodeName(QDir(folder).filePath(QLatin1String(core::setupHoldName))).constData());
        made.removeEmpty();
        const int refused = log.result(7, QStringLiteral("nothing was changed: ") + text);
        startAgain();
        return refused;
    };
    // Judged before anything else may refuse, since a refusal starts the copy again from it.
    const FolderJudgement judged = judgeFolder(order.folder);
    if (!judged.why.isEmpty()) {
        // The copy that closed comes back from where it ran (the program names its folder with
        // every link resolved), never by a way through a link another hand may have laid.
        if (QFileInfo(order.folder).canonicalFilePath() != QDir::cleanPath(order.folder)) {
            const int refused = log.result(7, QStringLiteral("nothing was changed: %1 is no folder for Zorv, as %2")
                                                  .arg(order.folder, judged.why));
            if (order.update)
                log.say(QStringLiteral("Zorv was not started again: %1 leads through a link").arg(order.folder));
            return refused;
        }
        folder = order.folder;
        return refuse(QStringLiteral("%1 is no folder for Zorv, as %2").arg(order.folder, judged.why));
    }
    folder = judged.path;
    if (runtime.isEmpty())
        return refuse(QStringLiteral("no folder of this user's own could be had for its locks (XDG_RUNTIME_DIR, or "
                                     "zorv-devozid-runtime in the cache folder)"));
    // Held from before the setup lock is asked, so that a copy this setup starts again waits for
    // this process whatever the lock's answer.
    const platform::FileLock mark(core::setupMarkPath(runtime, QCoreApplication::applicationPid()));
    const platform::FileLock running(core::setupLockPath(runtime));
    if (running.outcome() != platform::FileLock::Outcome::Held)
        return refuse(QStringLiteral("another Zorv Setup is at work"));
    // A folder with an update a killed setup left is one this program installed, whatever its
    // marker says at this moment.
    if (order.update && core::packagingOf(folder) != core::Packaging::setup && !unfinishedIn(folder))
        return refuse(QStringLiteral("%1 holds no copy that Zorv Setup installed").arg(order.folder));

    if (recoveryOnly) {
        if (!QFileInfo(folder).isDir())
            return log.result(7, QStringLiteral("nothing was changed: there is no folder ") + order.folder);
        const platform::FileLock held(QDir(folder).filePath(QLatin1String(core::setupHoldName)));
        if (held.outcome() != platform::FileLock::Outcome::Held)
            return log.result(7, QStringLiteral("nothing was changed: another Zorv Setup works on the folder"));
        const bool unfinished = unfinishedIn(folder);
        int code = 0;
        if (!recover(folder, log, code))
            return code;
        return log.result(0, unfinished ? QStringLiteral("the unfinished update was ended")
                                        : QStringLiteral("no update was left unfinished in ") + order.folder);
    }

    {
        const platform::FileLock wanted(core::quitWantedPath(runtime));
        // A copy that has begun to start holds its mark before it looks for a setup program, and
        // listens for requests to close only once its windows are up; one that is ending has
        // stopped listening but may still hold what a new start needs. Either is waited for.
        const QuitAnswer answer = askRunningCopy(runtime, answerWaitMs, startWaitMs(), [&log] {
            log.say(QStringLiteral("Zorv runs but does not hear requests to close now: waiting for its answer or its end"));
        });
        switch (answer.kind) {
        case QuitAnswer::none:
            break;
        case QuitAnswer::agreed:
            log.say(QStringLiteral("Zorv agreed to close"));
            if (answer.pid > 0 && !waitForEnd(answer.pid, endWaitMs))
                return log.result(105, QStringLiteral("Zorv did not end in time"));
            break;
        case QuitAnswer::silent:
            return log.result(105, answer.sentence);
        default:
            return log.result(105, QStringLiteral("Zorv could not close: ") + answer.sentence);
        }
    }

    const QString program = QDir(folder).filePath(QStringLiteral("zorv"));
    if (const QString why = made.make(folder); !why.isEmpty())
        return refuse(QStringLiteral("%1 is no folder for Zorv, as %2").arg(order.folder, why));
    // Made now, it is judged again: another user may have made it first.
    if (const FolderJudgement again = judgeFolder(order.folder); !again.why.isEmpty() || again.path != folder)
        return refuse(QStringLiteral("%1 is no folder for Zorv, as %2")
                          .arg(order.folder, again.why.isEmpty() ? QStringLiteral("it changed while it was looked at")
                                                                 : again.why));
    hold.emplace(QDir(folder).filePath(QLatin1String(core::setupHoldName)));
    if (hold->outcome() != platform::FileLock::Outcome::Held)
        return refuse(QStringLiteral("another Zorv Setup works on the folder"));

    int code = 0;
    if (!recover(folder, log, code)) {
        startAgain();
        return code;
    }
    const bool ours = core::packagingOf(folder) == core::Packaging::setup;
    if (order.update && !ours)
        return refuse(QStringLiteral("%1 holds no copy that Zorv Setup installed").arg(order.folder));

    // What setups that ended left unpacked goes; a folder a live setup holds stays.
    const QString temporary = PrivateFolder::temporaryParent();
    if (const int removed = PrivateFolder::removeLeftovers(temporary))
        log.say(QStringLiteral("removed %1 unpacked folders of earlier setups").arg(removed));
    PrivateFolder unpacked(temporary);
    step("the unpacking folder made");
    QString why;
    const QStringList names = unpack(order.package, order.sha256, unpacked, why);
    if (names.isEmpty())
        return refuse(why);
    step("unpacked");
    // Qt reads what lies beside the program (a qt.conf, plugin folders): no copy goes in beside
    // what another hand put in a folder, and a copy of ours keeps nothing its package does not
    // hold (it goes once the new files are in; a failed update leaves the folder as it was).
    const QStringList foreign = foreignNames(folder, names);
    if (!ours && !foreign.isEmpty())
        return refuse(QStringLiteral("%1 holds %2, which is no file of Zorv: install into a folder of its own")
                          .arg(order.folder, foreign.first()));
    const bool first = !QFileInfo::exists(program);
    const bool replaced = replaceFiles(unpacked, names, folder, log, why);
    unpacked.remove();
    if (!replaced)
        return refuse(why);
    if (!foreign.isEmpty()) {
        if (removeNames(folder, foreign, names))
            log.say(QStringLiteral("removed from the folder what no package of Zorv holds: ") + foreign.join(u", "_qs));
        else
            log.say(QStringLiteral("not all that no package of Zorv holds could be removed from the folder: ")
                    + foreign.join(u", "_qs));
    }
    if (first)
        log.say(addLauncher(folder, log));
    code = log.result(0, QStringLiteral("installed"));
    startAgain();
    // A copy of this program run from a temporary folder leaves nothing of itself there.
    const QString self = QCoreApplication::applicationFilePath();
    if (QFileInfo(self).absolutePath() == QFileInfo(temporary).absoluteFilePath())
        QFile::remove(self);
    return code;
}

} // namespace zorv::setup
