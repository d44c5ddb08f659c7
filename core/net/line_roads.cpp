#include "core/net/line_roads.h"

#include "core/rules/token_shape.h"

namespace zorv::core::line {

namespace {

bool visibleAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126)
            return false;
    }
    return true;
}

bool tokenValue(const QByteArray& token)
{
    if (token.size() > 512 || !visibleAscii(token))
        return false;
    for (const char c : token)
        if (c == '"' || c == ',' || c == ';' || c == '\\')
            return false;
    return true;
}

bool cookieValue(const QByteArray& cookie)
{
    const qsizetype equals = cookie.indexOf('=');
    if (equals < 1)
        return false;
    for (qsizetype i = 0; i < equals; ++i) {
        const char c = cookie[i];
        const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_';
        if (!fits)
            return false;
    }
    return isTokenShaped(cookie.mid(equals + 1));
}

} // namespace

bool roadPasses(const Road& road, Kind kind)
{
    if (kind == Kind::PlainBytes)
        return !road.url.host().isEmpty();
    if (!road.target.startsWith('/') || !visibleAscii(road.target))
        return false;
    // At most one credential.
    if (!road.authorization.isEmpty()
        && (!road.authToken.isEmpty() || !road.cookie.isEmpty() || road.noCredential))
        return false;
    if (!road.authToken.isEmpty() && (!road.cookie.isEmpty() || road.noCredential))
        return false;
    if (road.noCredential && !road.cookie.isEmpty())
        return false;
    if (!road.authorization.isEmpty()
        && (road.authorization.size() > 512 || !visibleAscii(road.authorization)))
        return false;
    if (!road.authToken.isEmpty() && !tokenValue(road.authToken))
        return false;
    if (!road.cookie.isEmpty() && !cookieValue(road.cookie))
        return false;
    const bool credential = !road.authorization.isEmpty() || !road.authToken.isEmpty()
        || !road.cookie.isEmpty();
    if (kind == Kind::Server)
        return !credential;
    return credential || road.noCredential;
}

bool protocolShaped(const QByteArray& protocol)
{
    if (protocol.isEmpty() || protocol.size() > 64)
        return false;
    for (const char c : protocol)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

bool usesTls(const QUrl& url)
{
    // "wss" is TLS as much as "https": carrying a credential to a wss address in the clear
    // would be wrong.
    const QString scheme = url.scheme();
    return scheme == u"https" || scheme == u"wss";
}

int defaultPort(const QUrl& url)
{
    return usesTls(url) ? 443 : 80;
}

} // namespace zorv::core::line
