#include "core/updates/update_addresses.h"

#include <QRegularExpression>
#include <QUrl>

namespace zorv::core {

namespace {

bool isHttpsWithoutUser(const QUrl& address)
{
    return address.isValid() && address.scheme() == QLatin1String("https") && address.userName().isEmpty()
        && address.password().isEmpty() && !address.hasFragment();
}

qsizetype encodedLength(const QUrl& address)
{
    return address.toString(QUrl::FullyEncoded).size();
}

} // namespace

bool isUpdateAddress(const QUrl& address)
{
    return isHttpsWithoutUser(address) && !address.host().isEmpty() && !address.hasQuery()
        && encodedLength(address) <= 2048;
}

bool isPlainHttpsAddress(const QUrl& address)
{
    return isHttpsWithoutUser(address) && (address.port() == -1 || address.port() == 443)
        && encodedLength(address) <= 4096;
}

bool isReleaseRedirect(const QUrl& from, const QUrl& to, const ReleaseHosts& hosts)
{
    static const QRegularExpression releasePath(
        QStringLiteral("\\A/[A-Za-z0-9._-]+/[A-Za-z0-9._-]+/releases/download/[^/]+/[^/]+\\z"));
    if (!isPlainHttpsAddress(from) || hosts.release.isEmpty() || from.host() != hosts.release || from.hasQuery())
        return false;
    const QString path = from.path(QUrl::FullyEncoded);
    if (from.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != path
        || path.contains(QLatin1String("//")) || !releasePath.match(path).hasMatch())
        return false;
    return isPlainHttpsAddress(to) && !to.host().isEmpty() && hosts.assets.contains(to.host(), Qt::CaseSensitive);
}

QUrl feedAddress(const QUrl& base, Processor target, Packaging packaging)
{
    if (!isUpdateAddress(base))
        return {};
    return base.resolved(QUrl(feedFileName(target, packaging)));
}

} // namespace zorv::core
