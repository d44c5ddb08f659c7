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
// one: it trusts the roots the system trusts and nothing else, so that a leaf signed by a
// known maker raises no chain error and the verdict only judges the rest. (Emptying the
// list of authorities, as one does with a backend that always asks the system's store,
// would make this backend trust no maker at all.)
QSslConfiguration pinnedOnly(QSslConfiguration configuration);


} // namespace zorv::core
