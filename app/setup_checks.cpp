#include "app/setup_checks.h"

#include "core/updates/setup_marks.h"
#include "platform/detached_process.h"
#include "platform/started_environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace zorv::ui {

SetupWait waitForSetup(const QString& runtime, bool afterUpdate, int limitMs, const std::function<bool()>& startAnew,
                       const std::function<bool()>& runsRaised, qint64 setupProcess)
{
    if (!afterUpdate)
        return core::setupRunning(runtime) ? SetupWait::running : SetupWait::none;
    if (!runsRaised || runsRaised())
        return SetupWait::refused;
    // The setup program started this copy detached: it is no parent to wait for, so its mark
    // (or, when it did not say which it is, the lock of any) is asked until it lets go.
    const auto working = [&] {
        return setupProcess > 0 ? core::heldByAnother(core::setupMarkPath(runtime, setupProcess))
                                : core::setupRunning(runtime);
    };
    const QDeadlineTimer limit(limitMs);
    while (working()) {
        if (limit.hasExpired())
            return SetupWait::tooLong;
        QThread::msleep(200);
    }
    return startAnew && startAnew() ? SetupWait::startedAnew : SetupWait::refused;
}

QString noRuntimeFolderText()
{
    return QCoreApplication::translate(
        "Zorv", "Zorv cannot start: it found no folder of your own for the marks it shares with Zorv Setup. "
                "XDG_RUNTIME_DIR names no folder that only you may enter, and the folder zorv-devozid-runtime "
                "could not be made in your cache folder (XDG_CACHE_HOME, or ~/.cache), or others may change it.");
}

qint64 startingSetup()
{
    bool read = false;
    const qint64 pid = qEnvironmentVariable(core::setupProcessVariable).toLongLong(&read);
    return read && pid > 0 ? pid : 0;
}

bool runsRaised() { return ::geteuid() != ::getuid() || ::getegid() != ::getgid(); }

bool startAnew()
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (self.isEmpty())
        return false;
    // The environment this copy was started with, less the setup program's word of which it is.
    QByteArrayList environment;
    const QByteArray told = QByteArray(core::setupProcessVariable) + '=';
    for (const QByteArray& one : platform::startingEnvironment())
        if (!one.startsWith(told))
            environment.append(one);
    environment.append(QByteArray(core::afterSetupVariable) + "=1");
    return platform::startDetached(self, {}, environment, QFileInfo(self).absolutePath()) > 0;
}

} // namespace zorv::ui
