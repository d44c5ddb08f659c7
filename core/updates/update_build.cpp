#include "core/updates/update_build.h"

namespace zorv::core {

QUrl updateFeedBase()
{
    return QUrl(QStringLiteral(ZORV_UPDATE_FEED), QUrl::StrictMode);
}

QByteArray updateFeedKey()
{
    const QByteArray hex(ZORV_UPDATE_KEY);
    const QByteArray key = QByteArray::fromHex(hex);
    return hex.size() == 128 && key.size() == 64 && key.toHex() == hex.toLower() ? key : QByteArray();
}

ReleaseHosts updateReleaseHosts()
{
    return {QStringLiteral(ZORV_RELEASE_HOST),
            QStringLiteral(ZORV_ASSET_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts)};
}

} // namespace zorv::core
