#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

namespace zorv::core {
class SecretStore;
}

namespace zorv::ui {

// The app password of this PC, which every window obeys. While it restricts, the views refuse
// what would use saved secrets or change saved data. The password is a gate, not a key: the
// saved secrets stay in the secret store, beside the lock's own record ("app password": a
// salted scrypt verifier, the wrong-password pacing and the lock's switches) and the marker
// file (the settings file's ".locked" sibling) that keeps a lock in force even when the
// record could not be saved. A password check runs on a worker thread of its own, one at a
// time; everything else on the GUI thread.
class AppLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool restricted READ restricted NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool wallScreen READ wallScreen NOTIFY changed)
    Q_PROPERTY(bool automatic READ automatic NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString keptAside READ keptAside NOTIFY changed)
    Q_PROPERTY(int retryAfter READ retryAfter NOTIFY changed)

public:
    // The key of a password over a salt; the stop token ends it early.
    using Derive = std::function<base::Result<QByteArray>(QByteArrayView password, QByteArrayView salt,
                                                          std::stop_token stop)>;
    // Whole seconds: since the epoch (wall) or of a monotonic clock (steady).
    using Seconds = std::function<qint64()>;

    AppLock(core::SecretStore& store, const QString& markerPath, QObject* parent = nullptr);
    AppLock(Derive derive, Seconds wallClock, QObject* parent, core::SecretStore& store,
            const QString& markerPath, Seconds steadyClock);
    ~AppLock() override;

    bool restricted() const;
    // Waiting for its set-up, in recovery or unavailable: nothing starts until that ends.
    bool holdsStart() const { return setupNeeded || resetNeeded || unavailable; }
    bool locked() const;
    bool wallScreen() const { return wallScreen_; }
    bool automatic() const { return automatic_; }
    bool busy() const { return busy_; }
    QString mode() const { return mode_; }
    QString problem() const { return problem_; }
    QString reason() const { return reason_; }
    QString keptAside() const;
    int retryAfter();

    Q_INVOKABLE void ask(const QString& purpose);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void lock();
    // The texts come from the box's fields: once the check has its own copies and the fields
    // are told to clear, their buffers are zeroed in place (see base::wipeHandedOver).
    Q_INVOKABLE void submit(const QString& current, const QString& replacement, const QString& confirmation,
                            bool automatic);
    Q_INVOKABLE void submit(const QString& current, const QString& replacement, const QString& confirmation);
    Q_INVOKABLE void disableAutomatic();
    Q_INVOKABLE void forgot();
    Q_INVOKABLE void resetSecrets(bool understood);
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void quit();

    // Wall-screen mode: only the app password ends it.
    void enterWallScreen();
    // Asks the user for the app password before an export of saved secrets; `approved` runs
    // after a good check while the owner still exists. False (and `approved` dropped) while
    // the lock restricts, a check runs, another box is open, or without an owner.
    bool approveExport(QObject* owner, std::function<void()> approved);
    // Drops the waiting approval of that owner.
    void forgetAsker(QObject* owner);
    // The server session's sign-out of this PC's wall screen; answers whether it worked.
    std::function<bool()> signOutWallScreen;

    // The default key: scrypt at N = 2^17, r = 8, p = 1 into 32 bytes.
    static base::Result<QByteArray> deriveAppLockKey(QByteArrayView password, QByteArrayView salt,
                                                     std::stop_token stop);

Q_SIGNALS:
    void changed();
    void clearFields();
    void endWallScreen();
    void resetStarting();
    void resetFinished();
    void approvalCancelled(QObject* owner);
    void quitAsked();

private:
    struct Outcome {
        quint64 number = 0;
        QString purpose;
        bool matched = false;
        bool ok = false;
        QByteArray salt;
        QByteArray verifier;
        bool automatic = false;
    };

    void readState();
    bool profileUsed() const;
    bool saveState();
    bool writeMarker(bool setup);
    bool removeMarker();
    void becomeUnavailable();
    void stopJob();
    QString settingsPathOf() const;
    void prepareKeptAside();
    void finishCheck(Outcome outcome);
    bool onlyLockEntriesKept(const QStringList& names) const;

    core::SecretStore& store;
    QString markerPath;
    Derive derive;
    Seconds wallClock;
    QJsonObject record;
    QString mode_;
    QString problem_;
    QString reason_;
    QString keptAsidePath;
    bool keptAsideFailedOnce = false;
    bool setupNeeded = false;
    bool hasRecord = false;
    bool established = false;
    bool resetNeeded = false;
    bool unavailable = false;
    bool lockOn = true;
    bool wallScreen_ = false;
    bool automatic_ = true;
    bool busy_ = false;
    int failures = 0;
    qint64 nextTry = 0;
    qint64 nextTrySteady = 0;
    bool nextTrySteadyKnown = false;
    qint64 lastTry = 0;
    qint64 lastTrySteady = 0;
    bool lastTrySteadyKnown = false;
    Seconds steadyClock;
    quint64 jobNumber = 0;
    QPointer<QObject> approvalOwner;
    QMetaObject::Connection approvalOwnerGone;
    std::function<void()> approved;
    QTimer tick;
    std::jthread worker;
};

} // namespace zorv::ui
