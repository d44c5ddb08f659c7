// The keyring's part held in memory, for benchmarks that measure a wall and not the system's
// keyring.
#pragma once

#include "core/secrets/secret_store.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zorv::bench {

class HeldSecrets : public core::SecretStore {
public:
    QMap<QString, QByteArray> entries;
    base::Result<void> keep(const QString& name, const QByteArray& bytes) override
    {
        entries.insert(name, bytes);
        return {};
    }
    QByteArray find(const QString& name) override { return entries.value(name); }
    base::Result<std::optional<QByteArray>> read(const QString& name) override
    {
        return entries.contains(name) ? std::optional<QByteArray>(entries.value(name)) : std::nullopt;
    }
    void forget(const QString& name) override { entries.remove(name); }
    base::Result<QStringList> names() override { return QStringList(entries.keys()); }
    base::Result<void> erase(const QString& name) override
    {
        entries.remove(name);
        return {};
    }
};

} // namespace zorv::bench
