#pragma once

#include "base/result.h"
#include "support/kept_secrets.h"
#include "ui/lock/app_lock.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <stop_token>

// What the tests of the app lock and of the views that follow it share: a quick key in place
// of scrypt (SHA-256 of the salt and the password), a sound record of a password, and a lock
// over a store held in memory with clocks of the test's own.
namespace lockrig {

extern const QString goodPassword;

zorv::base::Result<QByteArray> quickKey(QByteArrayView password, QByteArrayView salt, std::stop_token stop);
// A sound record of that password: unlocked, automatic sign-in on, no tries counted.
QJsonObject soundRecord(const QString& password = goodPassword);

// A lock that starts open, over its own store and no marker file.
struct OpenLock {
    KeptSecrets store;
    qint64 wall = 1'800'000'000;
    qint64 steady = 1000;
    std::unique_ptr<zorv::ui::AppLock> lock;

    OpenLock();
    // Locks, or unlocks with the good password (waiting out any pacing first).
    void restrict();
    void open();
};

} // namespace lockrig
