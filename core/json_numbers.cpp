#include "core/json_numbers.h"

#include <QJsonValue>

#include <cmath>

namespace zorv::core {

std::optional<int> wholeNumberIn(const QJsonValue& value, int lowest, int highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < lowest || number > highest)
        return std::nullopt;
    return int(number);
}

} // namespace zorv::core
