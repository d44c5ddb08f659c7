#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Readers of a Redfish resource's actions and of the answers to commands.
namespace zorv::core::redfish {

// A resource's action: where it goes, and the values it allows (listed in the action, or
// behind an ActionInfo resource).
struct ActionOffer {
    QString target;
    std::optional<QStringList> allowed;
    QString info;
};

// The reset types of an action word, most preferred first.
QStringList resetTypesFor(const QString& action, bool on);
// The first wanted type the allowed list holds; with no allowed list, the first wanted.
QString firstAllowed(const QStringList& wanted, const QStringList& allowed);
ActionOffer actionOf(const QJsonObject& resource, QLatin1String name);
// The "ResetType" values an ActionInfo resource allows.
QStringList allowedResetTypes(const QJsonObject& info);
// Not "Off" or "PoweringOff".
bool saysOn(const QJsonObject& system);
// The controller's own words in an error body (one line, at most 200 characters), or empty.
QString errorWords(const QByteArray& body);
// 200, 202 and 204 are fine; 4xx refused; anything else may or may not have been done.
base::Result<void> commandVerdict(int status, const QByteArray& body);

} // namespace zorv::core::redfish
