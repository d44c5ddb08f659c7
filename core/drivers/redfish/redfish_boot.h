#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Readers of a ComputerSystem's boot override and of an entity tag. Pure functions of the
// answers.
namespace zorv::core::redfish {

// "Boot"."BootSourceOverrideEnabled" and "Boot"."BootSourceOverrideTarget", each cut to 30
// characters and lower-cased; empty when missing.
std::pair<QString, QString> overrideOf(const QJsonObject& system);
// An override that is set and is not the one-time BIOS setup one, as the user may read it
// ("Pxe, Once"); empty when there is none.
QString foreignOverride(const QJsonObject& system);
// The lower-cased enabling words the system allows; nothing when it gives no list.
std::optional<QStringList> allowedEnablings(const QJsonObject& system);
// Whether the override is off; nothing when the system does not say.
std::optional<bool> overrideOff(const QJsonObject& system);
// "Once" with "BiosSetup".
bool isOnceIntoSetup(const QJsonObject& system);
// "Continuous" with "BiosSetup": the setup at every boot.
bool isEveryBootSetup(const QJsonObject& system);

// The entity tag of a resource: the ETag header when it is one, else the resource's
// "@odata.etag" when that is; empty otherwise.
QByteArray etagOf(const QByteArray& header, const QJsonObject& resource);

} // namespace zorv::core::redfish
