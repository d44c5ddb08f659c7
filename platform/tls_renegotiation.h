#pragma once

namespace zorv::platform {

// Turns TLS renegotiation (TLS 1.2 and older) off for every TLS context the process makes
// from now on, the network stack's included: the system's TLS settings for new contexts
// stay as they are, with renegotiation refused added to them. A certificate is judged
// when a connection is made; a server that renegotiates could present another one later.
// Once per process; false when the TLS library did not take it.
bool refuseTlsRenegotiation();

} // namespace zorv::platform
