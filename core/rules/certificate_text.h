#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace zorv::core::exchange {

// A certificate's PEM text read strictly (ASCII, one CERTIFICATE block, strict base64 of a
// single DER element that the TLS library reads as a certificate): its normal PEM text (64
// characters a line, line feeds) and the SHA-256 digest of its DER bytes. Nothing for a text
// of more than 20000 characters or one that is not a certificate. Texts already read are
// remembered, so the same text is read once; safe from any thread.
std::optional<std::pair<QString, QByteArray>> certificateFromPem(const QString& pem);

// The text reads as one DER element, but its normal PEM form would pass 20000 characters.
bool certificateTooLong(const QString& pem);

} // namespace zorv::core::exchange
