#include "core/updates/update_build.h"

namespace zorv::core {

QUrl updateFeedBase(const UpdateBuild& build)
{
    return QUrl(QString::fromUtf8(build.feed), QUrl::StrictMode);
}

QByteArray updateFeedKey(const UpdateBuild& build)
{
    const QByteArray hex(build.key);
    const QByteArray key = QByteArray::fromHex(hex);
    return hex.size() == 128 && key.size() == 64 && key.toHex() == hex.toLower() ? key : QByteArray();
}

ReleaseHosts updateReleaseHosts(const UpdateBuild& build)
{
    return {QString::fromUtf8(build.releaseHost),
            QString::fromUtf8(build.assetHosts).split(QLatin1Char(','), Qt::SkipEmptyParts)};
}

QByteArray updateAuthority(const UpdateBuild& build)
{
    return QByteArray::fromBase64(QByteArray(build.authority));
}

QList<QSslCertificate> authoritiesOf(const QByteArray& der)
{
    if (der.isEmpty())
        return {};
    const QSslCertificate authority(der, QSsl::Der);
    return authority.isNull() ? QList<QSslCertificate>() : QList<QSslCertificate>{authority};
}

} // namespace zorv::core
