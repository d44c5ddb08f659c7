#include "ui/lock/app_lock.h"

#include "base/wipe.h"
#include "core/secrets/secret_store.h"
#include "core/store/own_folders.h"
#include "core/store/profile.h"
#include "core/store/save_file.h"
#include "core/store/settings.h"
#include "core/secrets/lock_record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace zorv::ui {

namespace {

const QString recordName = QStringLiteral("app password");
const QString establishedName = QStringLiteral("app password established");
const QString pacingName = QStringLiteral("sign-in-pacing");

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool holds(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

qint64 wallSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 steadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

AppLock::AppLock(core::SecretStore& store, const QString& markerPath, QObject* parent)
    : AppLock(&AppLock::deriveAppLockKey, &wallSeconds, parent, store, markerPath, &steadySeconds)
{
}

AppLock::AppLock(Derive derive, Seconds wallClock, QObject* parent, core::SecretStore& store,
                 const QString& markerPath, Seconds steadyClock)
    : QObject(parent),
      store(store),
      markerPath(markerPath),
      derive(std::move(derive)),
      wallClock(std::move(wallClock)),
      steadyClock(std::move(steadyClock))
{
    readState();
    tick.setInterval(1000);
    connect(&tick, &QTimer::timeout, this, [this] {
        if (retryAfter() > 0 || nextTry != 0)
            Q_EMIT changed();
    });
    tick.start();
}

AppLock::~AppLock()
{
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
}

bool AppLock::restricted() const
{
    return lockOn || wallScreen_ || resetNeeded || setupNeeded || unavailable;
}

bool AppLock::locked() const
{
    return lockOn || resetNeeded || setupNeeded || unavailable;
}

void AppLock::ask(const QString& purpose)
{
    if (busy_)
        return;
    if (unavailable) {
        becomeUnavailable();
        Q_EMIT changed();
        return;
    }
    if (setupNeeded || resetNeeded) {
        mode_ = setupNeeded ? QStringLiteral("setup") : QStringLiteral("recovery");
        Q_EMIT changed();
        return;
    }
    const bool taken = (purpose == QLatin1String("unlock") && lockOn)
        || (purpose == QLatin1String("endScreen") && wallScreen_)
        || (!restricted() && (purpose == QLatin1String("password") || purpose == QLatin1String("automatic")));
    if (!taken)
        return;
    stopJob();
    mode_ = purpose;
    problem_.clear();
    Q_EMIT changed();
}

void AppLock::cancel()
{
    stopJob();
    mode_.clear();
    problem_.clear();
    Q_EMIT changed();
}

void AppLock::lock()
{
    stopJob();
    if (unavailable) {
        becomeUnavailable();
    } else {
        lockOn = true;
        mode_ = setupNeeded ? QStringLiteral("setup") : resetNeeded ? QStringLiteral("recovery") : QStringLiteral("unlock");
        problem_.clear();
        if (!setupNeeded && !resetNeeded) {
            writeMarker(false);
            saveState();
        }
    }
    Q_EMIT changed();
}

void AppLock::tryAgain()
{
    if (!unavailable || busy_)
        return;
    stopJob();
    unavailable = setupNeeded = hasRecord = established = resetNeeded = false;
    lockOn = true;
    wallScreen_ = false;
    automatic_ = true;
    failures = 0;
    nextTry = lastTry = 0;
    nextTrySteadyKnown = lastTrySteadyKnown = false;
    record = {};
    mode_.clear();
    problem_.clear();
    reason_.clear();
    readState();
    Q_EMIT changed();
}

void AppLock::quit()
{
    Q_EMIT quitAsked();
}

void AppLock::becomeUnavailable()
{
    unavailable = true;
    lockOn = true;
    mode_ = QStringLiteral("unavailable");
    problem_ = tr("The system did not hand over what Zorv keeps on this PC. Nothing was changed. Try again, or "
                  "quit and open Zorv later. If this keeps happening, the system's secret store is not available "
                  "to this account; Zorv erases nothing while it is not.");
}

void AppLock::stopJob()
{
    disconnect(approvalOwnerGone);
    ++jobNumber;
    if (worker.joinable())
        worker.request_stop();
    busy_ = false;
    approved = nullptr;
    QPointer<QObject> owner = approvalOwner;
    approvalOwner.clear();
    if (owner)
        Q_EMIT approvalCancelled(owner.data());
    Q_EMIT clearFields();
}

QString AppLock::settingsPathOf() const
{
    if (!markerPath.endsWith(QLatin1String(".locked"), Qt::CaseInsensitive))
        return {};
    return markerPath.chopped(7);
}

// Whether this profile was ever used: an incident history, or a settings file (or a kept or
// set-aside copy of one) that names a server, a KVM or a saved action.
bool AppLock::profileUsed() const
{
    const QString settingsPath = settingsPathOf();
    if (settingsPath.isEmpty())
        return false;
    const QFileInfo settings(settingsPath);
    const QString incidentsName = QFileInfo(core::incidentsPathOf(settingsPath)).fileName();
    const QStringList filters{settings.fileName(), settings.fileName() + QStringLiteral(".*"),
                              settings.completeBaseName() + QStringLiteral(".unreadable*.") + settings.suffix()};
    const QFileInfoList found = QDir(settings.absolutePath())
                                    .entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : found) {
        if (file.fileName().startsWith(incidentsName))
            return true;
        const core::Settings read(file.absoluteFilePath(), 1, 0);
        const core::Settings::Values& values = read.values();
        if (!values.server.isEmpty() || !values.servers.isEmpty() || !values.kvms.isEmpty()
            || !values.kept_kvms.isEmpty() || !values.actions.isEmpty())
            return true;
    }
    return false;
}

void AppLock::readState()
{
    const auto listed = store.names();
    if (!listed.ok()) {
        becomeUnavailable();
        return;
    }
    const QStringList& names = listed.value();
    hasRecord = holds(names, recordName);
    established = holds(names, establishedName);

    const bool markerExists = !markerPath.isEmpty() && QFileInfo(markerPath).isFile();
    QByteArray marker;
    if (markerExists) {
        QFile file(markerPath);
        if (file.open(QIODevice::ReadOnly))
            marker = file.read(32);
    }
    // A reset that erased every secret and was cut short before it could write "setup" has
    // nothing left to do: its marker over a store holding nothing counts as the completed one.
    const bool setupMarker = marker == "setup\n" || marker == "reset\n";

    const bool onlyPacing = std::all_of(names.cbegin(), names.cend(),
                                        [](const QString& name) { return sameName(name, pacingName); });
    // Whether the profile was used reads every settings file: only asked when it decides.
    if (onlyPacing && ((!markerExists && !profileUsed()) || setupMarker)) {
        setupNeeded = true;
        mode_ = QStringLiteral("setup");
        return;
    }

    QByteArray bytes;
    if (hasRecord) {
        auto read = store.read(recordName);
        if (!read.ok() || !read.value()) {
            becomeUnavailable();
            return;
        }
        bytes = std::move(*read.value());
    }
    record = core::lockrecord::unframe(bytes);
    base::wipe(bytes);

    const bool resetMark = marker == "reset\n" || record.value(QLatin1String("reset")).toBool(false);
    if (!hasRecord || resetMark || !core::lockrecord::isSound(record)) {
        resetNeeded = true;
        mode_ = QStringLiteral("recovery");
        const bool foreign = std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
            return !sameName(name, pacingName) && !sameName(name, recordName) && !sameName(name, establishedName);
        });
        if (resetMark)
            reason_ = tr("A saved-secret reset is unfinished. Finish the reset to continue.");
        else if (!hasRecord && established)
            reason_ = tr("The app password record is missing from the system's secret store, though an app password "
                         "was set on this PC. Zorv does not open without it: reset saved secrets to continue.");
        else if (!hasRecord && foreign)
            reason_ = tr("This profile was made by a test build of Zorv from before the app password existed. Its "
                         "saved secrets were kept without one, and Zorv does not take them over unprotected: reset "
                         "saved secrets to continue, then set an app password and enter the KVM passwords again.");
        else if (record.value(QLatin1String("v")).toInt(0) < 2)
            reason_ = tr("The app password record is missing or cannot be read. Reset saved secrets to continue.");
        else
            reason_ = tr("The app password was saved by a newer version of Zorv. Open that version again to keep "
                         "everything, or reset saved secrets to continue with this one.");
        problem_ = reason_;
        prepareKeptAside();
        return;
    }

    const qint64 now = wallClock();
    automatic_ = record.value(QLatin1String("automatic")).toBool();
    wallScreen_ = record.value(QLatin1String("screen")).toBool()
        || (markerExists && marker != "locked\n" && marker != "setup\n");
    lockOn = record.value(QLatin1String("locked")).toBool() || !automatic_ || !established || markerExists;
    failures = int(record.value(QLatin1String("failures")).toDouble());
    nextTry = qMin(qint64(record.value(QLatin1String("next")).toDouble()), now + core::lockrecord::waitFor(failures));
    lastTry = qMin(qint64(record.value(QLatin1String("last")).toDouble(0)), now);
    mode_ = lockOn ? QStringLiteral("unlock") : QString();
}

bool AppLock::saveState()
{
    record.insert(QStringLiteral("v"), 1);
    record.insert(QStringLiteral("automatic"), automatic_);
    record.insert(QStringLiteral("locked"), lockOn);
    record.insert(QStringLiteral("screen"), wallScreen_);
    record.insert(QStringLiteral("failures"), failures);
    record.insert(QStringLiteral("next"), double(nextTry));
    record.insert(QStringLiteral("last"), double(lastTry));
    QByteArray framed = core::lockrecord::frame(record);
    const bool kept = store.keep(recordName, framed).ok();
    base::wipe(framed);
    if (kept)
        hasRecord = true;
    bool marked = established;
    if (kept && !established)
        marked = store.keep(establishedName, QByteArray("1")).ok();
    if (kept && marked) {
        established = true;
        return true;
    }
    lockOn = true;
    const bool markerWritten = hasRecord && writeMarker(false);
    if (!hasRecord)
        problem_ = tr("The system could not save the app password. Your existing secrets are unchanged. Try again.");
    else if (markerWritten)
        problem_ = tr("The system could not save the app password settings. Zorv stays locked. Try again.");
    else
        problem_ = tr("The lock could not be saved. This session is locked; keep Zorv open and try again.");
    Q_EMIT changed();
    return false;
}

bool AppLock::writeMarker(bool setup)
{
    if (markerPath.isEmpty())
        return false;
    if (!core::makeOwnFolders(QFileInfo(markerPath).absolutePath()))
        return false;
    const QByteArray line = setup ? "setup\n" : resetNeeded ? "reset\n" : wallScreen_ ? "screen\n" : "locked\n";
    return core::saveWhole(markerPath, line).ok();
}

bool AppLock::removeMarker()
{
    if (markerPath.isEmpty() || !QFileInfo::exists(markerPath))
        return true;
    return QFile::remove(markerPath);
}

bool AppLock::onlyLockEntriesKept(const QStringList& names) const
{
    return hasRecord && std::all_of(names.cbegin(), names.cend(), [](const QString& name) {
               return sameName(name, recordName) || sameName(name, establishedName) || sameName(name, pacingName);
           });
}

} // namespace zorv::ui
