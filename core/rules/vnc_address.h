#pragma once

#include "base/result.h"

#include <QString>

namespace zorv::core::vnc {

// The trimmed text begins with "vnc://" or "vncs://", case ignored.
bool isAddress(const QString& text);

// The trimmed text begins with "vncs" or "vnc" and ':' or '/', but not with "://" after the word.
bool isHalfAddress(const QString& text);

// A VNC server's address in normal form: "vnc" or "vncs", "://", the host (an IPv6 host in
// brackets), and ":" with the port unless it is 5900. A text without a scheme is taken as vnc.
base::Result<QString> parseAddress(const QString& typed);

} // namespace zorv::core::vnc
