#pragma once

#include "core/secrets/secret_store.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// A secret store held in memory, for tests that need its failures on cue.
class MemorySecrets : public zorv::core::SecretStore {
public:
    QMap<QString, QByteArray> entries;
    bool readFails = false;
    // keep fails from the n-th call on (1 = the next call); 0 = never.
    int keepFailsAt = 0;
    int keeps = 0;

    zorv::base::Result<void> keep(const QString& name, const QByteArray& bytes) override;
    QByteArray find(const QString& name) override;
    zorv::base::Result<std::optional<QByteArray>> read(const QString& name) override;
    void forget(const QString& name) override;
    zorv::base::Result<QStringList> names() override;
    zorv::base::Result<void> erase(const QString& name) override;
};
