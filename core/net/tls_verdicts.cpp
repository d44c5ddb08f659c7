#include "core/net/tls_verdicts.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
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

Verdict connectionVerdict(const QSslConfiguration& connection, const QList<QSslError>& errors,
                          bool pinned, const QByteArray& pin)
{
    const QSslCertificate shown = connection.peerCertificate();
    const Verdict verdict = certificateVerdict(shown, errors, pinned, pin);
    if (verdict != Verdict::Signer)
        return verdict;
    QList<QSslCertificate> chain = connection.peerCertificateChain();
    if (chain.value(0) != shown)
        chain.prepend(shown);
    // No host name: errors about it name the shown certificate, which the pin lets in.
    return certificateVerdict(shown, QSslCertificate::verify(chain), pinned, pin);
}

} // namespace zorv::core
