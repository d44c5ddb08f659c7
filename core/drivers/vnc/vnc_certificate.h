#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

namespace zorv::core::vnc {

// What a vncs server showed during its TLS handshake.
struct Certificate {
    QByteArray sha256;    // SHA-256 of the DER form; pinned certificates are compared by it
    QByteArray der;
    bool trusted = false; // the system's own trust raised no error against it
};

// Fetches the certificate of the vncs server at the address (its normal form) on a line
// thread of its own, so that the user can look at it and pin it. A certificate the system does
// not trust is still answered, with `trusted` false. No RFB byte is read or written: RFB over
// TLS speaks TLS from its first byte. Answers `done` exactly once, on the GUI thread, always
// after the call returned and within timeoutMs: "no_certificate" for a vnc:// address or a
// server that showed none, "devozid:tls_damaged" when this process has no TLS, "unreachable"
// for everything else that went wrong. Never answered once `context` is gone.
void askCertificate(const QString& address, int timeoutMs, QObject* context,
    std::function<void(base::Result<Certificate>)> done);

} // namespace zorv::core::vnc
