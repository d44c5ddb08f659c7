#include "support/kept_secrets.h"

using zorv::base::Error;
using zorv::base::Result;

Result<void> KeptSecrets::keep(const QString& name, const QByteArray& bytes)
{
    ++calls;
    if (before)
        before("keep", name);
    if (keepFails)
        return Error("secrets", "The system did not keep it (test).");
    if (inner)
        return inner->keep(name, bytes);
    if (bytes.isEmpty() || bytes.size() > 2560)
        return Error("secrets", "What was to be kept is not of a size the system keeps.");
    entries.insert(name, bytes);
    return {};
}

QByteArray KeptSecrets::find(const QString& name)
{
    auto found = read(name);
    return found.ok() && found.value() ? *found.value() : QByteArray();
}

Result<std::optional<QByteArray>> KeptSecrets::read(const QString& name)
{
    ++calls;
    if (before)
        before("read", name);
    if (readFails)
        return Error("secrets", "The system did not hand over a saved secret (test).");
    if (inner)
        return inner->read(name);
    if (!entries.contains(name))
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(entries.value(name));
}

void KeptSecrets::forget(const QString& name)
{
    (void)erase(name);
}

Result<QStringList> KeptSecrets::names()
{
    ++calls;
    if (before)
        before("names", QString());
    if (namesFail)
        return Error("secrets", "The system could not inspect the saved secrets.");
    if (inner)
        return inner->names();
    return QStringList(entries.keys());
}

Result<void> KeptSecrets::erase(const QString& name)
{
    ++calls;
    if (before)
        before("erase", name);
    if (eraseRefused.contains(name))
        return Error("secrets", "The system could not erase a saved secret.");
    if (inner)
        return inner->erase(name);
    entries.remove(name);
    return {};
}
