#include "core/json/json_numbers.h"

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

std::optional<std::int64_t> wholeNumberUpTo(const QJsonValue& value, std::int64_t highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > double(highest))
        return std::nullopt;
    return std::int64_t(number);
}

} // namespace zorv::core
