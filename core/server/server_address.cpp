#include "core/server/server_address.h"

#include <QRegularExpression>

namespace zorv::core {

QString serverAddressText(const QUrl& root)
{
    if (root.scheme() == u"https")
        return root.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
    return root.authority(QUrl::FullyEncoded);
}

bool sameServer(const QUrl& a, const QUrl& b)
{
    if (a.isEmpty())
        return false;
    const auto port = [](const QUrl& url) { return url.port(url.scheme() == u"https" ? 443 : 80); };
    return a.scheme() == b.scheme()
        && a.host(QUrl::FullyDecoded).compare(b.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0
        && port(a) == port(b);
}

QByteArray apiKeyIn(const QString& typed)
{
    // The server's keys are its word "zorv", an underscore and 20 to 80 characters.
    static const QRegularExpression form(
        QStringLiteral("#(?:.*&)?key=(zorv_[A-Za-z0-9_-]{20,80})(?:&.*)?\\z"));
    const QRegularExpressionMatch match = form.match(typed.trimmed());
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

bool isCookieValue(const QByteArray& token)
{
    if (token.isEmpty() || token.size() > 512)
        return false;
    for (const char c : token) {
        if (c < 0x21 || c > 0x7E || c == '"' || c == ',' || c == ';' || c == '\\')
            return false;
    }
    return true;
}

} // namespace zorv::core
