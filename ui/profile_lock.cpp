#include "ui/profile_lock.h"

#include "core/store/own_folders.h"
#include "platform/file_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zorv::ui {

ProfileLock::ProfileLock(const QString& path)
{
    const QFileInfo info(path);
    folder = QDir::toNativeSeparators(info.absolutePath());
    if (!core::makeOwnFolders(info.absolutePath())) {
        error = QStringLiteral("the folder could not be made");
        return;
    }
    auto lock = std::make_unique<platform::FileLock>(path);
    switch (lock->outcome()) {
    case platform::FileLock::Outcome::Held:
        file = std::move(lock);
        break;
    case platform::FileLock::Outcome::HeldElsewhere:
        elsewhere = true;
        error = lock->reason();
        break;
    case platform::FileLock::Outcome::Failed:
        error = lock->reason();
        break;
    }
}

ProfileLock::~ProfileLock() = default;

bool ProfileLock::held() const { return file != nullptr; }

QString ProfileLock::problem() const
{
    if (held())
        return {};
    if (elsewhere)
        return QCoreApplication::translate(
            "ProfileLock",
            "Zorv is already running for this account, in another session (this account is signed "
            "in twice, at this PC and by Remote Devozid, for one). Quit it there, or go back to that "
            "session.");
    return QCoreApplication::translate(
               "ProfileLock",
               "Zorv cannot start: the system did not let it see whether another copy of Zorv writes "
               "its settings (%1). It could not see whether one runs for this account in another "
               "session. Check the folder %2, then start Zorv again.")
        .arg(error, folder);
}

} // namespace zorv::ui
