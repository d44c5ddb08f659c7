#include "core/updates/setup_marks.h"

#include "platform/file_lock.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zorv::core {

namespace {

const QString stem = QStringLiteral("zorv-devozid-");

} // namespace

QString runtimeFolder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

QString setupLockPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"setup.lock"); }

QString setupMarkPath(const QString& runtime, qint64 pid)
{
    return QDir(runtime).filePath(stem + QStringLiteral("setup-%1.lock").arg(pid));
}

QString programMarkPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"program.lock"); }

QString quitSocketPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"quit.socket"); }

QString quitWantedPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"quit-wanted.lock"); }

bool heldByAnother(const QString& path)
{
    return platform::FileLock(path).outcome() == platform::FileLock::Outcome::HeldElsewhere;
}

bool setupRunning(const QString& runtime)
{
    if (runtime.isEmpty())
        return true;
    const platform::FileLock::Outcome any = platform::FileLock(setupLockPath(runtime)).outcome();
    if (any == platform::FileLock::Outcome::Held)
        return false;
    static const QRegularExpression mark(QStringLiteral("\\Azorv-devozid-setup-[1-9][0-9]*\\.lock\\z"));
    const QDir folder(runtime);
    if (!folder.exists())
        return true;
    for (const QString& name : folder.entryList({stem + u"setup-*.lock"}, QDir::Files)) {
        if (!mark.match(name).hasMatch())
            continue;
        // A mark nobody holds was left by a setup program that ended.
        if (platform::FileLock(folder.filePath(name)).outcome() != platform::FileLock::Outcome::Held)
            return true;
    }
    return false;
}

} // namespace zorv::core
