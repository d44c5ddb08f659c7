#pragma once

class QSslConfiguration;
class QUrl;

namespace zorv::base {
struct Error;
}

namespace zorv::core {

// Chooses the TLS backend on the first call in the process and answers whether TLS can be
// used; every later call answers that first answer. TLS needs renegotiation turned off as
// well: a certificate is judged when a connection is made, and a server that renegotiated
// could present another one, which nobody would judge, and still hear the requests and the
// credentials after. Objects that may open a TLS connection
// call it when they are made and keep the answer. Any thread.
bool tlsReady();

// True when `address` needs TLS ("https" or "wss") that the kept answer `ready` says this
// process does not have.
bool wantsTls(bool ready, const QUrl& address);

// "devozid:tls_damaged": answered instead of opening a TLS connection when wantsTls holds.
base::Error tlsDamaged();

// The TLS configuration of a connection to a pinned destination, made from Qt's default
// one: it trusts no maker of certificates at all, so that every certificate shown raises TLS
// errors and is judged (connectionVerdict) while the handshake waits, before a byte of any
// request may go out on the connection. A certificate the system would let in raises no
// error, and a connection that raises none goes on at once, the request with it.
QSslConfiguration pinnedOnly(QSslConfiguration configuration);


} // namespace zorv::core
