#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

class QJsonObject;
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
// A machine text of the older form, "redfish:" and the 32 hexadecimal digits of the server's
// UUID, as the machine identity kept now ("server:" and the number of that UUID); empty for
// any other text, and for a UUID that machineOfSystem takes for none.
QString machineOfOlderForm(const QString& machine);

// The number of a UUID: the first 32 lower-case hexadecimal digits of the SHA-256 of its
// lower-cased text, hyphens included. A value that is not a UUID string of 8-4-4-4-12 digits,
// or that uses fewer than 4 distinct digits (all zeros, all F), gives none (empty).
QString numberOf(const QJsonValue& value);
// numberOf the "UUID" member of an object; empty for anything else.
QString uuidNumberOf(const QJsonValue& value);
// A manager's numbers: of its "ServiceEntryPointUUID", then of its "UUID", each once.
QList<QString> managerNumbersOf(const QJsonObject& manager);
// A ComputerSystem's machine identity, "server:" and the number of its "UUID"; empty when it
// gives none or a placeholder that boards of one maker all give alike.
QString machineOfSystem(const QJsonObject& system);
// The first value whose short text (60 characters) is filled in: not blank, and not a
// placeholder such as "To be filled by O.E.M.", "Default string" or "N/A"; empty when none is.
QString firstFilledIn(std::initializer_list<QJsonValue> values);
// The value when it is a JSON number from lowest to highest, both included.
std::optional<double> numberWithin(const QJsonValue& value, double lowest, double highest);

} // namespace zorv::core::redfish
