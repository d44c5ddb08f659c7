#pragma once

class QJsonValue;
class QString;

namespace zorv::core::redfish {

// A Redfish link given back unchanged when it is a clean path under "/redfish/v1" of at most
// 300 characters (no encoded slash, "%25", backslash, "." or ".." part, nothing unprintable
// once decoded); an empty text otherwise.
QString pathOf(const QJsonValue& value);

} // namespace zorv::core::redfish
