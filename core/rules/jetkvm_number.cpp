#include "core/rules/jetkvm_number.h"

#include "core/rules/names.h"

#include <QCryptographicHash>
#include <QSet>

namespace zorv::core {

QString jetKvmSavedNumberOf(QStringView deviceId)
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

QString jetKvmNumberOf(QStringView deviceId)
{
    const QList<uint> points = deviceId.toUcs4();
    if (points.size() < 8 || points.size() > 64)
        return {};
    if (QSet<uint>(points.begin(), points.end()).size() < 4)
        return {};
    const QByteArray digest = QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("jetkvm:") + QString::fromLatin1(digest.left(32));
}

} // namespace zorv::core
