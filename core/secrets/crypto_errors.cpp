#include "core/secrets/crypto_errors.h"

#include "base/error.h"

#include <QCoreApplication>

namespace zorv::core {

base::Error cryptoError()
{
    return base::Error(QStringLiteral("devozid:crypto"),
                       QCoreApplication::translate("Exchange",
                                                   "The system could not do the encryption."));
}

base::Error doesNotOpenError()
{
    return base::Error(QStringLiteral("devozid:does_not_open"),
                       QCoreApplication::translate("Exchange",
                                                   "This does not open with that key."));
}

} // namespace zorv::core
