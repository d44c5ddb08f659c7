#include "setup/setup_run.h"

#include "core/updates/install_marker.h"
#include "core/updates/setup_marks.h"
#include "platform/detached_process.h"
#include "platform/file_lock.h"
#include "setup/folder_update.h"
#include "setup/package_files.h"
#include "setup/private_folder.h"
#include "setup/quit_asker.h"
#include "setup/setup_log.h"
#include "setup/test_steps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

#include <cstdio>

namespace zorv::setup {

namespace {

constexpr int answerWaitMs = 15000;
constexpr int endWaitMs = 60000;

// How long a copy that runs but does not hear requests to close yet (or any more) is waited
// for: a minute, or the environment's ZORV_SETUP_START_WAIT_MS when it names 100 to 60000
// milliseconds (tests of a copy that never listens wait for a second, not a minute).
int startWaitMs()
{
    bool read = false;
    const int wait = qEnvironmentVariableIntValue("ZORV_SETUP_START_WAIT_MS", &read);
    return read && wait >= 100 && wait <= 60000 ? wait : 60000;
}

// The launcher in the user's own programs folder and the desktop entry of a new install.
void addLauncher(const QString& folder, SetupLog& log)
{
    const QString home = QDir::homePath();
    const QString bin = home + QStringLiteral("/.local/bin");
    QDir().mkpath(bin);
    // Made beside and renamed over: the launcher is the old one or the new one at every moment.
    const QString beside = bin + QStringLiteral("/.zorv.zorv-new");
    QFile::remove(beside);
    if (!QFile::link(folder + QStringLiteral("/zorv"), beside)
        || ::rename(QFile::encodeName(beside).constData(), QFile::encodeName(bin + QStringLiteral("/zorv")).constData()) != 0) {
        QFile::remove(beside);
        log.say(QStringLiteral("the launcher could not be made in ") + bin);
    }
    const QString applications =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QSaveFile entry(applications + QStringLiteral("/zorv.desktop"));
    if (entry.open(QIODevice::WriteOnly))
        entry.write("[Desktop Entry]\nType=Application\nName=Zorv\nComment=Consoles of KVM-over-IP devices and VNC "
                    "servers\nExec=\""
                    + QFile::encodeName(folder) + "/zorv\"\nIcon=" + QFile::encodeName(folder)
                    + "/zorv.svg\nTerminal=false\nCategories=Network;RemoteAccess;\n");
    if (!entry.commit())
        log.say(QStringLiteral("the desktop entry could not be written in ") + applications);
}

QStringList environment()
{
    QStringList entries;
    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    for (const QString& name : here.keys())
        if (name != QLatin1String("TMPDIR") && name != QLatin1String("TEMP") && name != QLatin1String("TMP"))
            entries.append(name + u'=' + here.value(name));
    return entries;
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
    const platform::FileLock running(core::setupLockPath(runtime));
    if (running.outcome() != platform::FileLock::Outcome::Held)
        return log.result(7, QStringLiteral("nothing was changed: another Zorv Setup is at work"));
    const platform::FileLock mark(core::setupMarkPath(runtime, QCoreApplication::applicationPid()));
    // A folder with an update a killed setup left is one this program installed, whatever its
    // marker says at this moment.
    if (order.update && core::packagingOf(order.folder) != core::Packaging::setup && !unfinishedIn(order.folder))
        return log.result(7, QStringLiteral("nothing was changed: %1 holds no copy that Zorv Setup installed").arg(order.folder));

    if (recoveryOnly) {
        if (!QFileInfo(order.folder).isDir())
            return log.result(7, QStringLiteral("nothing was changed: there is no folder ") + order.folder);
        const platform::FileLock hold(QDir(order.folder).filePath(QLatin1String(core::setupHoldName)));
        if (hold.outcome() != platform::FileLock::Outcome::Held)
            return log.result(7, QStringLiteral("nothing was changed: another Zorv Setup works on the folder"));
        const bool unfinished = unfinishedIn(order.folder);
        int code = 0;
        if (!recover(order.folder, log, code))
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

    if (!QDir().mkpath(order.folder))
        return log.result(7, QStringLiteral("nothing was changed: the folder could not be made"));
    const platform::FileLock hold(QDir(order.folder).filePath(QLatin1String(core::setupHoldName)));
    if (hold.outcome() != platform::FileLock::Outcome::Held)
        return log.result(7, QStringLiteral("nothing was changed: another Zorv Setup works on the folder"));

    int code = 0;
    if (!recover(order.folder, log, code))
        return code;
    if (order.update && core::packagingOf(order.folder) != core::Packaging::setup)
        return log.result(7, QStringLiteral("nothing was changed: %1 holds no copy that Zorv Setup installed").arg(order.folder));

    // Only one setup of this user runs: what earlier ones left unpacked is theirs and goes.
    const QString temporary = PrivateFolder::temporaryParent();
    if (const int removed = PrivateFolder::removeLeftovers(temporary))
        log.say(QStringLiteral("removed %1 unpacked folders of earlier setups").arg(removed));
    PrivateFolder unpacked(temporary);
    step("the unpacking folder made");
    QString why;
    const QStringList names = unpack(order.package, unpacked, why);
    if (names.isEmpty())
        return log.result(7, QStringLiteral("nothing was changed: ") + why);
    step("unpacked");
    const bool first = !QFileInfo::exists(QDir(order.folder).filePath(QStringLiteral("zorv")));
    const bool replaced = replaceFiles(unpacked, names, order.folder, log, why);
    unpacked.remove();
    if (!replaced)
        return log.result(7, QStringLiteral("nothing was changed: ") + why);
    if (first)
        addLauncher(order.folder, log);
    code = log.result(0, QStringLiteral("installed"));
    if (order.update) {
        const QString program = QDir(order.folder).filePath(QStringLiteral("zorv"));
        if (platform::startDetached(program, {QStringLiteral("--after-update")}, environment(), order.folder) <= 0)
            log.say(QStringLiteral("the new Zorv could not be started"));
    }
    // A copy of this program run from a temporary folder leaves nothing of itself there.
    const QString self = QCoreApplication::applicationFilePath();
    if (QFileInfo(self).absolutePath() == QFileInfo(temporary).absoluteFilePath())
        QFile::remove(self);
    return code;
}

} // namespace zorv::setup
