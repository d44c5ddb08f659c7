#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zorv::core::tls {

// The TLS sessions devices handed out, kept for the next line to the same place so that it
// resumes the session rather than making a whole handshake. A place is a host, its port and
// how its certificate is trusted (the pinned digest, or the system's word): a session is only
// ever offered again where the certificate it was made with would be taken, and only sessions
// of lines whose certificate was judged good are kept. Any thread.

// The place of a line: host, port and its trust.
QString sessionPlace(const QString& host, quint16 port, bool pinned, const QByteArray& pinnedDigest);

// The session last kept for the place (a serialised session, as the TLS socket takes it), or
// empty.
QByteArray sessionFor(const QString& place);

// Keeps the session for the place in place of the one before; an empty one forgets it. A
// bounded number of places is kept.
void keepSession(const QString& place, const QByteArray& session);

} // namespace zorv::core::tls
