#pragma once

#include <QUrl>

namespace zorv::ui {

// The address as a browser may be given it: http or https with a host, at most 2000
// characters; else an empty address.
QUrl openUrlOf(const QUrl& address);
// The same scheme, host and port (a missing port read as the scheme's own).
bool sameServer(const QUrl& one, const QUrl& other);

} // namespace zorv::ui
