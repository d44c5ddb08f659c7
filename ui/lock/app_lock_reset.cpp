// The reset of saved secrets when the app password is forgotten or its record lost. The store
// is emptied in an order that an interruption at any point leaves as a reset still under way:
// the marker and a reset record first, every other secret next, the reset record last.
#include "ui/lock/app_lock.h"

#include "base/error.h"
#include "core/secrets/secret_store.h"
#include "core/store/profile.h"
#include "core/secrets/lock_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zorv::ui {

namespace {

const QString recordName = QStringLiteral("app password");

QString versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return core::isVersionText(version) ? version : QStringLiteral("unversioned");
}

} // namespace

void AppLock::forgot()
{
    if (unavailable)
        return;
    stopJob();
    mode_ = QStringLiteral("reset");
    problem_.clear();
    prepareKeptAside();
    Q_EMIT changed();
}

void AppLock::prepareKeptAside()
{
    const QString settingsPath = settingsPathOf();
    keptAsidePath = settingsPath.isEmpty()
        ? QString()
        : core::backupName(settingsPath, core::CopyKind::Reset, versionText());
    keptAsideFailedOnce = false;
}

QString AppLock::keptAside() const
{
    const QString settingsPath = settingsPathOf();
    if (settingsPath.isEmpty() || !QFileInfo(settingsPath).isFile() || keptAsidePath.isEmpty())
        return {};
    return tr("Before anything is erased, Zorv keeps a copy of its settings, with no password in it, as %1 in %2.")
        .arg(QFileInfo(keptAsidePath).fileName(), QDir::toNativeSeparators(QFileInfo(settingsPath).absolutePath()));
}

void AppLock::resetSecrets(bool understood)
{
    if (!understood || mode_ != QLatin1String("reset") || busy_ || unavailable)
        return;
    const QString settingsPath = settingsPathOf();
    if (!settingsPath.isEmpty()) {
        const auto copied = core::keepCopy(settingsPath, core::CopyKind::Reset, versionText(), keptAsidePath);
        if (!copied.ok() && !keptAsideFailedOnce) {
            keptAsideFailedOnce = true;
            problem_ = tr("The settings could not be kept aside before the reset (%1). Nothing was erased. Choose "
                          "Erase saved secrets again to erase them all the same; the settings themselves stay.")
                           .arg(copied.error().messageText());
            Q_EMIT changed();
            return;
        }
    }
    stopJob();
    resetNeeded = true;
    lockOn = true;
    Q_EMIT changed();
    Q_EMIT resetStarting();

    const bool marked = writeMarker(false);
    QByteArray resetRecord = core::lockrecord::frame(QJsonObject{{QStringLiteral("v"), 1}, {QStringLiteral("reset"), true}});
    const bool recordKept = store.keep(recordName, resetRecord).ok();
    const auto listed = store.names();

    bool emptied = false;
    if (recordKept && listed.ok()) {
        bool allErased = true;
        for (const QString& name : listed.value()) {
            if (name.compare(recordName, Qt::CaseInsensitive) != 0)
                allErased = store.erase(name).ok() && allErased;
        }
        const auto left = store.names();
        if (allErased && left.ok() && left.value().size() == 1
            && left.value().constFirst().compare(recordName, Qt::CaseInsensitive) == 0
            && store.erase(left.value().constFirst()).ok()) {
            const auto after = store.names();
            emptied = after.ok() && after.value().isEmpty();
        }
    }
    if (emptied && (markerPath.isEmpty() || writeMarker(true))) {
        Q_EMIT resetFinished();
        return;
    }
    mode_ = QStringLiteral("recovery");
    if (emptied)
        problem_ = tr("Saved secrets were erased, but the completed reset could not be saved. Zorv stays locked. Try "
                      "the reset again.");
    else if (marked || recordKept)
        problem_ = tr("Some saved secrets could not be erased. Zorv stays locked. Try the reset again.");
    else
        problem_ = tr("The reset could not be saved. This session is locked; keep Zorv open and try again.");
    Q_EMIT changed();
}

} // namespace zorv::ui
