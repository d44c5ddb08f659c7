#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QStringView>

#include <cstdint>
#include <optional>

class QJsonValue;

namespace zorv::core::proxmox {

// The devices of a guest's "boot" setting ("order=" and device keys joined by ";", at most
// 1024 characters, no device twice); nothing when the setting has another form.
std::optional<QStringList> bootOrder(const QJsonValue& settings);

// A node's name: a host-name label of 1 to 63 letters, digits and "-", no "-" at either end.
bool isNodeName(QStringView text);

// A guest's place as a wall file writes it: the server's address (HTTPS only, in the normal
// form of parseAddress), "/nodes/", the node and "/qemu/", and the guest's number.
struct GuestPlace {
    QUrl server;
    QString node;
    std::int64_t guest = 0;
};
std::optional<GuestPlace> guestPlaceOf(const QString& url);

// The server's address fully encoded, then "/nodes/", the node, "/qemu/" and the guest number.
QString guestPlacePath(const QUrl& server, const QString& node, std::int64_t guest);

} // namespace zorv::core::proxmox
