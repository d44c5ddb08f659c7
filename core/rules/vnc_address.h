#pragma once

#include "base/result.h"

#include <QString>

class QUrl;

namespace zorv::core::vnc {

// The trimmed text begins with "vnc://" or "vncs://", case ignored.
bool isAddress(const QString& text);

// The trimmed text begins with "vncs" or "vnc" and ':' or '/', but not with "://" after the word.
bool isHalfAddress(const QString& text);

// A VNC server's address in normal form: "vnc" or "vncs", "://", the host (an IPv6 host in
// brackets), and ":" with the port unless it is 5900. A text without a scheme is taken as vnc.
base::Result<QString> parseAddress(const QString& typed);

// An address taken apart: the host fully decoded and without brackets, the port (5900 when
// the address names none), and whether the scheme is "vncs".
struct HostAndPort {
    QString host;
    int port = 5900;
    bool tls = false;
};

// The address read tolerantly; a text that is no address gives an empty host.
HostAndPort hostAndPort(const QString& address);

// The URL of the plain-bytes line that carries RFB to the address: "https" for TLS, "http" for
// the clear, the host (bracketed when it holds ':') and always the port. Only the scheme and
// the authority mean anything to the line.
QUrl lineUrl(const QString& address);

} // namespace zorv::core::vnc
