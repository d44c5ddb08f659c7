#include "ui/actions/open_address.h"

namespace zorv::ui {

namespace {

int portOf(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    return address.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

} // namespace

QUrl openUrlOf(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty())
        return {};
    if (address.toString(QUrl::FullyEncoded).size() > 2000)
        return {};
    return address;
}

bool sameServer(const QUrl& one, const QUrl& other)
{
    return one.scheme().compare(other.scheme(), Qt::CaseInsensitive) == 0
           && one.host().compare(other.host(), Qt::CaseInsensitive) == 0 && portOf(one) == portOf(other);
}

} // namespace zorv::ui
