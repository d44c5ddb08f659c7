// The password check: counting the try first, the key derivation on a worker thread of its
// own, and applying its result on the GUI thread for the box's purpose.
#include "ui/lock/app_lock.h"

#include "base/utf16_walk.h"
#include "base/wipe.h"
#include "base/wiped_bytes.h"
#include "core/secrets/random_bytes.h"
#include "core/secrets/scrypt.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/lock_record.h"

#include <QMetaObject>

#include <span>

namespace zorv::ui {

namespace {

constexpr qint64 forgetAfter = 86400;

// The number of code points, or -1 when the text holds a surrogate without its partner.
qsizetype pointsOf(const QString& text)
{
    qsizetype points = 0;
    bool whole = true;
    base::utf16::walk(text, [&](char32_t) { ++points; }, [&](char16_t) { whole = false; });
    return whole ? points : -1;
}

} // namespace

base::Result<QByteArray> AppLock::deriveAppLockKey(QByteArrayView password, QByteArrayView salt, std::stop_token stop)
{
    base::WipedBytes key(32);
    const auto done = core::scrypt::derive(password, salt, core::scrypt::Cost{}, std::span(key.data(), 32),
                                           std::move(stop), core::scrypt::systemMemory());
    if (!done.ok())
        return done.error();
    return QByteArray(key.data(), 32);
}

void AppLock::submit(const QString& current, const QString& replacement, const QString& confirmation)
{
    submit(current, replacement, confirmation, true);
}

void AppLock::submit(const QString& current, const QString& replacement, const QString& confirmation,
                     bool automatic)
{
    const QString purpose = mode_;
    const bool isSetup = purpose == QLatin1String("setup");
    const bool isPassword = purpose == QLatin1String("password");
    if (busy_ || resetNeeded || unavailable || retryAfter() > 0 || purpose.isEmpty()
        || purpose == QLatin1String("reset") || isSetup != setupNeeded)
        return;
    if (isSetup || isPassword) {
        const qsizetype points = pointsOf(replacement);
        if (points < 10 || points > 256 || replacement != confirmation) {
            problem_ = tr("Use 10 to 256 characters and enter the same new password twice.");
            Q_EMIT changed();
            return;
        }
    }
    if (!isSetup) {
        if (pointsOf(current) < 0 || current.size() > 512) {
            problem_ = tr("The password is not valid.");
            Q_EMIT changed();
            return;
        }
        // An empty field is no try: nothing is counted or checked.
        if (current.isEmpty()) {
            problem_ = tr("Enter the app password.");
            Q_EMIT changed();
            return;
        }
        // The try counts, and is saved, before the check is made.
        const qint64 wallNow = wallClock();
        const qint64 steadyNow = steadyClock();
        if (failures > 0 && lastTry > 0 && wallNow - lastTry >= forgetAfter
            && !(lastTrySteadyKnown && steadyNow - lastTrySteady < forgetAfter))
            failures = 0;
        failures = qMin(failures + 1, 30);
        const qint64 wait = core::lockrecord::waitFor(failures);
        nextTry = wallNow + wait;
        nextTrySteady = steadyNow + wait;
        nextTrySteadyKnown = true;
        lastTry = wallNow;
        lastTrySteady = steadyNow;
        lastTrySteadyKnown = true;
        if (!saveState())
            return;
    }

    const QByteArray salt = core::lockrecord::saltOf(record);
    const QByteArray verifier = core::lockrecord::verifierOf(record);
    auto currentBytes = base::WipedBytes::utf8Of(current);
    auto replacementBytes = base::WipedBytes::utf8Of(replacement);
    if (!currentBytes || !replacementBytes)
        return;

    busy_ = true;
    ++jobNumber;
    problem_.clear();
    Q_EMIT clearFields();
    // The box's fields have let go of the texts handed over in their buffers, which they and
    // the script engine would free unzeroed: the check goes on with its own copies.
    for (const QString* text : {&current, &replacement, &confirmation})
        base::wipeHandedOver(*text);
    Q_EMIT changed();

    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    worker = std::jthread([this, derive = derive, number = jobNumber, purpose, isSetup, isPassword, automatic, salt,
                           verifier, current = std::move(*currentBytes),
                           replacement = std::move(*replacementBytes)](std::stop_token stop) mutable {
        Outcome outcome;
        outcome.number = number;
        outcome.purpose = purpose;
        outcome.automatic = automatic;
        outcome.salt = salt;
        outcome.verifier = verifier;
        outcome.matched = isSetup;
        outcome.ok = true;
        if (!isSetup) {
            auto key = derive(current.view(), salt, stop);
            outcome.ok = key.ok();
            if (key.ok()) {
                outcome.matched = core::lockrecord::sameKey(key.value(), verifier);
                base::wipe(key.value());
            }
        }
        if (outcome.matched && (isSetup || isPassword) && !stop.stop_requested()) {
            QByteArray newSalt(16, 0);
            outcome.ok = core::randomBytes(newSalt.data(), 16).ok();
            if (outcome.ok) {
                auto key = derive(replacement.view(), newSalt, stop);
                outcome.ok = key.ok();
                if (key.ok()) {
                    outcome.salt = newSalt;
                    outcome.verifier = key.value();
                    base::wipe(key.value());
                }
            }
        }
        current = base::WipedBytes();
        replacement = base::WipedBytes();
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)]() mutable { finishCheck(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

void AppLock::finishCheck(Outcome outcome)
{
    if (outcome.number != jobNumber)
        return;
    busy_ = false;
    if (!outcome.ok) {
        problem_ = tr("The password could not be checked. Try again after the delay.");
        Q_EMIT changed();
        return;
    }
    if (!outcome.matched) {
        problem_ = tr("The password is incorrect. Wait before trying again.");
        Q_EMIT changed();
        return;
    }
    const QString& purpose = outcome.purpose;
    if (purpose == QLatin1String("setup")) {
        const auto names = store.names();
        if (!names.ok()) {
            problem_ = tr("The system did not answer when Zorv checked what it keeps. Nothing was saved. Try again.");
            Q_EMIT changed();
            return;
        }
        const bool onlyPacing = std::all_of(names.value().cbegin(), names.value().cend(), [](const QString& name) {
            return name.compare(QLatin1String("sign-in-pacing"), Qt::CaseInsensitive) == 0;
        });
        if (!onlyPacing && !onlyLockEntriesKept(names.value())) {
            setupNeeded = false;
            resetNeeded = true;
            lockOn = true;
            mode_ = QStringLiteral("recovery");
            problem_ = tr("Saved secrets appeared during setup. Reset saved secrets to continue.");
            Q_EMIT changed();
            return;
        }
    }
    failures = 0;
    nextTry = 0;
    nextTrySteadyKnown = false;
    record.insert(QStringLiteral("salt"), QString::fromLatin1(outcome.salt.toBase64()));
    record.insert(QStringLiteral("verifier"), QString::fromLatin1(outcome.verifier.toBase64()));
    base::wipe(outcome.verifier);

    if (purpose == QLatin1String("setup") || purpose == QLatin1String("unlock"))
        lockOn = false;
    if (purpose == QLatin1String("setup"))
        automatic_ = outcome.automatic;
    if (purpose == QLatin1String("automatic"))
        automatic_ = true;
    if (purpose == QLatin1String("endScreen")) {
        if (signOutWallScreen && signOutWallScreen()) {
            lockOn = false;
            wallScreen_ = false;
        } else {
            problem_ = tr("The wall screen could not be signed out. Try again.");
            Q_EMIT changed();
            return;
        }
    }
    if (!saveState())
        return;
    if (!lockOn && !removeMarker()) {
        lockOn = true;
        problem_ = tr("The saved lock marker could not be cleared. Zorv stays locked.");
        Q_EMIT changed();
        return;
    }
    setupNeeded = false;
    QPointer<QObject> owner = approvalOwner;
    std::function<void()> toRun = std::move(approved);
    approved = nullptr;
    approvalOwner.clear();
    disconnect(approvalOwnerGone);
    mode_.clear();
    problem_.clear();
    Q_EMIT clearFields();
    if (purpose == QLatin1String("endScreen"))
        Q_EMIT endWallScreen();
    Q_EMIT changed();
    if (outcome.number == jobNumber && purpose == QLatin1String("export") && owner && toRun && !restricted())
        toRun();
}

int AppLock::retryAfter()
{
    const qint64 wallNow = wallClock();
    nextTry = qMin(nextTry, wallNow + core::lockrecord::waitFor(failures));
    const qint64 wallPart = qBound(qint64(0), nextTry - wallNow, qint64(300));
    const qint64 steadyPart = nextTrySteadyKnown ? qBound(qint64(0), nextTrySteady - steadyClock(), qint64(300)) : 0;
    return int(qMax(wallPart, steadyPart));
}

void AppLock::disableAutomatic()
{
    if (lockOn || wallScreen_ || resetNeeded || setupNeeded || unavailable || busy_)
        return;
    automatic_ = false;
    saveState();
    Q_EMIT changed();
}

} // namespace zorv::ui
