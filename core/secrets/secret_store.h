#pragma once

#include "base/result.h"

#include <QtCore/qcontainerfwd.h>

#include <memory>
#include <optional>

class QByteArray;
class QString;

namespace zorv::core {

// Where the program keeps what must never reach settings.json: device passwords ("kvm:" and
// the device id), the chunks of saved texts ("action:..."), the app lock's record ("app
// password", "app password established") and the key of the sign-in pacing file
// ("sign-in-pacing"). Each user builds its own entry names; the store does not check them.
// One store serves the whole process; it keeps no state of its own, so it may be called from
// any thread, and each call blocks until the system's secret keeper answers (bounded).
class SecretStore {
public:
    virtual ~SecretStore();

    // Keeps 1 to 2560 bytes under the name, replacing what stood there. The caller's array is
    // not changed; the copy handed to the system is zeroed afterwards.
    virtual base::Result<void> keep(const QString& name, const QByteArray& bytes) = 0;

    // The bytes kept under the name; empty when there are none, when they cannot be read, or
    // when more than 2560 bytes stand there.
    virtual QByteArray find(const QString& name) = 0;

    // Like find, but tells absence (no value) from failure (an Error).
    virtual base::Result<std::optional<QByteArray>> read(const QString& name) = 0;

    // Deletes the entry, ignoring the outcome.
    virtual void forget(const QString& name) = 0;

    // The names this store keeps, in the order the system gives them.
    virtual base::Result<QStringList> names() = 0;

    // Deletes the entry; a name that is not kept counts as erased.
    virtual base::Result<void> erase(const QString& name) = 0;

    // The bytes of every entry whose name begins with namePrefix (compared as it stands), by
    // name, each as find gives it; read together, where the system allows, rather than with
    // one call per entry. The caller wipes the values.
    virtual base::Result<QHash<QString, QByteArray>> findAll(const QString& namePrefix);
};

// The store whose entries are the system's saved secrets named prefix, ": " and the entry
// name. The program's prefix is its application name, "ZORV Devozid".
std::unique_ptr<SecretStore> windowsSecrets(const QString& prefix);

} // namespace zorv::core
