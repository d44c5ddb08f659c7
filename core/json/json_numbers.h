#pragma once

#include <cstdint>
#include <optional>

class QJsonValue;

namespace zorv::core {

// A JSON number that is a whole number from lowest to highest, both included; nothing for
// any other value.
std::optional<int> wholeNumberIn(const QJsonValue& value, int lowest, int highest);
// A JSON number that is a whole number from 0 to highest (at most 2^62), as 64 bits.
std::optional<std::int64_t> wholeNumberUpTo(const QJsonValue& value, std::int64_t highest);

} // namespace zorv::core
