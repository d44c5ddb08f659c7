#include "core/net/tls_checks.h"

#include "base/error.h"
#include "platform/tls_renegotiation.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace zorv::core {

namespace {

// The system's own TLS library: OpenSSL here, as Qt names its backend.
constexpr QLatin1StringView ownBackend("openssl");

// Qt takes a choice only before its backend is loaded, and once one is (by the first
// certificate or TLS configuration anything reads: an update's request, a kept certificate's
// check) it refuses every choice with a warning, the backend in use too. The one in use, or
// the one Qt will load, is known without loading it: only another one is asked for.
bool chooseBackend()
{
    if (QSslSocket::activeBackend() == ownBackend)
        return true;
    return QSslSocket::setActiveBackend(QString(ownBackend));
}

} // namespace

bool tlsReady()
{
    static const bool ready = chooseBackend() && platform::refuseTlsRenegotiation();
    return ready;
}

bool wantsTls(bool ready, const QUrl& address)
{
    if (ready)
        return false;
    const QString scheme = address.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss");
}

base::Error tlsDamaged()
{
    return base::Error("devozid:tls_damaged",
                       "This copy of Zorv is damaged and speaks to nothing over HTTPS: "
                       "install Zorv anew.");
}

QSslConfiguration pinnedOnly(QSslConfiguration configuration)
{
    // An empty list also stops the system's roots from being loaded when first needed.
    configuration.setCaCertificates({});
    return configuration;
}

} // namespace zorv::core
