#include "core/wall/wall_records.h"

#include <QRegularExpression>

namespace zorv::core {

bool isMacAddress(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}")));
    return pattern.match(text).hasMatch();
}

} // namespace zorv::core
