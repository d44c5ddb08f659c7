#include "core/wall/wall_records.h"

#include <QRegularExpression>

namespace zorv::core {

bool isMacAddress(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}")));
    return pattern.match(text).hasMatch();
}

bool allowsAction(const Machine& machine, const Status* status, const QString& word)
{
    if (status && status->refuses.contains(word))
        return false;
    const std::optional<QStringList>& list = status && status->can ? status->can : machine.can;
    return !list || list->contains(word);
}

bool isSwitchedOff(const Status& status)
{
    return status.state == QLatin1String("no_signal") && !status.picture;
}

} // namespace zorv::core
