#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorv::core {

// The readers of what a JetKVM and a Redfish controller answer to a single sign-in. Each
// takes a whole answer body as it came; what is no JSON object of the expected shape is
// nothing. Device numbers come out in the wall's form ("family:" and hexadecimal digits).

// A Redfish service root: where its sessions, systems and managers are (paths under
// "/redfish/v1/", the usual ones where it names none that stay there).
struct RedfishRoot {
    QString sessions;
    QString systems;
    QString managers;
};
std::optional<RedfishRoot> readRedfishRoot(QByteArrayView body);

// The member paths of a Redfish collection that stay under "/redfish/v1/", in its order.
QStringList readRedfishMembers(QByteArrayView body);

// One computer system: its model, host name and number ("redfish:" and its UUID's digits).
struct RedfishSystem {
    QString model;
    QString name;
    std::optional<QString> number;
};
std::optional<RedfishSystem> readRedfishSystem(QByteArrayView body);

// A manager's firmware version (empty when it names none).
QString readRedfishFirmware(QByteArrayView body);

// A path a controller names, taken only when it stays under the service root.
std::optional<QString> redfishPathUnderRoot(const QString& text);

} // namespace zorv::core
