#include "core/net/peer_certificate.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace zorv::core {

QByteArray peerCertificateDigest(const QSslConfiguration& configuration)
{
    const QSslCertificate peer = configuration.peerCertificate();
    if (peer.isNull())
        return {};
    return peer.digest(QCryptographicHash::Sha256);
}

} // namespace zorv::core
