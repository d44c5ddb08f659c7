#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace zorv::base {
class WipedText;
}

namespace zorv::core {

struct OwnKvm;
class SecretStore;

// A device's password lives in the secret store under "kvm:" and the record's id, bound to
// what the device is reached by: its address and, for a record known by its certificate, that
// certificate. A password is handed to a driver only when the stored value is bound to the
// record as it is now.

// "kvm:" and the id.
QString secretNameOf(const QString& id);

// Three lines: "ZORV-KVM-2"; the address as UTF-8, percent-encoded but for ":", "/", "[" and
// "]"; "sha256:" and the pin in lower-case hex, or "none". Nothing for a record known by its
// certificate whose pin is not 32 bytes.
std::optional<QByteArray> passwordBinding(const OwnKvm& record);

// The binding followed by the password's UTF-8, in a buffer of its own that nothing shares; no
// other copy of the password's bytes is left behind.
QByteArray boundPassword(const QByteArray& binding, QStringView password);

// The two secrets of a stored value in the two-secret form ("ZORV-KVM-2+", a line feed, the
// first one's length in decimal, a line feed, then both); nothing for any other value.
std::optional<std::pair<QByteArray, QByteArray>> twoSecretsOf(const QByteArray& stored);

// The two-secret form of two bound secrets.
QByteArray twoSecretForm(const QByteArray& first, const QByteArray& second);

// The bound secret of the stored value that belongs to the record: the value itself when it
// begins with the record's binding, else the first of its two secrets that does; else nothing.
std::optional<QByteArray> boundSecretFor(const OwnKvm& record, const QByteArray& stored);

// The password the stored value holds for the record (the UTF-8 text after its binding), or
// an empty text when none belongs to it or its bytes are not UTF-8.
base::WipedText passwordFor(const OwnKvm& record, const QByteArray& stored);

// The stored values of all device passwords, read from the secret store together at the first
// take (one search, not one call per device, so that a start with many devices is not held up by
// as many calls). Each value is taken once; what was not taken is wiped when this goes.
class KeptPasswords {
public:
    explicit KeptPasswords(SecretStore& store);
    ~KeptPasswords();
    KeptPasswords(const KeptPasswords&) = delete;
    KeptPasswords& operator=(const KeptPasswords&) = delete;

    // The value stored under secretNameOf(id), empty when there is none. When reading them
    // together failed, it is read from the store on its own, as find would read it.
    QByteArray take(const QString& id);

private:
    SecretStore& secrets;
    bool asked = false;
    std::optional<QHash<QString, QByteArray>> found;
};

} // namespace zorv::core
