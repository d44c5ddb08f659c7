#include "memory_secrets.h"

#include <QStringList>

using zorv::base::Error;
using zorv::base::Result;

Result<void> MemorySecrets::keep(const QString& name, const QByteArray& bytes)
{
    ++keeps;
    if (keepFailsAt > 0 && keeps >= keepFailsAt)
        return Error("secrets", "The secret could not be kept.");
    if (bytes.isEmpty() || bytes.size() > 2560)
        return Error("secrets", "A secret is 1 to 2560 bytes.");
    entries.insert(name, bytes);
    return {};
}

QByteArray MemorySecrets::find(const QString& name)
{
    return readFails ? QByteArray() : entries.value(name);
}

Result<std::optional<QByteArray>> MemorySecrets::read(const QString& name)
{
    if (readFails)
        return Error("secrets", "The saved secrets could not be read.");
    if (!entries.contains(name))
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(entries.value(name));
}

void MemorySecrets::forget(const QString& name)
{
    entries.remove(name);
}

Result<QStringList> MemorySecrets::names()
{
    return QStringList(entries.keys());
}

Result<void> MemorySecrets::erase(const QString& name)
{
    entries.remove(name);
    return {};
}
