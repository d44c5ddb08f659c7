#include "app/setup_checks.h"

#include "core/updates/setup_marks.h"
#include "platform/detached_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

extern char** environ;

namespace zorv::ui {

SetupWait waitForSetup(const QString& runtime, bool afterUpdate, int limitMs, const std::function<bool()>& startAnew,
                       const std::function<bool()>& runsRaised)
{
    if (!afterUpdate)
        return core::setupRunning(runtime) ? SetupWait::running : SetupWait::none;
    if (!runsRaised || runsRaised())
        return SetupWait::refused;
    // The setup program started this copy detached: it is no parent to wait for, so its lock is
    // asked until it lets go.
    const QDeadlineTimer limit(limitMs);
    while (core::setupRunning(runtime)) {
        if (limit.hasExpired())
            return SetupWait::tooLong;
        QThread::msleep(200);
    }
    return startAnew && startAnew() ? SetupWait::startedAnew : SetupWait::refused;
}

bool runsRaised() { return ::geteuid() != ::getuid() || ::getegid() != ::getgid(); }

bool startAnew()
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (self.isEmpty())
        return false;
    QStringList environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.append(QFile::decodeName(*entry));
    return platform::startDetached(self, {}, environment, QFileInfo(self).absolutePath()) > 0;
}

} // namespace zorv::ui
