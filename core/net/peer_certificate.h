#pragma once

class QByteArray;
class QSslConfiguration;

namespace zorv::core {

// The SHA-256 digest of the DER bytes of the peer's certificate; empty when there is none.
QByteArray peerCertificateDigest(const QSslConfiguration& configuration);

} // namespace zorv::core
