#include "core/secrets/secret_store.h"

#include "platform/secret_service.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zorv::core {

SecretStore::~SecretStore() = default;

base::Result<QHash<QString, QByteArray>> SecretStore::findAll(const QString& namePrefix)
{
    base::Result<QStringList> kept = names();
    if (!kept)
        return kept.error();
    QHash<QString, QByteArray> found;
    for (const QString& name : kept.value()) {
        if (name.startsWith(namePrefix))
            found.insert(name, find(name));
    }
    return found;
}

namespace {

using base::Error;
using base::Result;
using platform::SecretCall;

// The most the system keeps under one name, and the most this program reads back.
constexpr qint64 largestSecret = 2560;

Error secretsError(const QString& message)
{
    return Error(QStringLiteral("secrets"), message);
}

// A store over the system's secret keeper (the Secret Service here), its entries told apart
// from every other program's by the prefix.
class WindowsSecrets final : public SecretStore {
public:
    explicit WindowsSecrets(const QString& prefix) : prefix(prefix + QStringLiteral(": ")) {}

    Result<void> keep(const QString& name, const QByteArray& bytes) override
    {
        if (bytes.isEmpty() || bytes.size() > largestSecret)
            return secretsError(QStringLiteral("What was to be kept is not of a size the system keeps."));
        const SecretCall call = platform::writeSecret(targetOf(name), bytes);
        if (call.outcome != SecretCall::Outcome::Done)
            return secretsError(QStringLiteral("The system did not keep it (") + call.reason + QStringLiteral(")."));
        return {};
    }

    QByteArray find(const QString& name) override
    {
        QByteArray bytes;
        platform::readSecret(targetOf(name), largestSecret, bytes);
        return bytes;
    }

    Result<std::optional<QByteArray>> read(const QString& name) override
    {
        QByteArray bytes;
        const SecretCall call = platform::readSecret(targetOf(name), largestSecret, bytes);
        switch (call.outcome) {
        case SecretCall::Outcome::Done:
            return std::optional<QByteArray>(std::move(bytes));
        case SecretCall::Outcome::NotFound:
            return std::optional<QByteArray>();
        case SecretCall::Outcome::Failed:
            break;
        }
        return secretsError(
            QStringLiteral("The system did not hand over a saved secret (") + call.reason + QStringLiteral(")."));
    }

    void forget(const QString& name) override { platform::deleteSecret(targetOf(name)); }

    Result<QStringList> names() override
    {
        QStringList targets;
        const SecretCall call = platform::listSecrets(prefix, targets);
        if (call.outcome == SecretCall::Outcome::Failed) {
            warn(call.reason);
            return secretsError(QStringLiteral("The system could not inspect the saved secrets."));
        }
        for (QString& target : targets)
            target.remove(0, prefix.size());
        return targets;
    }

    Result<QHash<QString, QByteArray>> findAll(const QString& namePrefix) override
    {
        QList<std::pair<QString, QByteArray>> targets;
        const SecretCall call = platform::readSecrets(prefix + namePrefix, largestSecret, targets);
        if (call.outcome == SecretCall::Outcome::Failed)
            return secretsError(
                QStringLiteral("The system did not hand over the saved secrets (") + call.reason + QStringLiteral(")."));
        QHash<QString, QByteArray> found;
        for (auto& [target, bytes] : targets)
            found.insert(target.mid(prefix.size()), std::move(bytes));
        return found;
    }

    Result<void> erase(const QString& name) override
    {
        const SecretCall call = platform::deleteSecret(targetOf(name));
        if (call.outcome == SecretCall::Outcome::Failed) {
            warn(call.reason);
            return secretsError(QStringLiteral("The system could not erase a saved secret."));
        }
        return {};
    }

private:
    QString targetOf(const QString& name) const { return prefix + name; }

    // The user's sentence for these two failures carries no reason; the log keeps it.
    static void warn(const QString& reason) { qWarning("Zorv: the saved secrets: %s", qUtf8Printable(reason)); }

    // The prefix with ": " after it, the beginning of every target of this store.
    const QString prefix;
};

} // namespace

std::unique_ptr<SecretStore> windowsSecrets(const QString& prefix)
{
    return std::make_unique<WindowsSecrets>(prefix);
}

} // namespace zorv::core
