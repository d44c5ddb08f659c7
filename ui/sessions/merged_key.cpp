#include "ui/sessions/merged_key.h"

namespace zorv::ui {

std::optional<QString> joinKey(const QString& source, const QString& machine)
{
    if (source.isEmpty() || source.contains(QLatin1Char('/')))
        return std::nullopt;
    return source + QLatin1Char('/') + machine;
}

std::optional<KeyParts> splitKey(const QString& key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return std::nullopt;
    return KeyParts{key.left(slash), key.mid(slash + 1)};
}

} // namespace zorv::ui
