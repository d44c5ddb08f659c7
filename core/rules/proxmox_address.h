#pragma once

#include "base/error.h"
#include "base/result.h"
#include "base/wiped_bytes.h"
#include "core/rules/proxmox_rules.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

// The rules of Proxmox VE addresses and API tokens. Free functions without state, safe on any
// thread; every refusal of an address is "invalid" with a sentence that says why.
namespace zorv::core::proxmox {

// What an address names: a host alone, or a guest on it (with or without its node).
struct Address {
    QUrl host;                  // "https", host and port; no port when it is 443
    QString node;               // empty when the address names no node
    std::optional<qint64> vmid; // absent for the address of the host alone

    friend bool operator==(const Address&, const Address&) = default;
};

// An address as a person typed or pasted it: the API's port 8006 is added when none is given.
base::Result<Address> readTypedAddress(const QString& text);
// A guest's address as a wall file holds it: no port is added, so none written means 443.
base::Result<Address> readFileAddress(const QString& text);
// The guest's whole address as a wall file keeps it: the host, "/nodes/", node, "/qemu/", number.
QString guestPath(const QUrl& host, const QString& node, qint64 vmid);

// 1 to 9 ASCII digits whose value lies from 100 to 999999999.
std::optional<qint64> guestNumber(QStringView text);
// user@realm!token, at most 64 characters in all.
bool isTokenId(QStringView text);
// A UUID in its 36-character written form, hexadecimal digits of either case.
bool isTokenSecret(QStringView text);
base::Error tokenFormError();

// "PVEAPIToken=" + ID + "=" + secret in a wiped block one byte larger than the value; a block
// without room (capacity 0) when either text is not plain ASCII.
base::WipedBytes authorizationOf(QStringView tokenId, QStringView secret);

} // namespace zorv::core::proxmox
