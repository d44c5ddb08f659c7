#include "core/rules/jetkvm_number.h"

#include "core/rules/names.h"

#include <QCryptographicHash>

namespace zorv::core {

QString jetKvmNumberOf(QStringView deviceId)
{
    const QStringView id = deviceId.trimmed();
    if (id.isEmpty() || deviceId.size() > 256)
        return {};
    QString number = QStringLiteral("jetkvm:") + id.toString().toLower();
    if (isDeviceNumber(number))
        return number;
    return QStringLiteral("jetkvm:")
        + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace zorv::core
