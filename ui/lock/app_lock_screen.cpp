// Wall-screen mode and the approval of exports: two uses of the lock that other code starts.
#include "ui/lock/app_lock.h"

namespace zorv::ui {

void AppLock::enterWallScreen()
{
    if (wallScreen_ || unavailable)
        return;
    stopJob();
    wallScreen_ = true;
    mode_ = setupNeeded ? QStringLiteral("setup") : resetNeeded ? QStringLiteral("recovery") : QString();
    if (!setupNeeded && !resetNeeded)
        saveState();
    Q_EMIT changed();
}

bool AppLock::approveExport(QObject* owner, std::function<void()> toRun)
{
    if (lockOn || wallScreen_ || resetNeeded || setupNeeded || unavailable || busy_ || !mode_.isEmpty() || !owner)
        return false;
    approvalOwner = owner;
    approvalOwnerGone = connect(owner, &QObject::destroyed, this, &AppLock::cancel);
    approved = std::move(toRun);
    mode_ = QStringLiteral("export");
    problem_.clear();
    Q_EMIT clearFields();
    Q_EMIT changed();
    return true;
}

void AppLock::forgetAsker(QObject* owner)
{
    if (!owner || approvalOwner.data() != owner)
        return;
    stopJob();
    mode_.clear();
    problem_.clear();
    Q_EMIT changed();
}

} // namespace zorv::ui
