#pragma once

#include <QString>
#include <QtCore/qcontainerfwd.h>

#include <utility>

class QByteArray;

// The user's saved secrets, kept by the freedesktop Secret Service (gnome-keyring, KeePassXC,
// KWallet's bridge) and reached through libsecret. Each secret is an item of this program's
// schema whose "target" attribute holds its whole target name ("ZORV Devozid: kvm:0a1b2c3d")
// and whose secret holds the bytes.
//
// Every call blocks the calling thread until the service answers, and never much longer than
// secretServiceWaitSeconds: a service that hangs, one that D-Bus starts but that never comes
// up, or an unlock prompt nobody sees ends as a failure. (The wait matches D-Bus's own limit
// for one call, which also bounds the bus's greeting on the first connection, a step GLib
// gives no way to cut short.) The calls may be made from any thread.
namespace zorv::platform {

inline constexpr int secretServiceWaitSeconds = 25;

// How one call to the Secret Service came out.
struct SecretCall {
    enum class Outcome {
        // The service did what was asked.
        Done,
        // Nothing stands under the target; callers that only read or delete treat it as no harm.
        NotFound,
        // No session bus, no Secret Service on it, no answer in time, or the service refused:
        // reason says which, in words for a person.
        Failed,
    };
    Outcome outcome = Outcome::Done;
    QString reason;
};

// Stores the bytes under the target, replacing what stood there. The bytes travel in a private
// copy that is zeroed when libsecret lets go of it; the caller's array is not touched.
SecretCall writeSecret(const QString& target, const QByteArray& bytes);

// Copies the bytes kept under the target into bytes. More than limit bytes give an empty
// array (Done all the same). The service's own copy is zeroed before it is released.
SecretCall readSecret(const QString& target, qint64 limit, QByteArray& bytes);

// Deletes every item kept under the target; NotFound when there was none.
SecretCall deleteSecret(const QString& target);

// The targets of this program's schema that begin with prefix, compared without regard to
// case, in the order the service gives them. No secret is fetched.
SecretCall listSecrets(const QString& prefix, QStringList& targets);

// Every item of this program's schema whose target begins with prefix (compared as it stands,
// as readSecret compares a whole target), with its bytes, in one search that fetches all the
// secrets together: the targets and bytes in the order the service gives them, a target that
// stands twice only the first time. Bytes over limit are given as an empty array; the
// service's own copies are zeroed before they are released.
SecretCall readSecrets(const QString& prefix, qint64 limit, QList<std::pair<QString, QByteArray>>& found);

} // namespace zorv::platform
