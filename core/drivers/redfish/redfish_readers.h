#pragma once

#include "core/wall/wall_records.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Readers of a Redfish server's resources: its sensors, its locator light, and the card's
// status made of them. Pure functions of the answers.
namespace zorv::core::redfish {

struct Temperature {
    QString name;
    double celsius = 0;
    bool ok = true;
};

struct Fan {
    QString name;
    std::optional<double> reading;
    bool percent = false; // the reading is a share, else RPM
    bool ok = true;
};

// A ComputerSystem's locator light, and the two PATCH bodies that switch it.
struct Locator {
    bool lit = false;
    QJsonObject lightBody;
    QJsonObject darkBody;
};

// The string members of an array, in order; nothing for anything else.
QStringList stringsOf(const QJsonValue& value);
// A sensor's own health says nothing bad: "Status"."Health" missing, null or "OK".
bool healthOk(const QJsonValue& sensor);
// The temperatures and fans of a Thermal resource.
QList<Temperature> temperaturesOf(const QJsonObject& thermal);
QList<Fan> fansOf(const QJsonObject& thermal);
// The temperatures of a ThermalMetrics resource.
QList<Temperature> temperatureReadingsOf(const QJsonObject& metrics);
// One Fan resource of a ThermalSubsystem; none when it is no enabled fan.
std::optional<Fan> fanOf(const QJsonValue& fan);
// The light that can be switched, by "LocationIndicatorActive" or the older "IndicatorLED".
std::optional<Locator> locatorOf(const QJsonObject& system);
// The boot override targets the system allows (each cut to 30 characters).
QStringList allowedTargets(const QJsonObject& system);

// The card's status of a look, and the text after the word fault when the health said
// "Critical" (possibly empty).
struct Looked {
    Status status;
    std::optional<QString> criticalNow;
};
Looked statusOf(const QJsonObject& system, const QList<Temperature>& temperatures, const QList<Fan>& fans,
                const QString& version, const QString& criticalWhat, bool criticalRecently);

// " It says it is: <model>, serial number <serial>, named <host>." or empty.
QString itSays(const QJsonObject& system);

} // namespace zorv::core::redfish
