#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace zorv::base {
class WipedText;
}

namespace zorv::core {

struct OwnKvm;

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

} // namespace zorv::core
