#pragma once

#include <optional>

class QJsonValue;

namespace zorv::core {

// A JSON number that is a whole number from lowest to highest, both included; nothing for
// any other value.
std::optional<int> wholeNumberIn(const QJsonValue& value, int lowest, int highest);

} // namespace zorv::core
