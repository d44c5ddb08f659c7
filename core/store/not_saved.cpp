#include "core/store/not_saved.h"

#include <QString>

namespace zorv::core {

base::Error notSavedError(const QString& what, const base::Error& cause)
{
    return base::Error(QStringLiteral("not_saved"),
        what + QStringLiteral(" could not be saved (") + cause.messageText() + QStringLiteral("), so nothing was changed."));
}

} // namespace zorv::core
