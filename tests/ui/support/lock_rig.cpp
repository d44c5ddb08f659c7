#include "support/lock_rig.h"

#include "core/secrets/lock_record.h"

#include <QCryptographicHash>
#include <QtTest>

namespace lockrig {

const QString goodPassword = QStringLiteral("correct horse battery");

zorv::base::Result<QByteArray> quickKey(QByteArrayView password, QByteArrayView salt, std::stop_token)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(password);
    return hash.result();
}

QJsonObject soundRecord(const QString& password)
{
    const QByteArray salt(16, 's');
    return {{"v", 1},
            {"salt", QString::fromLatin1(salt.toBase64())},
            {"verifier", QString::fromLatin1(quickKey(password.toUtf8(), salt, {}).value().toBase64())},
            {"automatic", true},
            {"locked", false},
            {"screen", false},
            {"failures", 0},
            {"next", 0}};
}

OpenLock::OpenLock()
{
    store.entries.insert(QStringLiteral("app password"), zorv::core::lockrecord::frame(soundRecord()));
    store.entries.insert(QStringLiteral("app password established"), "1");
    lock = std::make_unique<zorv::ui::AppLock>(&quickKey, [this] { return wall; }, nullptr, store, QString(),
                                               [this] { return steady; });
}

void OpenLock::restrict()
{
    lock->lock();
}

void OpenLock::open()
{
    lock->ask(QStringLiteral("unlock"));
    const int wait = lock->retryAfter();
    wall += wait;
    steady += wait;
    lock->submit(goodPassword, QString(), QString());
    QTRY_VERIFY(!lock->busy());
}

} // namespace lockrig
