#include "core/net/tls_verdicts.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslError>

#include <optional>

namespace zorv::core {

namespace {

// Errors that tell of trouble with the certificate's issuer (unknown, untrusted, or not
// matching the signature) even when the library reports them against the certificate
// that was signed.
bool speaksOfIssuer(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::UnableToDecodeIssuerPublicKey:
    case QSslError::CertificateSignatureFailed:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::InvalidCaCertificate:
    case QSslError::PathLengthExceeded:
    case QSslError::SubjectIssuerMismatch:
    case QSslError::AuthorityIssuerSerialNumberMismatch:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

} // namespace

Verdict certificateVerdict(const QSslCertificate& shown, const QList<QSslError>& errors,
                           bool pinned, const QByteArray& pin)
{
    if (!pinned)
        return Verdict::NotPinned;
    if (shown.isNull() || shown.digest(QCryptographicHash::Sha256) != pin)
        return Verdict::Mismatch;
    std::optional<bool> ownIssuer; // asked only when an error blames an issuer
    for (const QSslError& error : errors) {
        if (error.certificate() != shown)
            return Verdict::Signer;
        if (!speaksOfIssuer(error.error()))
            continue;
        if (!ownIssuer)
            ownIssuer = shown.isSelfSigned();
        if (!*ownIssuer)
            return Verdict::Signer;
    }
    return Verdict::Pinned;
}

} // namespace zorv::core
