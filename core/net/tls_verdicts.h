#pragma once

#include <QtCore/qcontainerfwd.h>

class QByteArray;
class QSslCertificate;
class QSslConfiguration;
class QSslError;

namespace zorv::core {

// What a TLS connection's shown certificate means for a destination. Callers compare the
// numbers; only Pinned lets a connection go on with its TLS errors ignored.
enum class Verdict : unsigned char {
    Pinned = 0,    // pinned, the digest matches, and every error speaks of that certificate itself
    Signer = 1,    // pinned and matching, but an error speaks of an issuer in its chain
    Mismatch = 2,  // pinned, and nothing was shown or its digest differs from the pin
    NotPinned = 3, // not pinned: the errors stand as they are
};

// The verdict on `shown` (the connection's peer certificate) given the TLS errors the
// connection raised, whether the destination is pinned and its pin (the SHA-256 digest of
// the trusted certificate's DER bytes). Pure; any thread.
//
// The TLS library here names the certificate whose issuer it cannot find or check: a leaf
// signed by an unknown maker comes with errors about the leaf itself. Such errors speak of
// the issuer, so they count as naming another certificate, unless the leaf is its own
// issuer (a self-signed leaf has no other maker to blame).
Verdict certificateVerdict(const QSslCertificate& shown, const QList<QSslError>& errors,
                           bool pinned, const QByteArray& pin);

// The verdict on a connection, taken where it raised TLS errors, on the certificate and the
// chain its configuration shows. A pinned connection trusts no maker (pinnedOnly), so its errors say
// nothing of the makers the system knows: a shown certificate that matches the pin but whose
// errors blame a maker has its chain judged again by the system's trust, as a connection
// that trusts the system's makers would have judged it. Otherwise as certificateVerdict. Any
// thread.
Verdict connectionVerdict(const QSslConfiguration& connection, const QList<QSslError>& errors,
                          bool pinned, const QByteArray& pin);

} // namespace zorv::core
