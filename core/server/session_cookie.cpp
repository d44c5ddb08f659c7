#include "core/server/session_cookie.h"

#include "core/server/server_address.h"

#include <QList>
#include <QNetworkCookie>

namespace zorv::core {

std::optional<QByteArray> sessionCookieOf(const QByteArray& setCookie)
{
    std::optional<QByteArray> found;
    for (const QByteArray& line : setCookie.split('\n')) {
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            if (cookie.name() == "zorv_session" && isCookieValue(cookie.value()))
                found = cookie.value();
        }
    }
    return found;
}

} // namespace zorv::core
