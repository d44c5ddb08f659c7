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

} // namespace zorv::core::proxmox
