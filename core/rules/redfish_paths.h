#pragma once

#include <QString>

#include <utility>

class QJsonValue;

namespace zorv::core::redfish {

// A Redfish link given back unchanged when it is a clean path under "/redfish/v1" of at most
// 300 characters (no encoded slash, "%25", backslash, "." or ".." part, nothing unprintable
// once decoded); an empty text otherwise.
QString pathOf(const QJsonValue& value);

// A kept machine identity split into its server part and its controller part: "server:" and
// 32 digits, then 32 more for the controller when the text is 71 characters long; any other
// text is a server part alone. A server part that some boards give alike (a placeholder UUID)
// reads as the zero form "server:" and 32 zeros.
std::pair<QString, QString> machineOf(const QString& machine);

} // namespace zorv::core::redfish
