#pragma once

#include "core/secrets/secret_store.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// A secret store for the app lock's tests: held in memory, or passing every call on to another
// store (the real one), with failures on cue and a look at every call before it is made.
class KeptSecrets : public zorv::core::SecretStore {
public:
    KeptSecrets() = default;
    explicit KeptSecrets(zorv::core::SecretStore& inner) : inner(&inner) {}

    QMap<QString, QByteArray> entries; // the held entries, when no store is passed on to
    bool namesFail = false;
    bool readFails = false;
    bool keepFails = false;
    QSet<QString> eraseRefused;
    // Told "keep", "read", "names" or "erase" with the name (empty for names) before each call.
    std::function<void(const char* call, const QString& name)> before;
    int calls = 0;

    zorv::base::Result<void> keep(const QString& name, const QByteArray& bytes) override;
    QByteArray find(const QString& name) override;
    zorv::base::Result<std::optional<QByteArray>> read(const QString& name) override;
    void forget(const QString& name) override;
    zorv::base::Result<QStringList> names() override;
    zorv::base::Result<void> erase(const QString& name) override;

private:
    zorv::core::SecretStore* inner = nullptr;
};
